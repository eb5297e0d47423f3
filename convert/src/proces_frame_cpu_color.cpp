// Colour pipeline and white-balance measurement of the CPU frame: raw Bayer images to 24-,
// 32- and 48-bit colour, through the steps of colour_steps.h on the frame's two work images.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour_science.h"
#include "colour_loops.h"
#include "colour_steps.h"
#include "demosaic_row.h"
#include "proces_frame_cpu.h"

namespace wek::develop {
namespace {

// The demosaicking reads a 2 x 2 quad and its reflected neighbours; below that there is
// nothing to reflect into.
bool too_small(int w, int h) { return w < 2 || h < 2; }

int max_value_of(int bits) { return (1 << std::clamp(bits, 8, 16)) - 1; }

// The output byte of every value colour correction can give (it limits every channel to
// the data range), for the writers that add no tone step.
std::vector<std::uint8_t> display_byte_table(const DisplayMapping& m, const ColourCorrection& c) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.max_value) + 1);
  display_bytes(m, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

DemosaicOptions Proces_frame_CPU::demosaic_options() const {
  DemosaicOptions opt;
  opt.bayer_code = params_.bayer_code;
  opt.strong = params_.strong_sharpening;
  opt.adaptive = params_.edge_sharpening;
  opt.edge_gain = 0.4f;
  return opt;
}

int Proces_frame_CPU::colour_by_rows(const std::uint16_t* src, WEK_Histogram* hist) {
  const int w = width_, h = height_;
  const std::size_t row3 = 3 * static_cast<std::size_t>(w);
  const bool channels16 = params_.output_channel_bytes == 2;
  const bool out32 = !channels16 && params_.output_pixel_bytes == 4;
  const bool red_first = params_.red_first != 0;
  const bool mirror = params_.mirror;
  const ColourCorrection cc = colour_correction();
  const DisplayMapping dm = display_mapping();
  std::uint16_t* const ring16[4] = {reinterpret_cast<std::uint16_t*>(rows_[0]), reinterpret_cast<std::uint16_t*>(rows_[1]),
                                    reinterpret_cast<std::uint16_t*>(rows_[2]), reinterpret_cast<std::uint16_t*>(rows_[3])};
  auto* const rgb = reinterpret_cast<std::uint16_t*>(line_);
  std::uint16_t* const converted = rgb + row3;
  int* const results = reinterpret_cast<int*>(converted + row3);
  float* const values = reinterpret_cast<float*>(results + row3);
  // Planes of w each: demosaicked values in, colour results out.
  float* const value_planes[3] = {values, values + w, values + 2 * static_cast<std::size_t>(w)};
  int* const result_planes[3] = {results, results + w, results + 2 * static_cast<std::size_t>(w)};
  // Without a tone step each channel's output byte depends on its value alone.
  const bool direct = out32 ? dm.tone_delta_zero : dm.tone_identity;
  std::vector<std::uint8_t> bytes;
  if (!channels16 && direct) bytes = display_byte_table(dm, cc);

  std::int32_t odd_hist[3][256] = {};  // added to the output histograms at the end
  const bool vector = vector_rows_enabled();
  const std::size_t pad = static_cast<std::size_t>(row_padding_);
  const std::size_t stride8 = out32 ? 4 * static_cast<std::size_t>(w) : row3 + pad;
  DemosaicRows rows(src, w, h, demosaic_options(), hist->iRaw, ring16);
  for (int i = 0; i < h; ++i) {
    const std::size_t at = static_cast<std::size_t>(params_.vertical_flip ? h - 1 - i : i);
    if (!channels16 && direct) {
      // Planes from the demosaicking to the writer: nothing to sort into pixels between.
      rows.next_planes(value_planes, rgb);
      color_planes(cc, value_planes[0], value_planes[1], value_planes[2], w, result_planes[0], result_planes[1],
                   result_planes[2]);
      // The row is made in the cache and then streamed to the output.
      std::uint8_t* row = reinterpret_cast<std::uint8_t*>(converted);
      write_row_direct_planes(row, result_planes, w, out32 ? 4 : 3, bytes.data(), mirror, red_first,
                              params_.fourth_byte, hist->iOutput, odd_hist);
      if (!out32 && pad) std::memset(row + row3, 0, pad);
      if (vector)
        copy_streaming_avx2(out8_ + stride8 * at, row, stride8);
      else
        std::memcpy(out8_ + stride8 * at, row, stride8);
      continue;
    }
    if (channels16) {
      // Rows one after another, 3w words each.
      if (!cc.tone || cc.tone_identity) {
        rows.next_planes(value_planes, rgb);
        set_offset_and_gain_planes(out16_ + row3 * at, value_planes, w, cc, mirror, red_first, params_.shift,
                                   result_planes);
      } else {
        rows.next(rgb);
        set_offset_and_gain_row(out16_ + row3 * at, rgb, w, cc, mirror, red_first, params_.shift, results);
      }
      continue;
    }
    rows.next(rgb);
    std::uint8_t* o = out8_ + stride8 * at;
    if (out32) {
      color_row_bgr(cc, rgb, w, results);
      write_rgb32_row(o, rgb, w, dm, mirror, red_first, params_.fourth_byte, hist->iOutput);
      continue;
    }
    set_offset_and_gain_row(converted, rgb, w, cc, mirror, red_first, 0, results);
    write_rgb24_row(o, converted, w, dm, red_first, hist->iOutput);
    if (pad) std::memset(o + row3, 0, pad);
  }
  if (channels16) {
    // The caller's buffer is (3w + p3) x h words; its last p3 x h words are zeroed rather
    // than filled from behind the image.
    const std::size_t p3 = (4 - row3 % 4) % 4;
    std::memset(out16_ + row3 * h, 0, p3 * h * sizeof(std::uint16_t));
  }
  if (vector) streaming_done_avx2();
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) hist->iOutput[c][v] += odd_hist[c][v];
  return 0;
}

ColourCorrection Proces_frame_CPU::colour_correction() const {
  const FrameParams& p = params_;
  ColourCorrection c{};
  std::copy(p.matrix, p.matrix + 9, c.matrix);
  c.dark = static_cast<float>(p.dark_offset);
  for (int k = 0; k < 3; ++k) {
    c.white[k] = white_levels_[k];
    c.factor[k] = factors_[k] == 0 ? 1.0f : factors_[k];
  }
  c.saturation = p.saturation;
  c.chroma_saturation = p.chroma_saturation;
  c.max_value = static_cast<float>(max_value_of(p.data_bits));
  c.tone = p.output_channel_bytes == 2;
  c.tone_identity = p.contrast == 0 && p.gamma_exponent == 1.0f && !(p.tone_curve_flags & 1);
  c.contrast = p.contrast;
  c.gamma_exponent = p.gamma_exponent;
  c.tone_flags = p.tone_curve_flags;
  return c;
}

DisplayMapping Proces_frame_CPU::display_mapping() const {
  const FrameParams& p = params_;
  DisplayMapping m{};
  m.linear = linear_;
  m.tone_delta = tone_delta_;
  m.tone_identity = p.contrast == 0 && p.gamma_exponent == 1.0f && !(p.tone_curve_flags & 1);
  m.tone_delta_zero = tone_delta_valid_ && tone_delta_contrast_ == 0 && tone_delta_gamma_ == 1.0f;
  m.contrast = p.contrast;
  m.gamma_exponent = p.gamma_exponent;
  m.tone_flags = p.tone_curve_flags;
  return m;
}

int Proces_frame_CPU::proces_color_frame(WEK_Convert* r) {
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  const int w = width_, h = height_;
  const bool channels16 = params_.output_channel_bytes == 2;
  if (!hist || !raw_ || too_small(w, h) || (channels16 ? !out16_ : !out8_)) return WEK_CONVERT_ERR_ARGUMENT;
  if (!linear_ || !tone_delta_) return WEK_CONVERT_ERR_MEMORY;
  // The frame may have been sized while the object did not ask for colour; the pipeline
  // provides its working memory itself then.
  if (const int rc = alloc_work_buffers(w, h)) return rc;

  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::uint16_t* const a = work_a_;
  std::uint16_t* const b = work_b_;
  auto other = [&](const std::uint16_t* p) { return p == a ? b : a; };
  std::uint16_t* const ring16[4] = {reinterpret_cast<std::uint16_t*>(rows_[0]), reinterpret_cast<std::uint16_t*>(rows_[1]),
                                    reinterpret_cast<std::uint16_t*>(rows_[2]), reinterpret_cast<std::uint16_t*>(rows_[3])};
  std::int32_t* const ring32[3] = {reinterpret_cast<std::int32_t*>(rows_[0]), reinterpret_cast<std::int32_t*>(rows_[1]),
                                   reinterpret_cast<std::int32_t*>(rows_[2])};

  const std::uint16_t* src = raw_;
  if (params_.data_bits > 8) {
    if (params_.shift != 0) {
      shift_bits(a, raw_, n, params_.shift);
      src = a;
    }
  } else {
    widen_bytes(a, reinterpret_cast<const std::uint8_t*>(raw_), n);
    src = a;
  }
  if (params_.noise_filter) {
    std::uint16_t* d = other(src);
    denoise_filter(d, src, w, h, noise_pattern_, params_.noise_strength, 33.0f, 2.4f);
    src = d;
  }

  std::memset(hist->iOutput, 0, sizeof hist->iOutput);
  const bool out32 = !channels16 && params_.output_pixel_bytes == 4;
  if (!channels16 && !out32 && params_.output_pixel_bytes != 3) return WEK_CONVERT_ERR_ARGUMENT;
  if (!params_.gpu_mode_positive && !params_.chroma_blur) return colour_by_rows(src, hist);

  const ColourCorrection cc = colour_correction();
  const DemosaicOptions opt = demosaic_options();
  // Colour correction works a row at a time; the rings are free again by then.
  int* const scratch = reinterpret_cast<int*>(rows_[0]);
  std::uint16_t* cur = other(src);
  if (out32)
    demosaicking_rgb32(cur, src, w, h, opt, cc, hist->iRaw, ring16, scratch);
  else
    demosaicking(cur, src, w, h, opt, hist->iRaw, ring16);

  if (params_.gpu_mode_positive) {
    std::uint16_t* d = other(cur);
    color_lowpass_filter3x3(d, cur, w, h, ring32);
    cur = d;
  }
  if (params_.chroma_blur) {
    std::uint16_t* d = other(cur);
    blurr_cr_cb(d, cur, w, h, ring32);
    cur = d;
  }

  const bool red_first = params_.red_first != 0;
  const std::size_t row3 = 3 * static_cast<std::size_t>(w);
  if (channels16) {
    // Rows one after another, 3w words each; the caller's buffer is (3w + p3) x h words and
    // its last p3 x h words are zeroed rather than filled from behind the image.
    std::uint16_t* d = other(cur);
    set_offset_and_gain(d, cur, w, h, 0, cc, params_.mirror, params_.vertical_flip, red_first, params_.shift,
                        scratch);
    const std::size_t p3 = (4 - row3 % 4) % 4;
    std::memcpy(out16_, d, row3 * h * sizeof(std::uint16_t));
    std::memset(out16_ + row3 * h, 0, p3 * h * sizeof(std::uint16_t));
    return 0;
  }
  const DisplayMapping dm = display_mapping();
  if (out32) {
    write_rgb32(out8_, cur, w, h, dm, params_.mirror, params_.vertical_flip, red_first, params_.fourth_byte,
                hist->iOutput);
    return 0;
  }
  // 24-bit: colour correction and display mapping row by row through a row buffer, so the
  // padded rows never have to fit a work image.
  const std::size_t pad = static_cast<std::size_t>(row_padding_);
  const std::size_t stride = row3 + pad;
  auto* row = reinterpret_cast<std::uint16_t*>(rows_[3]);
  std::vector<std::uint8_t> bytes;
  if (dm.tone_identity) bytes = display_byte_table(dm, cc);
  for (int i = 0; i < h; ++i) {
    std::uint8_t* o = out8_ + stride * static_cast<std::size_t>(params_.vertical_flip ? h - 1 - i : i);
    if (dm.tone_identity) {
      color_row(cc, cur + row3 * i, w, scratch);
      write_rgb24_row_direct(o, scratch, w, bytes.data(), params_.mirror, red_first, hist->iOutput, hist->iOutput);
    } else {
      set_offset_and_gain_row(row, cur + row3 * i, w, cc, params_.mirror, red_first, 0, scratch);
      write_rgb24_row(o, row, w, dm, red_first, hist->iOutput);
    }
    if (pad) std::memset(o + row3, 0, pad);
  }
  return 0;
}

int Proces_frame_CPU::measure_white_balance(int* temperature, int* tint, int w, int h, int x0, int y0, int x1,
                                            int y1) {
  if (too_small(w, h)) return -1;
  if (!work_a_ || width_ != w || height_ != h) resize_frame(w, h, pixel_bytes_);
  if (!raw_ || !params_.colour_output) return -1;
  // A grey conversion may have moved the frame to this size without its work images.
  if (alloc_work_buffers(w, h) != 0) return -1;
  if (!scratch_) scratch_ = std::malloc(4 * 65536 * sizeof(std::int32_t));
  if (!scratch_) return -1;

  const std::size_t n = static_cast<std::size_t>(w) * h;
  const std::uint16_t* src = raw_;
  if (params_.data_bits <= 8) {
    // Byte images, as the conversions read them.
    widen_bytes(work_a_, reinterpret_cast<const std::uint8_t*>(raw_), n);
    src = work_a_;
  } else if (params_.shift != 0) {
    shift_bits(work_a_, raw_, n, params_.shift);
    src = work_a_;
  }
  const DemosaicOptions opt = demosaic_options();
  std::uint16_t* const ring16[4] = {reinterpret_cast<std::uint16_t*>(rows_[0]), reinterpret_cast<std::uint16_t*>(rows_[1]),
                                    reinterpret_cast<std::uint16_t*>(rows_[2]), reinterpret_cast<std::uint16_t*>(rows_[3])};
  demosaicking(work_b_, src, w, h, opt, static_cast<std::int32_t(*)[65536]>(scratch_), ring16);
  const int M = max_value_of(params_.data_bits);
  apply_color_matrix(work_a_, work_b_, n, params_.matrix, params_.dark_offset, M);
  const WhiteAverages avg = find_white(work_a_, w, x0, y0, x1, y1, M);
  if (!(avg.r > 0) || !(avg.g > 0) || !(avg.b > 0)) return -1;
  const ColourTemperature ct = color_temp_from_rgb(avg.r, avg.g, avg.b);
  *temperature = static_cast<int>(ct.temperature);
  *tint = display_tint_of(ct.tint_factor);
  return 0;
}

}  // namespace wek::develop
