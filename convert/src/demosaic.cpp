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

#include "colour_steps.h"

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

struct RowJob {
  const std::uint16_t* p[4];  // raw rows i - 1 .. i + 2, each padded: index -1 .. w + 1 valid
  std::uint16_t* dst;         // output row, red, green, blue per pixel
  int w;
  float weight;  // 1.7 strong, else 0.8
  float edge_gain;
  std::int32_t* hist[2];  // histogram of raw (i, j) for even and odd j; null: no counting
};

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

// One output pixel with red at quad position (DR, DC); blue is always diagonally opposite.
template <int DR, int DC, bool kAdaptive>
inline void quad_pixel(const RowJob& job, int j) {
  const std::uint16_t* const* p = job.p;
  // Rows of the quad are p[1] (i) and p[2] (i + 1); the next row of the same colour away
  // from the centre is p[3] (i + 2) below the top row, p[0] (i - 1) above the bottom row.
  const std::uint16_t* red_row = p[1 + DR];
  const std::uint16_t* red_far = DR == 0 ? p[3] : p[0];
  const int rc = j + DC, rc_far = DC == 0 ? j + 2 : j - 1;
  const std::uint16_t* blue_row = p[2 - DR];
  const std::uint16_t* blue_far = DR == 1 ? p[3] : p[0];
  const int bc = j + 1 - DC, bc_far = DC == 1 ? j + 2 : j - 1;

  const std::int32_t red =
      (9 * red_row[rc] + 3 * red_far[rc] + 3 * red_row[rc_far] + static_cast<std::int32_t>(red_far[rc_far])) >> 4;
  const std::int32_t blue = (9 * blue_row[bc] + 3 * blue_far[bc] + 3 * blue_row[bc_far] +
                             static_cast<std::int32_t>(blue_far[bc_far])) >>
                            4;
  const std::int32_t green = (static_cast<std::int32_t>(red_row[bc]) + blue_row[rc]) >> 1;

  // Sharpening kernel rows (-5 -23 -23 -5), (-23 51 51 -23) twice, (-5 -23 -23 -5), from
  // column sums of the outer (i - 1, i + 2) and inner (i, i + 1) rows.
  auto outer = [&](int c) { return static_cast<std::int32_t>(p[0][c]) + p[3][c]; };
  auto inner = [&](int c) { return static_cast<std::int32_t>(p[1][c]) + p[2][c]; };
  const std::int32_t k = -5 * (outer(j - 1) + outer(j + 2)) -
                         23 * (inner(j - 1) + inner(j + 2) + outer(j) + outer(j + 1)) + 51 * (inner(j) + inner(j + 1));
  float delta = 0;
  if (k != 0) {
    const float x = static_cast<float>(k) / 256.0f;
    const float l = kAdaptive ? edge_factor(p, j, job.edge_gain) : 1.0f;
    delta = job.weight * l * x;
  }
  std::uint16_t* d = job.dst + 3 * static_cast<std::size_t>(j);
  d[0] = limit16(static_cast<float>(red) + delta);
  d[1] = limit16(static_cast<float>(green) + delta);
  d[2] = limit16(static_cast<float>(blue) + delta);
}

// A row alternates between two quad layouts: red at (DR, DC) for even j, (DR, 1 - DC) for odd.
template <int DR, int DC, bool kAdaptive>
void demosaic_row(const RowJob& job) {
  const int w = job.w;
  int j = 0;
  for (; j + 1 < w; j += 2) {
    quad_pixel<DR, DC, kAdaptive>(job, j);
    quad_pixel<DR, 1 - DC, kAdaptive>(job, j + 1);
  }
  if (j < w) quad_pixel<DR, DC, kAdaptive>(job, j);
  if (job.hist[0]) {
    const std::uint16_t* raw = job.p[1];
    for (j = 0; j + 1 < w; j += 2) {
      ++job.hist[0][raw[j]];
      ++job.hist[1][raw[j + 1]];
    }
    if (j < w) ++job.hist[0][raw[j]];
  }
}

template <bool kAdaptive>
void run_row(const RowJob& job, int dr, int dc) {
  switch (dr * 2 + dc) {
    case 0: demosaic_row<0, 0, kAdaptive>(job); break;
    case 1: demosaic_row<0, 1, kAdaptive>(job); break;
    case 2: demosaic_row<1, 0, kAdaptive>(job); break;
    default: demosaic_row<1, 1, kAdaptive>(job); break;
  }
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

void demosaicking(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                  std::int32_t (*histograms)[65536], std::uint16_t* const ring[4]) {
  const std::uint8_t* layout = bayer_layout(opt.bayer_code);
  int red_pos = 0;
  while (layout[red_pos] != kRed) ++red_pos;
  const int red_row_parity = red_pos >> 1, red_col_parity = red_pos & 1;
  if (histograms) std::memset(histograms, 0, 4 * sizeof *histograms);

  RowJob job{};
  job.w = w;
  job.weight = opt.strong ? 1.7f : 0.8f;
  job.edge_gain = opt.edge_gain;
  std::uint16_t* slot[4] = {ring[0], ring[1], ring[2], ring[3]};
  for (int k = 0; k < 4; ++k) fill_padded(slot[k], src + static_cast<std::size_t>(reflect(k - 1, h)) * w, w);
  for (int i = 0; i < h; ++i) {
    if (i > 0) {  // the ring moves down one row
      std::uint16_t* first = slot[0];
      slot[0] = slot[1];
      slot[1] = slot[2];
      slot[2] = slot[3];
      slot[3] = first;
      fill_padded(slot[3], src + static_cast<std::size_t>(reflect(i + 2, h)) * w, w);
    }
    for (int k = 0; k < 4; ++k) job.p[k] = slot[k] + 1;
    job.dst = dst + 3 * static_cast<std::size_t>(i) * w;
    if (histograms) {
      const bool red_row = (i & 1) == red_row_parity;
      for (int c = 0; c < 2; ++c) {
        const std::uint8_t colour = layout[(i & 1) * 2 + c];
        const int which = colour == kRed ? 0 : colour == kBlue ? 3 : (red_row ? 1 : 2);
        job.hist[c] = histograms[which];
      }
    } else {
      job.hist[0] = job.hist[1] = nullptr;
    }
    const int dr = red_row_parity ^ (i & 1);
    const int dc = red_col_parity;  // for even j
    if (opt.adaptive)
      run_row<true>(job, dr, dc);
    else
      run_row<false>(job, dr, dc);
  }
}

void demosaicking_rgb32(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                        const ColourCorrection& c, std::int32_t (*histograms)[65536], std::uint16_t* const ring[4]) {
  demosaicking(dst, src, w, h, opt, histograms, ring);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint16_t* p = dst + 3 * k;
    int out[3];
    color_pixel(c, p[0], p[1], p[2], out);
    p[0] = static_cast<std::uint16_t>(out[2]);
    p[1] = static_cast<std::uint16_t>(out[1]);
    p[2] = static_cast<std::uint16_t>(out[0]);
  }
}

void shift_bits(std::uint16_t* dst, const std::uint16_t* src, std::size_t count, int shift) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = static_cast<std::uint16_t>(src[k] >> shift);
}

void widen_bytes(std::uint16_t* dst, const std::uint8_t* src, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = src[k];
}

}  // namespace wek::develop
