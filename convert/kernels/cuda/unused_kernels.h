// Kernels of the module that no frame launches: colour to luma and chroma and back (16-bit
// pixels, blue, green, red; luma, blue and red chroma around 32768, full-range BT.601), and
// a test kernel that numbers its threads.
#pragma once

#include "thread_grid.h"

namespace wek_cuda {

WEK_PIXEL u16 round16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<u16>(static_cast<int>(v + 0.5f));
}

WEK_PIXEL void rgb2yuv(Thread t, u16* dst, const u16* src, int w, int h) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const u16* s = src + 3 * offset(x, y, w);
  const float b = s[0], g = s[1], r = s[2];
  const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
  u16* d = dst + 3 * offset(x, y, w);
  d[0] = round16(luma);
  d[1] = round16(32768.0f + 0.564f * (b - luma));
  d[2] = round16(32768.0f + 0.713f * (r - luma));
}

WEK_PIXEL void yuv2rgb(Thread t, u16* dst, const u16* src, int w, int h) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const u16* s = src + 3 * offset(x, y, w);
  const float luma = s[0], cb = s[1] - 32768.0f, cr = s[2] - 32768.0f;
  u16* d = dst + 3 * offset(x, y, w);
  d[0] = round16(luma + 1.772f * cb);
  d[1] = round16(luma - 0.344136f * cb - 0.714136f * cr);
  d[2] = round16(luma + 1.402f * cr);
}

WEK_PIXEL void test(Thread t, int* dst, int n) {
  int x, y;
  if (pixel_of(t, n, 1, x, y)) dst[x] = x;
}

}  // namespace wek_cuda
