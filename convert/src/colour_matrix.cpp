// Per-pixel colour correction (dark offset, white levels, colour matrix, white balance,
// saturation, tone curve), the colour matrix of the white-balance measurement, and the
// search for the white of a region.
#include <algorithm>
#include <cmath>

#include "colour_pixel.h"
#include "colour_science.h"
#include "colour_loops.h"
#include "colour_steps.h"
#include "demosaic_row.h"

namespace wek::develop {

void color_pixel(const ColourCorrection& c, int red, int green, int blue, int out[3]) {
  // With 16-bit channels the brightness goes through the display curve.
  wek_colour_pixel(c, c.tone && !c.tone_identity, red, green, blue, out);
}

void color_planes(const ColourCorrection& c, const float* r, const float* g, const float* b, int n, int* out_r,
                  int* out_g, int* out_b) {
  if (vector_rows_enabled())
    color_planes_avx2(c, r, g, b, n, out_r, out_g, out_b);
  else
    color_planes_loop(c, r, g, b, n, out_r, out_g, out_b);
}

void color_row(const ColourCorrection& c, const std::uint16_t* src, int w, int* out) {
  if (c.tone && !c.tone_identity) {
    for (int j = 0; j < w; ++j) color_pixel(c, src[3 * j], src[3 * j + 1], src[3 * j + 2], out + 3 * j);
    return;
  }
  // Blocks of pixels laid out per channel.
  constexpr int kBlock = 64;
  alignas(64) float r[kBlock], g[kBlock], b[kBlock];
  alignas(64) int o0[kBlock], o1[kBlock], o2[kBlock];
  for (int base = 0; base < w; base += kBlock) {
    const int n = std::min(kBlock, w - base);
    const std::uint16_t* p = src + 3 * static_cast<std::size_t>(base);
    for (int k = 0; k < n; ++k) {
      r[k] = static_cast<float>(p[3 * k]);
      g[k] = static_cast<float>(p[3 * k + 1]);
      b[k] = static_cast<float>(p[3 * k + 2]);
    }
    color_planes(c, r, g, b, n, o0, o1, o2);
    int* o = out + 3 * static_cast<std::size_t>(base);
    for (int k = 0; k < n; ++k) {
      o[3 * k] = o0[k];
      o[3 * k + 1] = o1[k];
      o[3 * k + 2] = o2[k];
    }
  }
}

namespace {

// Colour results to 16-bit pixels: blue, green, red (red first when asked), mirrored when
// asked, each moved left by `shift`. `src` (j, c) is channel c of pixel j.
template <class Source>
void store_row16(std::uint16_t* dst, Source src, int w, bool mirror, bool red_first, int shift) {
  const int first = red_first ? 0 : 2, last = 2 - first;
  for (int j = 0; j < w; ++j) {
    std::uint16_t* d = dst + 3 * static_cast<std::size_t>(mirror ? w - 1 - j : j);
    d[0] = static_cast<std::uint16_t>(src(j, first) << shift);
    d[1] = static_cast<std::uint16_t>(src(j, 1) << shift);
    d[2] = static_cast<std::uint16_t>(src(j, last) << shift);
  }
}

}  // namespace

void set_offset_and_gain_row(std::uint16_t* dst, const std::uint16_t* src, int w, const ColourCorrection& c,
                             bool mirror, bool red_first, int shift, int* scratch) {
  color_row(c, src, w, scratch);
  store_row16(dst, [scratch](int j, int ch) { return scratch[3 * static_cast<std::size_t>(j) + ch]; }, w, mirror,
              red_first, shift);
}

void set_offset_and_gain_planes(std::uint16_t* dst, const float* const values[3], int w, const ColourCorrection& c,
                                bool mirror, bool red_first, int shift, int* const results[3]) {
  color_planes(c, values[0], values[1], values[2], w, results[0], results[1], results[2]);
  store_row16(dst, [results](int j, int ch) { return results[ch][j]; }, w, mirror, red_first, shift);
}

void set_offset_and_gain(std::uint16_t* dst, const std::uint16_t* src, int w, int h, int pad,
                         const ColourCorrection& c, bool mirror, bool flip, bool red_first, int shift, int* scratch) {
  const std::size_t stride = 3 * static_cast<std::size_t>(w) + static_cast<std::size_t>(pad);
  for (int i = 0; i < h; ++i)
    set_offset_and_gain_row(dst + stride * static_cast<std::size_t>(flip ? h - 1 - i : i),
                            src + 3 * static_cast<std::size_t>(w) * i, w, c, mirror, red_first, shift, scratch);
}

void apply_color_matrix(std::uint16_t* dst, const std::uint16_t* src, std::size_t pixels, const float m[9], int dark,
                        int max_value) {
  const float M = static_cast<float>(max_value), d = static_cast<float>(dark);
  for (std::size_t k = 0; k < pixels; ++k) {
    const std::uint16_t* s = src + 3 * k;
    const float v[3] = {clamp_level(s[0] - d, M), clamp_level(s[1] - d, M), clamp_level(s[2] - d, M)};
    for (int ch = 0; ch < 3; ++ch) {
      const float x = m[3 * ch] * v[0] + m[3 * ch + 1] * v[1] + m[3 * ch + 2] * v[2];
      // The offset goes back on; a sample cannot hold more than 65535.
      const float y = clamp_level(x, M) + d;
      dst[3 * k + ch] = static_cast<std::uint16_t>(wek_limit_level(y, 65535.0f));
    }
  }
}

WhiteAverages find_white(const std::uint16_t* img, int w, int x0, int y0, int x1, int y1, int max_value) {
  const std::int64_t area = static_cast<std::int64_t>(x1 - x0) * (y1 - y0);
  const std::int64_t target = area >= 100000 ? 1000 : std::max<std::int64_t>(100, area / 100);
  const int saturated = max_value * 98 / 100;
  auto pixel = [&](int x, int y) { return img + 3 * (static_cast<std::size_t>(y) * w + x); };

  // The brightest pixel that is not saturated in any channel; the first nine rows of the
  // region do not take part in this search.
  std::int64_t u = 0;
  for (int y = y0 + 9; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint16_t* p = pixel(x, y);
      if (p[0] < saturated && p[1] < saturated && p[2] < saturated) u = std::max<std::int64_t>(u, p[0] + p[1] + p[2]);
    }
  if (u == 0) return {0, 0, 0};

  // Widen the brightness window downward until enough pixels are found.
  const double upper = 0.98 * static_cast<double>(u);
  double lower = 0.9 * static_cast<double>(u);
  std::int64_t count = 0;
  double sum[3] = {0, 0, 0};
  do {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint16_t* p = pixel(x, y);
        const double s = static_cast<double>(p[0]) + p[1] + p[2];
        if (lower < s && s < upper) {
          ++count;
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
    lower *= 0.9;
  } while (lower >= 0.45 * static_cast<double>(u) && count < target);
  const double n = count == 0 ? 1.0 : static_cast<double>(count);
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

}  // namespace wek::develop
