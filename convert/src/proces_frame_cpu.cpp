/*
 * Builds the CPU frame's per-value tables and runs its grey and pseudo-colour conversion.
 * make_luts takes the parameter snapshot, derives white-balance factors and white levels, then
 * fills the grey, linear and tone-delta tables. proces_bw_frame reads the grey table and, for
 * pseudo colour, the table from set_pseudo_lut, so both must run first, along with set_input and
 * set_output8. The pixel loop is a template chosen at run time by output kind, raw sample width
 * and mirroring, so none of these is tested per pixel. Work buffers come from alloc_work_buffers
 * through resize_frame and are released by free_work_buffers and the destructor.
 */
#include "proces_frame_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour_science.h"
#include "develop_log.h"
#include "white_levels.h"

namespace wek::develop {
namespace {

// Valid data bits as the tables use them; a record may hold anything (the setters store
// without a range test), so the tables are built for the nearest valid depth.
int table_bits(int bits) { return std::clamp(bits, 8, 16); }

// Truncates rather than rounds: 254.9 gives 254.
std::uint8_t to_display_value(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

enum class Out { grey8, grey24, grey32, pseudo24, pseudo32 };

template <Out kind>
constexpr int pixel_size() {
  if constexpr (kind == Out::grey8) return 1;
  if constexpr (kind == Out::grey24 || kind == Out::pseudo24) return 3;
  return 4;
}

// raw points to bytes or 16-bit words, chosen by the writer's RawT. raw_hist is indexed by the raw
// value, so it needs an entry for every value the data can hold.
struct WriteJob {
  const void* raw;
  std::uint8_t* out;
  std::size_t width;
  std::size_t height;
  bool flip;
  const std::uint8_t* grey;
  const std::uint32_t* palette;  // pseudo colour: the output bytes of each value, packed
  std::int32_t* raw_hist;
  std::int32_t* out_hist;
};

// One writer per output kind, raw width and direction. The inner loop is the table lookup
// with its two histogram counts and the store, nothing else. Output is always written
// forward; a mirrored row reads its raw pixels backward instead. Pixels of 3 bytes are
// stored as 4-byte words whose last byte the next pixel overwrites; the row's last pixel is
// stored byte by byte so nothing outside the row is touched.
template <typename RawT, Out kind, bool mirror>
void write_rows(const WriteJob& j) {
  constexpr int ps = pixel_size<kind>();
  const std::size_t w = j.width;
  const std::size_t row_bytes = ps * w;
  // Rows of 1- or 3-byte pixels start on 4-byte boundaries. grey24 at width 5 gives row 15 and
  // stride 16; grey8 at width 5 gives row 5 and stride 8.
  const std::size_t stride = ps == 4 ? row_bytes : (row_bytes + 3) & ~std::size_t{3};
  const std::uint8_t* const grey = j.grey;
  const std::uint32_t* const palette = j.palette;
  std::int32_t* const hr = j.raw_hist;
  std::int32_t* const ho = j.out_hist;
  const RawT* src_row = static_cast<const RawT*>(j.raw);
  for (std::size_t y = 0; y < j.height; ++y, src_row += w) {
    // With flip on, source row y lands in output row height - 1 - y.
    std::uint8_t* dst = j.out + (j.flip ? j.height - 1 - y : y) * stride;
    const RawT* src = mirror ? src_row + w - 1 : src_row;
    auto pixel = [&](std::size_t x) -> std::uint32_t {
      const unsigned v = mirror ? *(src - x) : src[x];
      // Each pixel counts once in the raw histogram by its raw value and once in the output
      // histogram by its grey byte.
      ++hr[v];
      const std::uint8_t g = grey[v];
      ++ho[g];
      if constexpr (kind == Out::pseudo24 || kind == Out::pseudo32)
        return palette[g];
      else if constexpr (kind == Out::grey8)
        return g;
      else
        return g * 0x010101u;  // value, value, value, 0 in memory
    };
    if constexpr (ps == 1) {
      for (std::size_t x = 0; x < w; ++x) dst[x] = static_cast<std::uint8_t>(pixel(x));
    } else if constexpr (ps == 4) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t px = pixel(x);
        std::memcpy(dst + 4 * x, &px, 4);
      }
    } else {
      // At width 1 this loop runs zero times and only the byte-wise last-pixel path writes. Width
      // 0 never gets here because proces_bw_frame rejects it.
      for (std::size_t x = 0; x + 1 < w; ++x) {
        const std::uint32_t px = pixel(x);
        std::memcpy(dst + 3 * x, &px, 4);
      }
      const std::uint32_t last = pixel(w - 1);
      std::uint8_t* d = dst + 3 * (w - 1);
      d[0] = static_cast<std::uint8_t>(last);
      d[1] = static_cast<std::uint8_t>(last >> 8);
      d[2] = static_cast<std::uint8_t>(last >> 16);
    }
    // Zeroes the padding bytes between the pixels and the next row.
    for (std::size_t p = row_bytes; p < stride; ++p) dst[p] = 0;
  }
}

template <typename RawT, Out kind>
void write_image(const WriteJob& j, bool mirror) {
  if (mirror)
    write_rows<RawT, kind, true>(j);
  else
    write_rows<RawT, kind, false>(j);
}

// bytes selects 8-bit raw samples, otherwise 16-bit.
template <Out kind>
void write_kind(const WriteJob& j, bool bytes, bool mirror) {
  if (bytes)
    write_image<std::uint8_t, kind>(j, mirror);
  else
    write_image<std::uint16_t, kind>(j, mirror);
}

}  // namespace

WhiteLevels compute_white_levels(const float m[9], float M, float r, float g, float b, float d) {
  float w[3];
  wek_white_levels(m, M, r, g, b, d, w);
  return {w[0], w[1], w[2]};
}

// The frame starts at 0 x 0; resize_frame gives it its size later.
Proces_frame_CPU::Proces_frame_CPU(WEK_Convert* record) : Proces_frame(0, 0, record) {}

Proces_frame_CPU::~Proces_frame_CPU() {
  std::free(scratch_);
  std::free(linear_);
  std::free(tone_delta_);
  std::free(grey_);
  std::free(pseudo_);
  free_work_buffers();
}

int Proces_frame_CPU::make_luts(WEK_Convert* r) {
  take_params(r);
  const ChannelFactors f = planck_factors(params_.temperature, params_.tint_factor);
  factors_[0] = f.r;
  factors_[1] = f.g;
  factors_[2] = f.b;

  const WEK_SensorInfo& s = r->strSensorInfo;
  // A record value of 12 gives M = 4095; 20 clamps to 16 and gives 65535; 4 clamps to 8 and gives
  // 255.
  const int bits = table_bits(s.iDataBits);
  const std::int64_t M = (std::int64_t{1} << bits) - 1;
  const WhiteLevels wl = compute_white_levels(params_.matrix, static_cast<float>(M), f.r, f.g, f.b,
                                              static_cast<float>(params_.dark_offset));
  white_levels_[0] = wl.r;
  white_levels_[1] = wl.g;
  white_levels_[2] = wl.b;

  const WEK_Display& d = r->strDisplay;
  const std::int64_t min = d.iScaleMin;
  // The range is taken in 64 bits so that extreme int32 limits cannot overflow the subtraction.
  const std::int64_t range = std::int64_t{d.iScaleMax} - min;
  const float k = static_cast<float>(d.iContrast) / 25.0f;
  const float gamma = table_gamma_exponent(d);
  const int flags = d.iToneCurveFlags;
  // For shifted high-bit data each table value covers n consecutive 16-bit entries. For 12-bit
  // data n = 16, and value i fills grey_[16i] to grey_[16i + 15].
  const std::int64_t n = (s.iDataBits > 8 && (s.dwSensorFlags & 2)) ? (std::int64_t{1} << (16 - bits)) : 1;

  // Each table is allocated once and then reused. A failure returns early and keeps the tables
  // that were already allocated.
  if (!linear_) linear_ = static_cast<float*>(std::malloc(65536 * sizeof(float)));
  if (!linear_) return WEK_CONVERT_ERR_MEMORY;
  if (!tone_delta_) tone_delta_ = static_cast<float*>(std::malloc(kToneDeltaEntries * sizeof(float)));
  if (!tone_delta_) return WEK_CONVERT_ERR_MEMORY;
  if (!grey_) grey_ = static_cast<std::uint8_t*>(std::malloc(65536));
  if (!grey_) return WEK_CONVERT_ERR_MEMORY;

  // Grey table. An empty range (maximum at the minimum) shows everything above the minimum
  // as white; an inverted one as black; neither divides by zero.
  for (std::int64_t i = 0; i <= M; ++i) {
    std::uint8_t v;
    if (i <= min)
      v = 0;
    else if (range == 0)
      v = 255;
    else if (range < 0)
      v = 0;
    else
      v = to_display_value(255.0f * tone_curve(static_cast<float>(i - min) / static_cast<float>(range), k, gamma, 1.0f, flags));
    for (std::int64_t e = i * n; e < i * n + n && e < 65536; ++e) grey_[e] = v;
  }
  // Entries beyond the data's range are white. For unshifted 12-bit data, entries 4096 to 65535
  // become 255.
  if ((M + 1) * n < 65536) std::memset(grey_ + (M + 1) * n, 255, 65536 - (M + 1) * n);

  for (std::int64_t v = 0; v < 65536; ++v)
    linear_[v] = (v > min && range != 0) ? static_cast<float>(v - min) * 255.0f / static_cast<float>(range) : 0.0f;

  // The table depends only on contrast and gamma, so it is rebuilt only when either one changes.
  if (!tone_delta_valid_ || tone_delta_contrast_ != k || tone_delta_gamma_ != gamma) {
    if (k == 0 && gamma == 1.0f) {
      // For contrast 0 and gamma 1 the table is filled with zeros rather than computed through
      // tone_curve; display_mapping reports this case as tone_delta_zero.
      std::fill(tone_delta_, tone_delta_ + kToneDeltaEntries, 0.0f);
    } else {
      // Entry j stands for output level j / 100 on the 0 to 255 scale. At j = 12750 the input is
      // 0.5 and the entry is 255 * curve(0.5) - 127.5.
      for (std::size_t j = 0; j < kToneDeltaEntries; ++j)
        tone_delta_[j] = 255.0f * tone_curve(static_cast<float>(j) / 25500.0f, k, gamma, 1.0f, 0) -
                         static_cast<float>(j) / 100.0f;
    }
    tone_delta_valid_ = true;
    tone_delta_contrast_ = k;
    tone_delta_gamma_ = gamma;
  }
  return 0;
}

// A null table gives entries (i, i, i, 0). When e is 4 the entries are read as 4 bytes each,
// keeping the fourth. Any other e reads 3-byte entries and sets the fourth byte to 0.
int Proces_frame_CPU::set_pseudo_lut(const std::uint8_t* table, int e) {
  if (!pseudo_) pseudo_ = static_cast<std::uint8_t*>(std::malloc(1024));
  if (!pseudo_) return WEK_CONVERT_ERR_MEMORY;
  for (int i = 0; i < 256; ++i) {
    std::uint8_t* d = pseudo_ + 4 * i;
    if (!table) {
      d[0] = d[1] = d[2] = static_cast<std::uint8_t>(i);
    } else {
      const std::uint8_t* s = table + static_cast<std::size_t>(i) * (e == 4 ? 4 : 3);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    d[3] = (table && e == 4) ? table[4 * i + 3] : 0;
  }
  return 0;
}

// Pointers are nulled and the size set to 0, so a second call, or the destructor's call, frees
// nothing twice, and the next alloc_work_buffers allocates anew.
void Proces_frame_CPU::free_work_buffers() {
  std::free(work_a_);
  std::free(work_b_);
  work_a_ = work_b_ = nullptr;
  for (auto& r : rows_) {
    std::free(r);
    r = nullptr;
  }
  std::free(line_);
  line_ = nullptr;
  work_width_ = work_height_ = 0;
}

int Proces_frame_CPU::alloc_work_buffers(int w, int h) {
  // Buffers of the same size are reused as they are.
  if (work_a_ && w == work_width_ && h == work_height_) return 0;
  free_work_buffers();
  // The old buffers are already freed here, so a non-positive size leaves the frame with none.
  if (w <= 0 || h <= 0) return WEK_CONVERT_ERR_ARGUMENT;
  // Each work image holds 3 words per pixel over h + 23 rows; w = 100 and h = 50 give 100 * 73 * 3
  // * 2 = 43800 bytes.
  const std::size_t image = static_cast<std::size_t>(w) * (static_cast<std::size_t>(h) + 23) * 3 * sizeof(std::uint16_t);
  // line_ takes 3 * row = 36w bytes: two 3w-word rows (12w bytes) plus 3w int and 3w float (24w
  // bytes).
  const std::size_t row = 12 * static_cast<std::size_t>(w);
  work_a_ = static_cast<std::uint16_t*>(std::malloc(image));
  work_b_ = work_a_ ? static_cast<std::uint16_t*>(std::malloc(image)) : nullptr;
  bool ok = work_a_ && work_b_;
  for (auto& r : rows_) {
    if (!ok) break;
    r = static_cast<std::uint8_t*>(std::malloc(row));
    ok = r != nullptr;
  }
  if (ok) {
    line_ = static_cast<std::uint8_t*>(std::malloc(3 * row));
    ok = line_ != nullptr;
  }
  // A single failed allocation frees everything, so the buffers exist either all together or not
  // at all.
  if (!ok) {
    free_work_buffers();
    return WEK_CONVERT_ERR_MEMORY;
  }
  work_width_ = w;
  work_height_ = h;
  return 0;
}

int Proces_frame_CPU::resize_frame(int w, int h, int b) {
  pixel_bytes_ = b;
  row_padding_ = padding_for(w, b);
  // A grey frame only records its size. A colour frame changes width and height only after its
  // buffers are allocated, so on failure the old size stays while pixel_bytes and padding are
  // already new.
  if (!params_.colour_output) {
    width_ = w;
    height_ = h;
    return 0;
  }
  if (const int rc = alloc_work_buffers(w, h)) return rc;
  width_ = w;
  height_ = h;
  return 0;
}

int Proces_frame_CPU::proces_bw_frame(WEK_Convert* r) {
  // The snapshot is taken again, so flip, mirror and output size follow the record now. The grey
  // table still reflects the record as it stood at the last make_luts.
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  if (!hist || !raw_ || !out8_ || width_ <= 0 || height_ <= 0 || !grey_) return WEK_CONVERT_ERR_ARGUMENT;
  // The histograms are cleared on each call, so they count only this image.
  std::memset(hist->iRaw, 0, sizeof hist->iRaw);
  std::memset(hist->iOutput, 0, sizeof hist->iOutput);

  const bool pseudo = params_.pseudo_colour == 1;
  const int bytes = params_.output_pixel_bytes;
  if (pseudo && (bytes == 1 || !pseudo_)) {
    log_code(WEK_CONVERT_ERR_ARGUMENT, "---WEK_Convert invalid convert type");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  // Pseudo-colour pixels are bytes 2, 1, 0 of the table entry, then 0.
  std::uint32_t palette[256];
  if (pseudo)
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* e = pseudo_ + 4 * i;
      palette[i] = e[2] | (std::uint32_t{e[1]} << 8) | (std::uint32_t{e[0]} << 16);
    }
  // Only channel 0 of each histogram is filled.
  const WriteJob job{raw_, out8_, static_cast<std::size_t>(width_), static_cast<std::size_t>(height_),
                     params_.vertical_flip, grey_, palette, hist->iRaw[0], hist->iOutput[0]};
  // Raw data of up to 8 bits is read as bytes, anything wider as 16-bit words.
  const bool byte_raw = params_.data_bits <= 8;
  const bool mirror = params_.mirror;
  if (!pseudo) {
    switch (bytes) {
      case 1: write_kind<Out::grey8>(job, byte_raw, mirror); break;
      case 3: write_kind<Out::grey24>(job, byte_raw, mirror); break;
      case 4: write_kind<Out::grey32>(job, byte_raw, mirror); break;
      // Any other pixel size, such as 0 left by an unrecognised output depth, is rejected.
      default: return WEK_CONVERT_ERR_ARGUMENT;
    }
  } else {
    switch (bytes) {
      case 3: write_kind<Out::pseudo24>(job, byte_raw, mirror); break;
      case 4: write_kind<Out::pseudo32>(job, byte_raw, mirror); break;
      default: return WEK_CONVERT_ERR_ARGUMENT;
    }
  }
  return 0;
}

}  // namespace wek::develop
