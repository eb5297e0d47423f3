// The filters: the edge-preserving noise filter on raw Bayer quads, and the two chroma
// filters on colour images (3 x 3 means of colour differences, border pixels repeated).
// The CPU frame's steps, pixel by pixel.
#pragma once

#include <math.h>

#include "thread_grid.h"

namespace wek_cuda {

// ---- noise filter: every 2 x 2 quad against its eight neighbouring quads ----

constexpr int kNoiseTileW = 12;
constexpr int kNoiseTileH = 28;

struct Quad {
  float s[4];
};

WEK_PIXEL Quad load_quad(const u16* src, int w, int qx, int qy) {
  const u16* top = src + offset(2 * qx, 2 * qy, w);
  return {{static_cast<float>(top[0]), static_cast<float>(top[1]), static_cast<float>(top[w]),
           static_cast<float>(top[w + 1])}};
}

// A sample of the quad at (x, y): its own quad's samples weighted 8, each neighbouring quad's
// 2 (sides) or 1 (corners) times 2 within the expected noise, 1 up to twice it, 0 beyond.
// All sums are whole numbers below 2^24: exact in float, in any order. A last odd row or
// column keeps its samples.
WEK_PIXEL void denoise_pixel(u16* dst, const u16* src, int w, int h, int x, int y, float strength, float read_noise,
                             float threshold_factor) {
  const int qw = w / 2, qh = h / 2;
  const int qx = x / 2, qy = y / 2;
  const unsigned long long at = offset(x, y, w);
  if (qx >= qw || qy >= qh) {
    dst[at] = src[at];
    return;
  }
  const Quad c = load_quad(src, w, qx, qy);
  const float floor_term = 4.0f * read_noise / strength;
  const float g = (sqrtf(c.s[0] / strength) + sqrtf(c.s[1] / strength) + sqrtf(c.s[2] / strength) +
                   sqrtf(c.s[3] / strength) + floor_term) *
                  threshold_factor;
  const int k = (y & 1) * 2 + (x & 1);
  float num = 8.0f * c.s[k];
  float den = 8.0f;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = qx + dx, ny = qy + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= qw || ny >= qh) continue;
      const Quad n = load_quad(src, w, nx, ny);
      const float j = fabsf(n.s[0] - c.s[0]) + fabsf(n.s[1] - c.s[1]) + fabsf(n.s[2] - c.s[2]) +
                      fabsf(n.s[3] - c.s[3]);
      const float weight = ((j <= g ? 1.0f : 0.0f) + (j <= 2 * g ? 1.0f : 0.0f)) * (dx == 0 || dy == 0 ? 2.0f : 1.0f);
      num += weight * n.s[k];
      den += weight;
    }
  dst[at] = static_cast<u16>(static_cast<int>(num / den));
}

WEK_PIXEL void denoise_filter(Thread t, u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                              float threshold_factor) {
  for_tile<kNoiseTileW, kNoiseTileH>(t, w, h, [&](int x, int y) {
    denoise_pixel(dst, src, w, h, x, y, strength, read_noise, threshold_factor);
  });
}

// The same filter launched one thread per pixel on 16 x 16 tiles.
WEK_PIXEL void denoise_filter_bw(Thread t, u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                                 float threshold_factor) {
  int x, y;
  if (pixel_of(t, w, h, x, y)) denoise_pixel(dst, src, w, h, x, y, strength, read_noise, threshold_factor);
}

// ---- chroma filters ----

constexpr int kChromaTileW = 16;
constexpr int kChromaTileH = 30;

WEK_PIXEL u16 clamp16(int v) { return static_cast<u16>(clamp_int(v, 0, 65535)); }

struct ColourImage {
  const u16* s;
  int w, h;
  // Channel c of the pixel nearest (x, y) inside the image.
  WEK_PIXEL int at(int x, int y, int c) const {
    return s[3 * offset(clamp_int(x, 0, w - 1), clamp_int(y, 0, h - 1), w) + c];
  }
};

// Colour differences of the outer channels to green, averaged over 3 x 3, put back around
// the pixel's green; green keeps the pixel's mean of the outer channels less the means.
WEK_PIXEL void lowpass_pixel(u16* dst, const ColourImage& img, int x, int y) {
  int s1 = 0, s2 = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int g = img.at(x + dx, y + dy, 1);
      s1 += img.at(x + dx, y + dy, 0) - g;
      s2 += img.at(x + dx, y + dy, 2) - g;
    }
  s1 /= 9;
  s2 /= 9;
  const unsigned long long at = 3 * offset(x, y, img.w);
  const int c0 = img.s[at], c1 = img.s[at + 1], c2 = img.s[at + 2];
  dst[at] = clamp16(c1 + s1);
  dst[at + 1] = clamp16((c0 + c2 - s1 - s2) / 2);
  dst[at + 2] = clamp16(c1 + s2);
}

WEK_PIXEL void color_lowpass_filter3x3(Thread t, u16* dst, const u16* src, int w, int h) {
  const ColourImage img{src, w, h};
  for_tile<kChromaTileW, kChromaTileH>(t, w, h, [&](int x, int y) { lowpass_pixel(dst, img, x, y); });
}

// Chroma of a channel: half its distance from the pixel's mean, around 128.
WEK_PIXEL int chroma(const ColourImage& img, int x, int y, int c) {
  const int t = (img.at(x, y, 0) + img.at(x, y, 1) + img.at(x, y, 2)) / 3;
  return (img.at(x, y, c) - t) / 2 + 128;
}

WEK_PIXEL void blur_pixel(u16* dst, const ColourImage& img, int x, int y) {
  const unsigned long long at = 3 * offset(x, y, img.w);
  const int t = (img.s[at] + img.s[at + 1] + img.s[at + 2]) / 3;
  for (int c = 0; c < 3; ++c) {
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) s += chroma(img, x + dx, y + dy, c);
    dst[at + c] = clamp16(t + 2 * (s / 9) - 256);
  }
}

WEK_PIXEL void blurr_cr_cb(Thread t, u16* dst, const u16* src, int w, int h) {
  const ColourImage img{src, w, h};
  for_tile<kChromaTileW, kChromaTileH>(t, w, h, [&](int x, int y) { blur_pixel(dst, img, x, y); });
}

}  // namespace wek_cuda

namespace wek_cuda {

// The 3 x 3 mean of a 16-bit grey image, border pixels repeated. In the module, not used by
// the frames.
WEK_PIXEL void grey_lowpass_filter3x3(Thread t, u16* dst, const u16* src, int w, int h) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  int sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += src[offset(clamp_int(x + dx, 0, w - 1), clamp_int(y + dy, 0, h - 1), w)];
  dst[offset(x, y, w)] = static_cast<u16>(sum / 9);
}

}  // namespace wek_cuda
