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
  int red_row;            // 0: red in row i of the quads, 1: in row i + 1
  float weight;           // 1.7 strong, else 0.8
  float edge_gain;
  std::int32_t* hist[2];  // histogram of raw (i, j) for even and odd j; null: no counting
  // Per-row sums, index -1 .. w + 1 (stored one further on): red and blue interpolated
  // down each column (3 x near row + far row), and the sharpening term of each pixel.
  std::int32_t* red_v;
  std::int32_t* blue_v;
  std::int32_t* sharp;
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

// Column sums of one row, all loops over plain arrays.
void row_sums(const RowJob& job) {
  const std::uint16_t* const* p = job.p;
  const int dr = job.red_row;
  // Red rows: the quad's red row and the next red row away from the centre; blue likewise.
  const std::uint16_t* red_near = p[1 + dr];
  const std::uint16_t* red_far = dr == 0 ? p[3] : p[0];
  const std::uint16_t* blue_near = p[2 - dr];
  const std::uint16_t* blue_far = dr == 1 ? p[3] : p[0];
  const int n = job.w + 3;
  std::int32_t* rv = job.red_v;
  std::int32_t* bv = job.blue_v;
  for (int k = 0; k < n; ++k) {
    rv[k] = 3 * red_near[k - 1] + red_far[k - 1];
    bv[k] = 3 * blue_near[k - 1] + blue_far[k - 1];
  }
  // Sharpening kernel rows (-5 -23 -23 -5), (-23 51 51 -23) twice, (-5 -23 -23 -5), from
  // column sums of the outer (i - 1, i + 2) and inner (i, i + 1) rows.
  std::int32_t* x = job.sharp;
  const std::uint16_t *a = p[0] - 1, *b = p[1] - 1, *c = p[2] - 1, *d = p[3] - 1;  // from column -1
  const int w = job.w;
  for (int j = 0; j < w; ++j) {
    const std::int32_t o0 = a[j] + d[j], o1 = a[j + 1] + d[j + 1], o2 = a[j + 2] + d[j + 2], o3 = a[j + 3] + d[j + 3];
    const std::int32_t i0 = b[j] + c[j], i1 = b[j + 1] + c[j + 1], i2 = b[j + 2] + c[j + 2], i3 = b[j + 3] + c[j + 3];
    x[j] = -5 * (o0 + o3) - 23 * (i0 + i3 + o1 + o2) + 51 * (i1 + i2);
  }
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
    const float l = kAdaptive ? edge_factor(job.p, j, job.edge_gain) : 1.0f;
    delta = job.weight * l * x;
  }
  std::uint16_t* d = job.dst + 3 * static_cast<std::size_t>(j);
  d[0] = limit16(static_cast<float>(red) + delta);
  d[1] = limit16(static_cast<float>(green) + delta);
  d[2] = limit16(static_cast<float>(blue) + delta);
}

// A row alternates between two quad layouts: red in column j + DC for even j, j + 1 - DC for odd.
template <int DC, bool kAdaptive>
void demosaic_row(const RowJob& job) {
  row_sums(job);
  const int w = job.w;
  int j = 0;
  for (; j + 1 < w; j += 2) {
    quad_pixel<DC, kAdaptive>(job, j);
    quad_pixel<1 - DC, kAdaptive>(job, j + 1);
  }
  if (j < w) quad_pixel<DC, kAdaptive>(job, j);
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
void run_row(const RowJob& job, int dc) {
  if (dc == 0)
    demosaic_row<0, kAdaptive>(job);
  else
    demosaic_row<1, kAdaptive>(job);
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

  std::vector<std::int32_t> sums(3 * (static_cast<std::size_t>(w) + 3));
  RowJob job{};
  job.w = w;
  job.red_v = sums.data();
  job.blue_v = job.red_v + w + 3;
  job.sharp = job.blue_v + w + 3;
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
    job.red_row = red_row_parity ^ (i & 1);
    const int dc = red_col_parity;  // for even j
    if (opt.adaptive)
      run_row<true>(job, dc);
    else
      run_row<false>(job, dc);
  }
}

void demosaicking_rgb32(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                        const ColourCorrection& c, std::int32_t (*histograms)[65536], std::uint16_t* const ring[4],
                        int* scratch) {
  demosaicking(dst, src, w, h, opt, histograms, ring);
  for (int i = 0; i < h; ++i) {
    std::uint16_t* row = dst + 3 * static_cast<std::size_t>(w) * i;
    color_row(c, row, w, scratch);
    for (int j = 0; j < w; ++j) {
      row[3 * j] = static_cast<std::uint16_t>(scratch[3 * j + 2]);
      row[3 * j + 1] = static_cast<std::uint16_t>(scratch[3 * j + 1]);
      row[3 * j + 2] = static_cast<std::uint16_t>(scratch[3 * j]);
    }
  }
}

void shift_bits(std::uint16_t* dst, const std::uint16_t* src, std::size_t count, int shift) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = static_cast<std::uint16_t>(src[k] >> shift);
}

void widen_bytes(std::uint16_t* dst, const std::uint8_t* src, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) dst[k] = src[k];
}

}  // namespace wek::develop
