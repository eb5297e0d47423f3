// The directional demosaic (demosaic_pixel.h, shared with the OpenCL program) on the launch
// shape of the frame, out blue, green, red, with the raw histograms.
#pragma once

#include "../demosaic_pixel.h"
#include "bayer.h"

namespace wek_cuda {

constexpr int kDirectionalTileW = 16;
constexpr int kDirectionalTileH = 28;

template <class Count>
WEK_PIXEL void directional_tile(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive,
                                float gain, const RawHistograms* hist) {
  for_tile<kDirectionalTileW, kDirectionalTileH>(t, w, h, [&](int x, int y) {
    u16 rgb[3];
    wek_directional_pixel(src, w, h, x, y, code, strong, adaptive, gain, rgb);
    u16* d = dst + 3 * offset(x, y, w);
    d[0] = rgb[2];
    d[1] = rgb[1];
    d[2] = rgb[0];
    count_raw<Count>(hist, code, x, y, src[offset(x, y, w)]);
  });
}

// The first float is reserved (0.0); the second is the edge gain (0.4).
WEK_PIXEL void wekvegosmooth(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive,
                             float /*reserved*/, float gain) {
  directional_tile<PlainCount>(t, dst, src, w, h, code, strong, adaptive, gain, nullptr);
}

template <class Count>
WEK_PIXEL void wekvegosmooth_hist(Thread t, u16* dst, const u16* src, int w, int h, int code, int strong,
                                  int adaptive, float reserved, float gain, int* h1, int* h2, int* h3, int* h4,
                                  u8 leave_out) {
  (void)reserved;
  const RawHistograms hist{{h1, h2, h3, h4}, leave_out};
  directional_tile<Count>(t, dst, src, w, h, code, strong, adaptive, gain, &hist);
}

}  // namespace wek_cuda
