// Edge-preserving noise filter on raw Bayer images. It works on whole 2 x 2 quads, so each
// sample is only ever averaged with samples of its own colour: every quad is compared with
// its eight neighbouring quads, and a neighbour that differs by more than the expected
// noise (shot noise from the sample levels plus a read-noise floor) takes little or no part.
// A step edge therefore stays sharp while flat areas are smoothed.
//
// The quads of three quad rows are kept per position (four sample arrays each), so every
// step is a loop over plain arrays.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour_loops.h"
#include "colour_steps.h"
#include "demosaic_row.h"

namespace wek::develop {
namespace {

struct QuadRow {
  float* s[4];  // the four samples of each quad of the row, as floats (exact below 2^24)
};

void load_quad_row(const std::uint16_t* src, std::size_t sw, int qi, int qw, QuadRow& q) {
  const std::uint16_t* top = src + sw * (2 * static_cast<std::size_t>(qi));
  const std::uint16_t* bottom = top + sw;
  for (int qj = 0; qj < qw; ++qj) {
    q.s[0][qj] = top[2 * qj];
    q.s[1][qj] = top[2 * qj + 1];
    q.s[2][qj] = bottom[2 * qj];
    q.s[3][qj] = bottom[2 * qj + 1];
  }
}

void add_neighbours(const QuadRow& c, const QuadRow& n, int dj, int multiplier, const float* g, float* const num[4],
                    float* den, int begin, int end) {
  auto* const step = vector_rows_enabled() ? add_neighbours_avx2 : add_neighbours_loop;
  step(c.s[0], c.s[1], c.s[2], c.s[3], n.s[0] + dj, n.s[1] + dj, n.s[2] + dj, n.s[3] + dj, g, num[0], num[1], num[2],
       num[3], den, static_cast<float>(multiplier), begin, end);
}

}  // namespace

void denoise_filter(std::uint16_t* dst, const std::uint16_t* src, int w, int h, int /*pattern*/, float strength,
                    float read_noise, float threshold_factor) {
  const int qh = h / 2, qw = w / 2;
  const std::size_t sw = static_cast<std::size_t>(w);
  // Whole quads only: a last odd row or column keeps its samples.
  if (h % 2) std::memcpy(dst + sw * (h - 1), src + sw * (h - 1), sw * sizeof *dst);
  if (w % 2)
    for (int y = 0; y < h; ++y) dst[sw * y + w - 1] = src[sw * y + w - 1];
  if (qh == 0 || qw == 0) return;

  // Three quad rows (previous, current, next), the threshold and the five sums per quad.
  // All values are whole numbers below 2^24 until the final division, so float sums are
  // exact and the quotient truncates to the integer quotient (the sums are below 2^22 and
  // the divisor at most 32).
  const std::size_t n = static_cast<std::size_t>(qw);
  std::vector<float> store(n * (3 * 4 + 1 + 5));
  QuadRow rows[3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) rows[r].s[k] = store.data() + n * (4 * r + k);
  float* g = store.data() + n * 12;
  float* num[4] = {g + n, g + 2 * n, g + 3 * n, g + 4 * n};
  float* den = g + 5 * n;

  const float floor_term = 4.0f * read_noise / strength;
  load_quad_row(src, sw, 0, qw, rows[1]);
  if (qh > 1) load_quad_row(src, sw, 1, qw, rows[2]);
  for (int qi = 0; qi < qh; ++qi) {
    if (qi > 0) {  // move down one quad row
      std::swap(rows[0], rows[1]);
      std::swap(rows[1], rows[2]);
      if (qi + 1 < qh) load_quad_row(src, sw, qi + 1, qw, rows[2]);
    }
    const QuadRow& c = rows[1];
    auto* const start = vector_rows_enabled() ? quad_row_start_avx2 : quad_row_start_loop;
    start(c.s[0], c.s[1], c.s[2], c.s[3], g, num[0], num[1], num[2], num[3], den, qw, strength, floor_term,
          threshold_factor);
    // Side neighbours count twice, diagonal ones once; quads outside the image not at all.
    for (int di = -1; di <= 1; ++di) {
      if (qi + di < 0 || qi + di >= qh) continue;
      const QuadRow& nr = rows[1 + di];
      if (di != 0) add_neighbours(c, nr, 0, 2, g, num, den, 0, qw);
      add_neighbours(c, nr, -1, di == 0 ? 2 : 1, g, num, den, 1, qw);
      add_neighbours(c, nr, 1, di == 0 ? 2 : 1, g, num, den, 0, qw - 1);
    }
    std::uint16_t* top = dst + sw * (2 * static_cast<std::size_t>(qi));
    std::uint16_t* bottom = top + sw;
    for (int qj = 0; qj < qw; ++qj) {
      top[2 * qj] = static_cast<std::uint16_t>(static_cast<int>(num[0][qj] / den[qj]));
      top[2 * qj + 1] = static_cast<std::uint16_t>(static_cast<int>(num[1][qj] / den[qj]));
      bottom[2 * qj] = static_cast<std::uint16_t>(static_cast<int>(num[2][qj] / den[qj]));
      bottom[2 * qj + 1] = static_cast<std::uint16_t>(static_cast<int>(num[3][qj] / den[qj]));
    }
  }
}

}  // namespace wek::develop
