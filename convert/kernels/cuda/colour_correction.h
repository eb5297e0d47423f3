// Colour correction of 16-bit colour pixels (blue, green, red on the device): dark offset,
// white levels, colour matrix at constant brightness, white balance and saturation, and for
// 16-bit output the display curve on the brightness. The same float operations in the same
// order as the CPU frame's colour step.
#pragma once

#include "thread_grid.h"
#include "../display_math.h"
#include "../colour_pixel.h"
#include "../white_levels.h"

namespace wek_cuda {

struct ColourValues {
  float matrix[9];
  float dark;
  float white[3];   // red, green, blue
  float factor[3];  // red, green, blue; 0 taken as 1
  float saturation;
  float chroma_saturation;
  float max_value;  // 2^bits - 1
  bool tone;        // the brightness goes through the display curve
  float contrast;
  float gamma_exponent;
  int tone_flags;
};

WEK_PIXEL int data_maximum(int bits) { return (1 << clamp_int(bits, 8, 16)) - 1; }

// Colour correction of the demosaicked image (blue, green, red per pixel, rows of w pixels).
// Two bytes per channel (16-bit output): the display curve on the brightness, red first or
// blue first, mirrored and flipped, each sample moved left by `shift`; rows of 3w samples
// one after another, then `padding` x h zero samples. One byte per channel: the corrected
// blue, green, red in place for the 8-bit writer, which mirrors and flips. The colour
// temperature and tint arrive as the channel factors made from them; the zero is reserved.
WEK_PIXEL void post_processing_for16bits_output(
    Thread t, u16* dst, const u16* src, int w, int h, int data_bits, int padding, int flip, int mirror, float m0,
    float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float /*temperature*/,
    float /*tint*/, float saturation, float chroma_saturation, float factor_r, float factor_g, float factor_b,
    int red_first, float contrast, float gamma_exponent, int /*reserved*/, int shift, int channel_bytes, float dark,
    int tone_flags) {
  int x, y;
  if (!pixel_of(t, w, h, x, y)) return;
  ColourValues c{{m0, m1, m2, m3, m4, m5, m6, m7, m8}, dark, {}, {}, saturation, chroma_saturation,
                 static_cast<float>(data_maximum(data_bits)), false, contrast, gamma_exponent, tone_flags};
  wek_white_levels(c.matrix, c.max_value, factor_r, factor_g, factor_b, dark, c.white);
  c.factor[0] = factor_r == 0.0f ? 1.0f : factor_r;
  c.factor[1] = factor_g == 0.0f ? 1.0f : factor_g;
  c.factor[2] = factor_b == 0.0f ? 1.0f : factor_b;
  const bool wide = channel_bytes == 2;
  c.tone = wide && !(contrast == 0.0f && gamma_exponent == 1.0f && !(tone_flags & 1));
  const u16* s = src + 3 * offset(x, y, w);
  int rgb[3];
  wek_colour_pixel(c, c.tone, s[2], s[1], s[0], rgb);
  if (!wide) {
    u16* d = dst + 3 * offset(x, y, w);
    d[0] = static_cast<u16>(rgb[2]);
    d[1] = static_cast<u16>(rgb[1]);
    d[2] = static_cast<u16>(rgb[0]);
    return;
  }
  u16* d = dst + 3 * offset(mirror ? w - 1 - x : x, flip ? h - 1 - y : y, w);
  d[0] = static_cast<u16>(rgb[red_first ? 0 : 2] << shift);
  d[1] = static_cast<u16>(rgb[1] << shift);
  d[2] = static_cast<u16>(rgb[red_first ? 2 : 0] << shift);
  // The rows' padding lies behind the image: row y's part of it is cleared by its threads.
  u16* tail = dst + 3 * static_cast<unsigned long long>(w) * h + static_cast<unsigned long long>(y) * padding;
  for (int p = x; p < padding; p += w) tail[p] = 0;
}

}  // namespace wek_cuda
