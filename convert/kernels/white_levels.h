// White levels of a colour sensor behind its colour matrix, shared by the CPU frame and the
// CUDA kernels (which compute them per pixel from the values the frame passes).
#pragma once

#include "display_math.h"

// White levels of the three channels for a sensor of maximum m behind the colour matrix with
// white-balance factors r, g, b and dark offset d; the largest becomes m - d. A singular
// matrix is divided by 1 instead of 0.
WEK_SHARED void wek_white_levels(const float* mx, float m, float r, float g, float b, float d, float out[3]) {
  const float c00 = mx[4] * mx[8] - mx[5] * mx[7], c01 = mx[5] * mx[6] - mx[3] * mx[8],
              c02 = mx[3] * mx[7] - mx[4] * mx[6];
  const float c10 = mx[2] * mx[7] - mx[1] * mx[8], c11 = mx[0] * mx[8] - mx[2] * mx[6],
              c12 = mx[1] * mx[6] - mx[0] * mx[7];
  const float c20 = mx[1] * mx[5] - mx[2] * mx[4], c21 = mx[2] * mx[3] - mx[0] * mx[5],
              c22 = mx[0] * mx[4] - mx[1] * mx[3];
  float det = mx[0] * c00 + mx[1] * c01 + mx[2] * c02;
  if (det == 0.0f) det = 1.0f;
  const float x = m * r - d, y = m * g - d, z = m * b - d;
  float w[3] = {(c00 * x + c10 * y + c20 * z) / det, (c01 * x + c11 * y + c21 * z) / det,
                (c02 * x + c12 * y + c22 * z) / det};
  float s;
  if (w[0] > w[1] && w[0] > w[2])
    s = w[0];
  else if (w[1] > w[0] && w[1] > w[2])
    s = w[1];
  else if (w[2] > w[0] && w[2] > w[1])
    s = w[2];
  else
    s = m - d;
  const float divisor = (m == d) ? 1.0f : s / (m - d);
  for (int k = 0; k < 3; ++k) out[k] = divisor != 0.0f ? w[k] / divisor : w[k];
}
