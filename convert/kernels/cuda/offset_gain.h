// The 8-bit colour writers: corrected 16-bit colour (blue, green, red per pixel) through the
// display range to 24- or 32-bit pixels, with the display curve on the pixel's mean added to
// every channel (so the curve changes brightness, not hue), and the output histograms.
#pragma once

#include "counting.h"
#include "../display_math.h"

namespace wek_cuda {

// Output (x, y) of 3 or 4 bytes for the image's pixel (x, y): at column mirror ? w-1-x : x
// of row flip ? h-1-y : y. 24-bit rows are 3w bytes and `padding` zero bytes; 32-bit rows 4w.
// 24-bit: the curve is the display curve of the 24-bit writer on the mean of the channels in
// output order. 32-bit: the curve in steps of whole levels of the mean (blue, green, red), as
// the 32-bit writer's table holds it, from the contrast and the gamma exponent of that table
// (100 / display gamma), without the transfer curve.
template <class Count>
WEK_PIXEL void offset_gain_colour_pixel(Thread t, u8* dst, const u16* src, int w, int h, int pixel_bytes, int lo,
                                        int hi, int padding, int flip, int mirror, int red_first, u8 fourth,
                                        float contrast, float gamma_exponent, int tone_flags, int* out_hist,
                                        u8 leave_out) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  const u16* s = src + 3 * offset(x, y, w);
  const float b = wek_linear_value(s[0], lo, hi), g = wek_linear_value(s[1], lo, hi), r = wek_linear_value(s[2], lo, hi);
  const int oy = flip ? h - 1 - y : y, ox = mirror ? w - 1 - x : x;
  u8 rb, gb, bb;
  if (pixel_bytes == 4) {
    const float mean = (b + g + r) / 3.0f;
    float delta = 0.0f;
    if (!(contrast == 0.0f && gamma_exponent == 1.0f)) {
      int index = 0;
      if (mean > 0.0f) index = mean >= 900.0f ? 89999 : static_cast<int>(mean) * 100;
      delta = 255.0f * wek_tone_curve(static_cast<float>(index) / 25500.0f, contrast, gamma_exponent, 1.0f, 0) -
              static_cast<float>(index) / 100.0f;
    }
    bb = wek_channel_byte(b + delta);
    gb = wek_channel_byte(g + delta);
    rb = wek_channel_byte(r + delta);
    u8* o = dst + static_cast<unsigned long long>(oy) * 4 * w + 4 * static_cast<unsigned long long>(ox);
    o[0] = red_first ? rb : bb;
    o[1] = gb;
    o[2] = red_first ? bb : rb;
    o[3] = fourth;
  } else {
    // The channels in output order: the mean adds them in that order.
    const float x0 = red_first ? r : b, x2 = red_first ? b : r;
    float delta = 0.0f;
    if (!(contrast == 0.0f && gamma_exponent == 1.0f && !(tone_flags & 1))) {
      const float mean = (x0 + g + x2) / 3.0f;
      delta = wek_tone_curve(mean, contrast, gamma_exponent, 255.0f, tone_flags) - mean;
    }
    const u8 b0 = wek_channel_byte(x0 + delta), b2 = wek_channel_byte(x2 + delta);
    gb = wek_channel_byte(g + delta);
    rb = red_first ? b0 : b2;
    bb = red_first ? b2 : b0;
    const int pad = padding > 0 ? padding : 0;
    const unsigned long long stride = 3 * static_cast<unsigned long long>(w) + pad;
    u8* row = dst + static_cast<unsigned long long>(oy) * stride;
    u8* o = row + 3 * static_cast<unsigned long long>(ox);
    o[0] = b0;
    o[1] = gb;
    o[2] = b2;
    if (x == w - 1)
      for (int p = 0; p < pad; ++p) row[3 * static_cast<unsigned long long>(w) + p] = 0;
  }
  if (out_hist && !left_out(x, y, leave_out)) {
    Count count;
    count(out_hist + rb);
    count(out_hist + 256 + gb);
    count(out_hist + 512 + bb);
  }
}

WEK_PIXEL void set_offset_and_gain(Thread t, u8* dst, const u16* src, int w, int h, int pixel_bytes, int lo, int hi,
                                   int padding, int flip, int mirror, int red_first, u8 fourth, float contrast,
                                   float gamma_exponent, int tone_flags) {
  offset_gain_colour_pixel<PlainCount>(t, dst, src, w, h, pixel_bytes, lo, hi, padding, flip, mirror, red_first,
                                       fourth, contrast, gamma_exponent, tone_flags, nullptr, 0);
}

template <class Count>
WEK_PIXEL void set_offset_and_gain_hist(Thread t, u8* dst, const u16* src, int w, int h, int pixel_bytes, int lo,
                                        int hi, int padding, int flip, int mirror, int red_first, u8 fourth,
                                        float contrast, float gamma_exponent, int tone_flags, int* out_hist,
                                        u8 leave_out) {
  offset_gain_colour_pixel<Count>(t, dst, src, w, h, pixel_bytes, lo, hi, padding, flip, mirror, red_first, fourth,
                                  contrast, gamma_exponent, tone_flags, out_hist, leave_out);
}

}  // namespace wek_cuda
