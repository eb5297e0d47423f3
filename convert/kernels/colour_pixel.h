// The colour of one pixel, shared by the CPU frame's colour step and the CUDA kernels: dark
// offset, white levels, colour matrix at constant brightness, white balance and saturation,
// and, when asked, the display curve on the brightness.
#pragma once

#include "display_math.h"

// x limited to 0 .. hi.
WEK_SHARED float wek_clamp_level(float x, float hi) {
  x = x > 0.0f ? x : 0.0f;
  return x < hi ? x : hi;
}

// trunc(x) limited to 0 .. hi (hi a whole number).
WEK_SHARED int wek_limit_level(float x, float hi) {
  if (!(x > 0.0f)) return 0;
  if (x >= hi) return static_cast<int>(hi);
  return static_cast<int>(x);
}

// `c` holds matrix[9], dark, white[3] and factor[3] (red, green, blue; no factor 0),
// saturation, chroma_saturation, max_value, and for the curve contrast, gamma_exponent and
// tone_flags. The results are red, green, blue, each 0 .. max_value.
template <class Correction>
WEK_SHARED void wek_colour_pixel(const Correction& c, bool tone, int red, int green, int blue, int out[3]) {
  const float d = c.dark;
  const float r = wek_clamp_level(static_cast<float>(red) - d, c.white[0]);
  const float g = wek_clamp_level(static_cast<float>(green) - d, c.white[1]);
  const float b = wek_clamp_level(static_cast<float>(blue) - d, c.white[2]);
  float t = (r + g + b) / 3.0f;
  const float* m = c.matrix;
  const float R = m[0] * r + m[1] * g + m[2] * b;
  const float G = m[3] * r + m[4] * g + m[5] * b;
  const float B = m[6] * r + m[7] * g + m[8] * b;
  // The matrix result is scaled to the brightness (through the curve when asked), so colours
  // keep their ratios.
  if (tone) t = wek_tone_curve(t, c.contrast, c.gamma_exponent, c.max_value, c.tone_flags);
  const float mean = (R + G + B) / 3.0f;
  const float k = t / (1.0f < mean ? mean : 1.0f);
  const float R2 = (k * R + d) / c.factor[0];
  const float G2 = (k * G + d) / c.factor[1];
  const float B2 = (k * B + d) / c.factor[2];
  float hi = R2, lo = R2;
  hi = hi < G2 ? G2 : hi;
  hi = hi < B2 ? B2 : hi;
  lo = G2 < lo ? G2 : lo;
  lo = B2 < lo ? B2 : lo;
  const float f = hi == 0.0f ? 0.0f : (hi - lo) / hi;
  const float gain = ((c.chroma_saturation - 1.0f) * f + 1.0f) * c.saturation;
  out[0] = wek_limit_level((R2 - t) * gain + t, c.max_value);
  out[1] = wek_limit_level((G2 - t) * gain + t, c.max_value);
  out[2] = wek_limit_level((B2 - t) * gain + t, c.max_value);
}
