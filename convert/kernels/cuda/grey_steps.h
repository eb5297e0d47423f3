// The steps of the grey and pseudo-colour pipeline, one thread per pixel: the upload's shift
// and widening, offset, gain and display curve to 8 bits (with the raw and output
// histograms), and the 8-bit grey to 24/32-bit grey or pseudo colour.
#pragma once

#include "counting.h"
#include "../display_math.h"

namespace wek_cuda {

WEK_PIXEL void shift_bits(Thread t, u16* dst, const u16* src, int w, int h, int shift) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const unsigned long long i = offset(x, y, w);
  dst[i] = static_cast<u16>(src[i] >> shift);
}

WEK_PIXEL void copy_8to16bits(Thread t, u16* dst, const u8* src, int w, int h) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const unsigned long long i = offset(x, y, w);
  dst[i] = src[i];
}

// Rows of 8-bit grey are padded to a multiple of 4 bytes.
WEK_PIXEL int grey_row_bytes(int w) { return (w + 3) & ~3; }

struct GreyHistograms {
  int* raw;
  int* out;
  u8 leave_out;
};

// Output pixel (x, y) shows the image's pixel (mirror ? w-1-x : x, flip ? h-1-y : y); the
// row's last pixel zeroes the row's padding.
template <class Count>
WEK_PIXEL void offset_gain_bw_pixel(Thread t, u8* dst, const u16* src, int w, int h, int lo, int hi, int flip,
                                    int mirror, float contrast, float gamma_exponent, int max_value, int flags,
                                    const GreyHistograms* hist) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const int sx = mirror ? w - 1 - x : x;
  const int sy = flip ? h - 1 - y : y;
  const int v = src[offset(sx, sy, w)];
  const u8 g = wek_grey_value(v, lo, hi, contrast, gamma_exponent, flags, max_value);
  const int stride = grey_row_bytes(w);
  u8* row = dst + static_cast<unsigned long long>(y) * stride;
  row[x] = g;
  if (x == w - 1)
    for (int p = w; p < stride; ++p) row[p] = 0;
  if (hist && !left_out(sx, sy, hist->leave_out)) {
    Count count;
    count(hist->raw + v);
    count(hist->out + g);
  }
}

// The data bits are carried by the maximum value; the parameter keeps the launch's layout.
WEK_PIXEL void set_offset_and_gain_bw(Thread t, u8* dst, const u16* src, int w, int h, int /*data_bits*/, int lo,
                                      int hi, int flip, int mirror, float contrast, float gamma_exponent,
                                      int max_value, int flags) {
  offset_gain_bw_pixel<PlainCount>(t, dst, src, w, h, lo, hi, flip, mirror, contrast, gamma_exponent, max_value,
                                   flags, nullptr);
}

template <class Count>
WEK_PIXEL void set_offset_and_gain_bw_hist(Thread t, u8* dst, const u16* src, int w, int h, int /*data_bits*/,
                                           int lo, int hi, int flip, int mirror, float contrast,
                                           float gamma_exponent, int max_value, int flags, int* raw_hist,
                                           int* out_hist, u8 leave_out) {
  const GreyHistograms hist{raw_hist, out_hist, leave_out};
  offset_gain_bw_pixel<Count>(t, dst, src, w, h, lo, hi, flip, mirror, contrast, gamma_exponent, max_value, flags,
                              &hist);
}

// 8-bit grey (rows padded to 4 bytes) to 3 or 4 bytes per pixel, rows of w * bytes followed
// by `padding` zero bytes: grey as (g, g, g), pseudo colour as bytes 2, 1, 0 of the table's
// entry g (3 bytes each); a fourth byte is 0. Red first and the configured fourth byte are
// not used: grey and pseudo-colour pixels have one byte order.
WEK_PIXEL void copy_pixels_bw(Thread t, u8* dst, const u8* src, int w, int h, int pixel_bytes, int padding,
                              int /*red_first*/, u8 /*fourth*/, int pseudo, const u8* table) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const int bytes = pixel_bytes == 4 ? 4 : 3;
  const size_t stride = static_cast<size_t>(w) * bytes + (padding > 0 ? padding : 0);
  wek_grey_display_pixel(dst + static_cast<size_t>(y) * stride, x, w, bytes, stride,
                         src[static_cast<size_t>(y) * grey_row_bytes(w) + x], pseudo, table);
}

}  // namespace wek_cuda
