// Edge-preserving noise filter on raw Bayer images. It works on whole 2 x 2 quads, so each
// sample is only ever averaged with samples of its own colour: every quad is compared with
// its eight neighbouring quads, and a neighbour that differs by more than the expected
// noise (shot noise from the sample levels plus a read-noise floor) takes little or no part.
// A step edge therefore stays sharp while flat areas are smoothed.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour_steps.h"

namespace wek::develop {

void denoise_filter(std::uint16_t* dst, const std::uint16_t* src, int w, int h, int /*pattern*/, float strength,
                    float read_noise, float threshold_factor) {
  const int qh = h / 2, qw = w / 2;
  const std::size_t sw = static_cast<std::size_t>(w);
  // Whole quads only: a last odd row or column keeps its samples.
  if (h % 2) std::memcpy(dst + sw * (h - 1), src + sw * (h - 1), sw * sizeof *dst);
  if (w % 2)
    for (int y = 0; y < h; ++y) dst[sw * y + w - 1] = src[sw * y + w - 1];

  const float floor_term = 4.0f * read_noise / strength;
  auto quad = [&](int qi, int qj, std::int32_t s[4]) {
    const std::uint16_t* p = src + sw * (2 * static_cast<std::size_t>(qi)) + 2 * static_cast<std::size_t>(qj);
    s[0] = p[0];
    s[1] = p[1];
    s[2] = p[sw];
    s[3] = p[sw + 1];
  };
  static const int kOffsets[8][3] = {// row, column, weight multiplier (sides count twice)
                                     {-1, -1, 1}, {-1, 0, 2}, {-1, 1, 1}, {0, -1, 2},
                                     {0, 1, 2},   {1, -1, 1}, {1, 0, 2},  {1, 1, 1}};
  for (int qi = 0; qi < qh; ++qi)
    for (int qj = 0; qj < qw; ++qj) {
      std::int32_t s[4];
      quad(qi, qj, s);
      float g = floor_term;
      for (int k = 0; k < 4; ++k) g += std::sqrt(static_cast<float>(s[k]) / strength);
      g *= threshold_factor;
      const float g2 = 2 * g;
      // At most 8 + 4 x 4 + 4 x 2 = 32 times a 16-bit sample: 32-bit sums suffice.
      std::int32_t num[4] = {8 * s[0], 8 * s[1], 8 * s[2], 8 * s[3]};
      std::int32_t den = 8;
      for (const auto& o : kOffsets) {
        const int ni = qi + o[0], nj = qj + o[1];
        if (ni < 0 || nj < 0 || ni >= qh || nj >= qw) continue;
        std::int32_t n[4];
        quad(ni, nj, n);
        const std::int32_t j = std::abs(n[0] - s[0]) + std::abs(n[1] - s[1]) + std::abs(n[2] - s[2]) +
                               std::abs(n[3] - s[3]);
        const float jf = static_cast<float>(j);
        // 2 within the noise, 1 up to twice it, 0 beyond; counted without branches, the
        // outcome being as random as the noise.
        const int weight = (static_cast<int>(jf <= g) + static_cast<int>(jf <= g2)) * o[2];
        for (int k = 0; k < 4; ++k) num[k] += weight * n[k];
        den += weight;
      }
      std::uint16_t* d = dst + sw * (2 * static_cast<std::size_t>(qi)) + 2 * static_cast<std::size_t>(qj);
      d[0] = static_cast<std::uint16_t>(num[0] / den);
      d[1] = static_cast<std::uint16_t>(num[1] / den);
      d[sw] = static_cast<std::uint16_t>(num[2] / den);
      d[sw + 1] = static_cast<std::uint16_t>(num[3] / den);
    }
}

}  // namespace wek::develop
