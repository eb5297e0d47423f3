// One row of the demosaicking, shared by the plain and the vector versions of its pixel loop.
#pragma once

#include <cstdint>

namespace wek::develop {

struct RowJob {
  const std::uint16_t* p[4];  // raw rows i - 1 .. i + 2, each padded: index -1 .. w + 1 valid
  std::uint16_t* dst;         // output row, red, green, blue per pixel
  int w;
  int red_row;            // 0: red in row i of the quads, 1: in row i + 1
  int red_col;            // red in column j + red_col of the quads of even j
  float weight;           // 1.7 strong, else 0.8
  float edge_gain;
  std::int32_t* hist[2];  // histogram of raw (i, j) for even and odd j; null: no counting
  // Per-row sums, index -1 .. w + 1 (stored one further on): red and blue interpolated
  // down each column (3 x near row + far row), and the sharpening term of each pixel.
  std::int32_t* red_v;
  std::int32_t* blue_v;
  std::int32_t* sharp;
  // Edge factor of each pixel (edge-adaptive sharpening only, else null).
  float* edge;
  // Not null: the row goes out as three planes of w floats (red, green, blue, each the
  // value of the 16-bit sample) instead of into `dst`.
  float* plane[3];
};

// Column sums of one row, all loops over plain arrays. Whole numbers only: every build of it
// gives the same sums. Static: each file that includes it keeps its own copy, built for that
// file's processor.
static inline void row_sums(const RowJob& job) {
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

// row_sums with AVX2.
void demosaic_sums_avx2(const RowJob& job);

// The pixels 0 .. n - 1 of the row with AVX2, n the largest multiple of 8 up to w, into `dst`
// or the planes; returns n.
// The same arithmetic in the same order as the plain loop: identical results.
int demosaic_pixels_avx2(const RowJob& job);

// Whether the vector versions of the row loops run: the processor has AVX2 and the plain
// versions were not asked for. Decided once; force_plain_rows switches at any time (tests
// compare both on the same images).
bool vector_rows_enabled();
void force_plain_rows(bool plain);

}  // namespace wek::develop
