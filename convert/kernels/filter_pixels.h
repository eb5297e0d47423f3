// One pixel of the noise filter and of the two chroma filters, shared by the OpenCL program
// (this text follows display_math.h in it) and the CUDA module with its host runner. The CPU
// frame's steps, pixel by pixel. Written in what OpenCL C and C++ both accept.
#ifndef WEK_FILTER_PIXELS_H
#define WEK_FILTER_PIXELS_H

#ifndef __OPENCL_C_VERSION__
#include "display_math.h"
#endif

WEK_SHARED int wek_clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- noise filter: every 2 x 2 quad against its eight neighbouring quads ----

// Sample k (0 top left, 1 top right, 2 bottom left, 3 bottom right) of quad (qx, qy).
WEK_SHARED float wek_quad_sample(WEK_GLOBAL const WEK_U16* src, int w, int qx, int qy, int k) {
  return (float)src[(size_t)(2 * qy + (k >> 1)) * w + 2 * qx + (k & 1)];
}

// A sample of the quad at (x, y): its own quad's samples weigh 8, each neighbouring quad's 2
// (sides) or 1 (corners) times 2 within the expected noise, 1 up to twice it, 0 beyond. All
// sums are whole numbers below 2^24: exact in float, in any order. A last odd row or column
// keeps its samples.
WEK_SHARED void wek_denoise_pixel(WEK_GLOBAL WEK_U16* dst, WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y,
                                  float strength, float read_noise, float threshold_factor) {
  const int qw = w / 2, qh = h / 2;
  const int qx = x / 2, qy = y / 2;
  const size_t at = (size_t)y * w + x;
  if (qx >= qw || qy >= qh) {
    dst[at] = src[at];
    return;
  }
  float c[4];
  for (int k = 0; k < 4; ++k) c[k] = wek_quad_sample(src, w, qx, qy, k);
  const float floor_term = 4.0f * read_noise / strength;
  const float g = (WEK_SQRTF(c[0] / strength) + WEK_SQRTF(c[1] / strength) + WEK_SQRTF(c[2] / strength) +
                   WEK_SQRTF(c[3] / strength) + floor_term) *
                  threshold_factor;
  const int own = (y & 1) * 2 + (x & 1);
  float num = 8.0f * c[own];
  float den = 8.0f;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = qx + dx, ny = qy + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= qw || ny >= qh) continue;
      float j = 0.0f;
      for (int k = 0; k < 4; ++k) j += WEK_FABSF(wek_quad_sample(src, w, nx, ny, k) - c[k]);
      const float weight = ((j <= g ? 1.0f : 0.0f) + (j <= 2 * g ? 1.0f : 0.0f)) * (dx == 0 || dy == 0 ? 2.0f : 1.0f);
      num += weight * wek_quad_sample(src, w, nx, ny, own);
      den += weight;
    }
  dst[at] = (WEK_U16)(int)(num / den);
}

// ---- chroma filters on three channels per pixel, border pixels repeated ----

// Channel c of the pixel nearest (x, y) inside the image.
WEK_SHARED int wek_px3(WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y, int c) {
  return src[3 * ((size_t)wek_clamp_int(y, 0, h - 1) * w + wek_clamp_int(x, 0, w - 1)) + c];
}

WEK_SHARED WEK_U16 wek_clamp16(int v) { return (WEK_U16)wek_clamp_int(v, 0, 65535); }

// Differences of the outer channels to green, averaged over 3 x 3, put back around the
// pixel's green; green becomes the mean of the outer channels less those means. The two
// outer channels are treated alike, so either may be red.
WEK_SHARED void wek_lowpass_pixel(WEK_GLOBAL WEK_U16* dst, WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y) {
  int s1 = 0, s2 = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int g = wek_px3(src, w, h, x + dx, y + dy, 1);
      s1 += wek_px3(src, w, h, x + dx, y + dy, 0) - g;
      s2 += wek_px3(src, w, h, x + dx, y + dy, 2) - g;
    }
  s1 /= 9;
  s2 /= 9;
  const size_t at = 3 * ((size_t)y * w + x);
  const int c0 = src[at], c1 = src[at + 1], c2 = src[at + 2];
  dst[at] = wek_clamp16(c1 + s1);
  dst[at + 1] = wek_clamp16((c0 + c2 - s1 - s2) / 2);
  dst[at + 2] = wek_clamp16(c1 + s2);
}

// Chroma of a channel: half its distance from the pixel's mean, around 128.
WEK_SHARED int wek_chroma(WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y, int c) {
  const int t = (wek_px3(src, w, h, x, y, 0) + wek_px3(src, w, h, x, y, 1) + wek_px3(src, w, h, x, y, 2)) / 3;
  return (wek_px3(src, w, h, x, y, c) - t) / 2 + 128;
}

// Each channel: the pixel's mean plus twice the 3 x 3 mean of its chroma, less 256.
WEK_SHARED void wek_blur_pixel(WEK_GLOBAL WEK_U16* dst, WEK_GLOBAL const WEK_U16* src, int w, int h, int x, int y) {
  const size_t at = 3 * ((size_t)y * w + x);
  const int t = (src[at] + src[at + 1] + src[at + 2]) / 3;
  for (int c = 0; c < 3; ++c) {
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) s += wek_chroma(src, w, h, x + dx, y + dy, c);
    dst[at + c] = wek_clamp16(t + 2 * (s / 9) - 256);
  }
}

#endif
