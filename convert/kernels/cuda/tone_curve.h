// The display curve and the 8-bit display values, as the CPU frame computes them: the same
// float operations in the same order, the gamma power and the BT.2020 curve in double.
#pragma once

#include <math.h>

#include "thread_grid.h"

namespace wek_cuda {

// x / s through an S-curve of contrast k (k > 0 steepens, k < 0 flattens the mid-tones),
// then the gamma power or, with flags bit 0, the BT.2020 transfer curve; scaled back by s.
WEK_PIXEL float tone_curve(float x, float k, float gamma_exponent, float s, int flags) {
  const float u = x / s;
  float v;
  if (k == 0.0f) {
    v = u;
  } else if (k > 0.0f) {
    const float e = expf((1.0f - 2.0f * u) * k);
    const float l = expf(-k);
    v = (1.0f - e) / (2.0f * (2.0f / (1.0f + l) - 1.0f) * (1.0f + e)) + 0.5f;
    if (!(v > 0.0f)) return 0.0f;
  } else {
    const float q = 2.0f / (expf(k) + 1.0f) - 1.0f;
    const float z = (1.0f - 2.0f * q * u + q) / (2.0f * q * u + 1.0f - q);
    v = z <= 0.0f ? 0.5f - 10.0f / (2.0f * k) : 0.5f + logf(z) / (2.0f * k);
    if (!(v > 0.0f)) return 0.0f;
  }
  if (flags & 1) {
    if (v <= 0.01805397f) return s * 4.5f * v;
    return s * static_cast<float>(1.0992968 * pow(static_cast<double>(v), 0.45) - 0.09929682);
  }
  if (gamma_exponent == 1.0f) return s * v;
  return s * static_cast<float>(pow(static_cast<double>(v), static_cast<double>(gamma_exponent)));
}

// Grey display value: 0 for nothing (and NaN), 255 from 255 up, else truncated.
WEK_PIXEL u8 grey_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<u8>(v);
}

// Colour channel display value: 255 above 254.5, else truncated.
WEK_PIXEL u8 channel_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 254.5f) return 255;
  return static_cast<u8>(static_cast<int>(v));
}

// The display range of a channel: 0 at or below the minimum, else (v - min) * 255 / range.
WEK_PIXEL float linear_value(int v, int lo, int hi) {
  const long long range = static_cast<long long>(hi) - lo;
  return (v > lo && range != 0) ? static_cast<float>(static_cast<long long>(v) - lo) * 255.0f / static_cast<float>(range)
                                : 0.0f;
}

}  // namespace wek_cuda
