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
};

// The pixels 0 .. n - 1 of the row with AVX2, n the largest multiple of 8 up to w; returns n.
// The same arithmetic in the same order as the plain loop: identical results.
int demosaic_pixels_avx2(const RowJob& job);

// Whether the vector versions of the row loops run: the processor has AVX2 and the plain
// versions were not asked for. Decided once; force_plain_rows switches at any time (tests
// compare both on the same images).
bool vector_rows_enabled();
void force_plain_rows(bool plain);

}  // namespace wek::develop
