// The denoiser's copies between 8- or 16-bit images and its float images of four floats per
// pixel (rows of w pixels; the fourth float 0), one thread per pixel. Image rows are `pitch`
// bytes apart. Back from floats each value is limited to the sample's range and truncated
// toward zero.
#pragma once

#include <type_traits>

#include "thread_grid.h"

namespace wek_cuda {

WEK_PIXEL int limit_sample(float v, int top) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(top)) return top;
  return static_cast<int>(v);
}

WEK_PIXEL float* float_pixel(float* dst, int x, int y, int w) { return dst + 4 * offset(x, y, w); }
WEK_PIXEL const float* float_pixel(const float* src, int x, int y, int w) { return src + 4 * offset(x, y, w); }

template <class T>
WEK_PIXEL T* image_row(T* base, int y, int pitch) {
  using Byte = typename std::conditional<std::is_const<T>::value, const u8, u8>::type;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<long long>(y) * pitch);
}

// One byte per pixel: the byte / 255 in each of the first three floats; back, the first float
// times 255.
WEK_PIXEL void copy_1_byte_to_floatbuf(Thread t, float* dst, const u8* src, int w, int h, int src_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  float* d = float_pixel(dst, x, y, w);
  d[0] = d[1] = d[2] = static_cast<float>(image_row(src, y, src_pitch)[x]) / 255.0f;
  d[3] = 0.0f;
}

WEK_PIXEL void copy_1_byte_from_floatbuf(Thread t, u8* dst, const float* src, int w, int h, int dst_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  image_row(dst, y, dst_pitch)[x] = static_cast<u8>(limit_sample(float_pixel(src, x, y, w)[0] * 255.0f, 255));
}

// Pixels of 3 or 4 bytes: each of the first three bytes times 1/128 in the float of the same
// place; back, each float times 128. The fourth byte of a 4-byte pixel is not touched: it
// keeps the configured value.
WEK_PIXEL void copy_3_byte_to_floatbuf(Thread t, float* dst, const u8* src, int w, int h, int pixel_bytes,
                                       int src_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const u8* s = image_row(src, y, src_pitch) + static_cast<long long>(x) * pixel_bytes;
  float* d = float_pixel(dst, x, y, w);
  for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(s[c]) * (1.0f / 128.0f);
  d[3] = 0.0f;
}

WEK_PIXEL void copy_3_byte_from_floatbuf(Thread t, u8* dst, const float* src, int w, int h, int pixel_bytes,
                                         int dst_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  u8* d = image_row(dst, y, dst_pitch) + static_cast<long long>(x) * pixel_bytes;
  const float* s = float_pixel(src, x, y, w);
  for (int c = 0; c < 3; ++c) d[c] = static_cast<u8>(limit_sample(s[c] * 128.0f, 255));
}

// 16-bit samples, 1 or 3 per pixel: one sample / 65535 in each of the first three floats
// (back from the first float), or each of three in the float of the same place (and back).
WEK_PIXEL void copy_1_word_to_floatbuf(Thread t, float* dst, const u16* src, int w, int h, int samples_per_pixel,
                                       int src_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const bool three = samples_per_pixel == 3;
  const u16* s = image_row(src, y, src_pitch) + static_cast<long long>(x) * (three ? 3 : 1);
  float* d = float_pixel(dst, x, y, w);
  for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(s[three ? c : 0]) / 65535.0f;
  d[3] = 0.0f;
}

WEK_PIXEL void copy_1_word_from_floatbuf(Thread t, u16* dst, const float* src, int w, int h, int samples_per_pixel,
                                         int dst_pitch) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const bool three = samples_per_pixel == 3;
  u16* d = image_row(dst, y, dst_pitch) + static_cast<long long>(x) * (three ? 3 : 1);
  const float* s = float_pixel(src, x, y, w);
  for (int c = 0; c < (three ? 3 : 1); ++c) d[c] = static_cast<u16>(limit_sample(s[c] * 65535.0f, 65535));
}

}  // namespace wek_cuda
