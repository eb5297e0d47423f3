// Demosaicking: the colour at the centre of every raw 2 x 2 quad. Red and blue are
// interpolated bilinearly from the four nearest samples of their colour (weights 9, 3, 3, 1
// out of 16), green is the mean of the quad's two greens, and a 4 x 4 sharpening kernel that
// sums to zero on every flat colour field adds detail back.
//
// Indices outside the image are reflected inward by two (x < 0 -> x + 2, x >= n -> x - 2),
// which keeps the colour of the position. Rows are copied into a ring of four padded rows
// (one reflected sample before, two after) so the inner loop never tests a border.
#include <cmath>
#include <cstring>
#include <vector>

#include "colour_steps.h"
#include "demosaic_row.h"

namespace wek::develop {
namespace {

inline int reflect(int x, int n) { return x < 0 ? x + 2 : (x >= n ? x - 2 : x); }

void fill_padded(std::uint16_t* p, const std::uint16_t* row, int w) {
  p[0] = row[1];
  std::memcpy(p + 1, row, static_cast<std::size_t>(w) * sizeof(std::uint16_t));
  p[w + 1] = row[w - 2];
  p[w + 2] = row[w - 1];
}

inline std::uint16_t limit16(float v) {
  if (!(v > 0)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(static_cast<int>(v));
}

// Edge factor: how much the neighbourhood of the quad varies, relative to its brightness.
// Smooth areas get less (even negative, softening) sharpening; busy ones the full amount.
inline float edge_factor(const std::uint16_t* const p[4], int j, float c) {
  std::int32_t m[2][2];
  std::int64_t sum_sq = 0;
  std::int32_t sum_m = 0;
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) {
      const std::uint16_t* up = p[qr];        // row i + qr - 1
      const std::uint16_t* down = p[qr + 2];  // row i + qr + 1
      const int col = j + qc;
      m[qr][qc] = (static_cast<std::int32_t>(up[col - 1]) + up[col + 1] + down[col - 1] + down[col + 1]) >> 2;
      const std::int32_t d = m[qr][qc] - p[2 - qr][j + 1 - qc];  // the quad sample opposite
      sum_sq += static_cast<std::int64_t>(d) * d;
      sum_m += m[qr][qc];
    }
  const std::int32_t s = sum_m >> 2;
  if (!(s > 0.0001)) return 1.0f;
  const double v = static_cast<double>(sum_sq) * 0.25 / s;
  const float l = static_cast<float>((std::sqrt(v) - 0.1) * c);
  return l < 1.0f ? l : 1.0f;
}

// One output pixel whose quad has red in column j + DC; blue is always diagonally opposite.
template <int DC, bool kAdaptive>
inline void quad_pixel(const RowJob& job, int j) {
  const int rc = j + DC, rc_far = DC == 0 ? j + 2 : j - 1;
  const int bc = j + 1 - DC, bc_far = DC == 1 ? j + 2 : j - 1;
  const std::int32_t* rv = job.red_v + 1;  // index -1 valid
  const std::int32_t* bv = job.blue_v + 1;
  const std::int32_t red = (3 * rv[rc] + rv[rc_far]) >> 4;
  const std::int32_t blue = (3 * bv[bc] + bv[bc_far]) >> 4;
  // The two greens share the red's row and the blue's column, and the other way round.
  const std::uint16_t* red_near = job.p[1 + job.red_row];
  const std::uint16_t* blue_near = job.p[2 - job.red_row];
  const std::int32_t green = (static_cast<std::int32_t>(red_near[bc]) + blue_near[rc]) >> 1;
  const std::int32_t k = job.sharp[j];
  float delta = 0;
  if (k != 0) {
    const float x = static_cast<float>(k) / 256.0f;
    const float l = kAdaptive ? (job.edge ? job.edge[j] : edge_factor(job.p, j, job.edge_gain)) : 1.0f;
    delta = job.weight * l * x;
  }
  std::uint16_t* d = job.dst + 3 * static_cast<std::size_t>(j);
  d[0] = limit16(static_cast<float>(red) + delta);
  d[1] = limit16(static_cast<float>(green) + delta);
  d[2] = limit16(static_cast<float>(blue) + delta);
}

// A row alternates between two quad layouts: red in column j + DC for even j, j + 1 - DC for odd.
// `from` is even: the plain loop takes over where the vector loop stopped.
template <int DC, bool kAdaptive>
void quad_pixels(const RowJob& job, int from) {
  const int w = job.w;
  int j = from;
  for (; j + 1 < w; j += 2) {
    quad_pixel<DC, kAdaptive>(job, j);
    quad_pixel<1 - DC, kAdaptive>(job, j + 1);
  }
  if (j < w) quad_pixel<DC, kAdaptive>(job, j);
}

template <bool kAdaptive>
void plain_pixels(const RowJob& job, int from) {
  if (job.red_col == 0)
    quad_pixels<0, kAdaptive>(job, from);
  else
    quad_pixels<1, kAdaptive>(job, from);
}

void count_row(const RowJob& job) {
  const int w = job.w;
  const std::uint16_t* raw = job.p[1];
  int j = 0;
  for (; j + 1 < w; j += 2) {
    ++job.hist[0][raw[j]];
    ++job.hist[1][raw[j + 1]];
  }
  if (j < w) ++job.hist[0][raw[j]];
}

// `edge` has room for w floats.
void demosaic_row(RowJob& job, bool adaptive, float* edge) {
  job.edge = nullptr;
  int from = 0;
  const bool vector = vector_rows_enabled();
  if (vector)
    demosaic_sums_avx2(job);
  else
    row_sums(job);
  if (vector) {
    if (adaptive) {
      // The edge factor stays a plain loop; the vector loop reads its results.
      job.edge = edge;
      for (int j = 0; j < job.w; ++j) job.edge[j] = job.sharp[j] != 0 ? edge_factor(job.p, j, job.edge_gain) : 1.0f;
    }
    from = demosaic_pixels_avx2(job);
  }
  if (adaptive)
    plain_pixels<true>(job, from);
  else
    plain_pixels<false>(job, from);
  if (job.plane[0])  // the pixels the vector loop did not take
    for (int j = from; j < job.w; ++j)
      for (int c = 0; c < 3; ++c) job.plane[c][j] = job.dst[3 * static_cast<std::size_t>(j) + c];
  if (job.hist[0]) count_row(job);
}

}  // namespace

const std::uint8_t* bayer_layout(int code) {
  static const std::uint8_t kLayouts[4][4] = {
      {kRed, kGreen, kGreen, kBlue},
      {kGreen, kRed, kBlue, kGreen},
      {kGreen, kBlue, kRed, kGreen},
      {kBlue, kGreen, kGreen, kRed},
  };
  return kLayouts[code & 3];
}

DemosaicRows::DemosaicRows(const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                           std::int32_t (*histograms)[65536], std::uint16_t* const ring[4])
    : src_(src), w_(w), h_(h), opt_(opt), histograms_(histograms), layout_(bayer_layout(opt.bayer_code)) {
  int red_pos = 0;
  while (layout_[red_pos] != kRed) ++red_pos;
  red_row_parity_ = red_pos >> 1;
  red_col_parity_ = red_pos & 1;
  if (histograms_) std::memset(histograms_, 0, 4 * sizeof *histograms_);
  // Red and blue column sums and the sharpening terms, and the edge factors.
  sums_.resize(3 * (static_cast<std::size_t>(w) + 3));
  if (opt.adaptive) edge_.resize(static_cast<std::size_t>(w));
  for (int k = 0; k < 4; ++k) {
    slot_[k] = ring[k];
    fill_padded(slot_[k], src_ + static_cast<std::size_t>(reflect(k - 1, h)) * w, w);
  }
}

void DemosaicRows::next(std::uint16_t* dst) { next_row(dst, nullptr); }

void DemosaicRows::next_planes(float* const planes[3], std::uint16_t* scratch) { next_row(scratch, planes); }

void DemosaicRows::next_row(std::uint16_t* dst, float* const planes[3]) {
  const int w = w_, i = row_++;
  if (i > 0) {  // the ring moves down one row
    std::uint16_t* first = slot_[0];
    slot_[0] = slot_[1];
    slot_[1] = slot_[2];
    slot_[2] = slot_[3];
    slot_[3] = first;
    fill_padded(slot_[3], src_ + static_cast<std::size_t>(reflect(i + 2, h_)) * w, w);
  }
  RowJob job{};
  job.w = w;
  job.red_v = sums_.data();
  job.blue_v = job.red_v + w + 3;
  job.sharp = job.blue_v + w + 3;
  job.weight = opt_.strong ? 1.7f : 0.8f;
  job.edge_gain = opt_.edge_gain;
  for (int k = 0; k < 4; ++k) job.p[k] = slot_[k] + 1;
  job.dst = dst;
  if (planes)
    for (int c = 0; c < 3; ++c) job.plane[c] = planes[c];
  if (histograms_) {
    const bool red_row = (i & 1) == red_row_parity_;
    for (int c = 0; c < 2; ++c) {
      const std::uint8_t colour = layout_[(i & 1) * 2 + c];
      const int which = colour == kRed ? 0 : colour == kBlue ? 3 : (red_row ? 1 : 2);
      job.hist[c] = histograms_[which];
    }
  }
  job.red_row = red_row_parity_ ^ (i & 1);
  job.red_col = red_col_parity_;
  demosaic_row(job, opt_.adaptive, edge_.data());
}

void demosaicking(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                  std::int32_t (*histograms)[65536], std::uint16_t* const ring[4]) {
  DemosaicRows rows(src, w, h, opt, histograms, ring);
  for (int i = 0; i < h; ++i) rows.next(dst + 3 * static_cast<std::size_t>(i) * w);
}

void demosaicking_rgb32(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                        const ColourCorrection& c, std::int32_t (*histograms)[65536], std::uint16_t* const ring[4],
                        int* scratch) {
  demosaicking(dst, src, w, h, opt, histograms, ring);
  for (int i = 0; i < h; ++i) color_row_bgr(c, dst + 3 * static_cast<std::size_t>(w) * i, w, scratch);
}

void color_row_bgr(const ColourCorrection& c, std::uint16_t* row, int w, int* scratch) {
  color_row(c, row, w, scratch);
  for (int j = 0; j < w; ++j) {
    row[3 * j] = static_cast<std::uint16_t>(scratch[3 * j + 2]);
    row[3 * j + 1] = static_cast<std::uint16_t>(scratch[3 * j + 1]);
    row[3 * j + 2] = static_cast<std::uint16_t>(scratch[3 * j]);
  }
}

void shift_bits(std::uint16_t* dst, const std::uint16_t* src, std::size_t count, int shift) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = static_cast<std::uint16_t>(src[k] >> shift);
}

void widen_bytes(std::uint16_t* dst, const std::uint8_t* src, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = src[k];
}

}  // namespace wek::develop
