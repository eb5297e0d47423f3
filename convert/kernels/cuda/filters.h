// The filters: the edge-preserving noise filter on raw Bayer quads, and the two chroma
// filters on colour images (3 x 3 means of colour differences, border pixels repeated), one
// pixel at a time as filter_pixels.h (shared with the OpenCL program) computes it, on the
// launch shapes of the frame.
#pragma once

#include "../filter_pixels.h"
#include "thread_grid.h"

namespace wek_cuda {

// ---- noise filter: every 2 x 2 quad against its eight neighbouring quads ----

constexpr int kNoiseTileW = 12;
constexpr int kNoiseTileH = 28;

WEK_PIXEL void denoise_filter(Thread t, u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                              float threshold_factor) {
  for_tile<kNoiseTileW, kNoiseTileH>(t, w, h, [&](int x, int y) {
    wek_denoise_pixel(dst, src, w, h, x, y, strength, read_noise, threshold_factor);
  });
}

// The same filter launched one thread per pixel on 16 x 16 tiles.
WEK_PIXEL void denoise_filter_bw(Thread t, u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                                 float threshold_factor) {
  int x, y;
  if (pixel_of(t, w, h, x, y)) wek_denoise_pixel(dst, src, w, h, x, y, strength, read_noise, threshold_factor);
}

// ---- chroma filters ----

constexpr int kChromaTileW = 16;
constexpr int kChromaTileH = 30;

WEK_PIXEL void color_lowpass_filter3x3(Thread t, u16* dst, const u16* src, int w, int h) {
  for_tile<kChromaTileW, kChromaTileH>(t, w, h, [&](int x, int y) { wek_lowpass_pixel(dst, src, w, h, x, y); });
}

WEK_PIXEL void blurr_cr_cb(Thread t, u16* dst, const u16* src, int w, int h) {
  for_tile<kChromaTileW, kChromaTileH>(t, w, h, [&](int x, int y) { wek_blur_pixel(dst, src, w, h, x, y); });
}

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
