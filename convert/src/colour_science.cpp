#include "colour_science.h"

#include <algorithm>
#include <cmath>

#include "display_math.h"

namespace wek::develop {
namespace {

// Black-body radiance (arbitrary scale) at wavelength `lambda` metres; c2 in m K.
double planck(double lambda, double temperature) {
  return 1e-29 / ((std::exp(0.014387751 / (lambda * temperature)) - 1.0) * std::pow(lambda, 5.0));
}

}  // namespace

ChannelFactors planck_factors(double temperature, double tint_factor) {
  // The divisors are the radiances at 6500 K, so every channel is 1 there.
  const double R = planck(611.4e-9, temperature) / 3.2199381530251;
  const double G = planck(549.4e-9, temperature) / 3.619153079433;
  const double B = planck(464.5e-9, temperature) / 3.9739906439882;
  const double s = R + G + B;
  const double r = R / s, g = G / s * tint_factor, b = B / s;
  const double k = 3.0 / (r + g + b);
  return {static_cast<float>(k * r), static_cast<float>(k * g), static_cast<float>(k * b)};
}

ColourTemperature color_temp_from_rgb(double r, double g, double b) {
  double t;
  // Ratios that are not finite (a zero or non-finite channel) fall to the cold or warm end
  // instead of feeding NaN into the fit.
  const double rb = b > 0 ? r / b : 0.0;
  if (!(b > 0) || !std::isfinite(rb) || rb > 33.53465) {
    t = 1000;
  } else if (!(rb >= 0.5)) {
    t = 20000;
  } else {
    const double l = std::log(rb), l2 = l * l, l3 = l2 * l;
    t = (6499.29665179481 + 4817.64867894311 * l + 126.632029959013 * l2 + 21.1195353602671 * l3) /
        (1 + 1.66287257951992 * l + 0.635493346835992 * l2 + 0.0340584628079814 * l3);
  }
  const ChannelFactors f = planck_factors(t, 1.0);
  double tint = r > 0 ? (g / b) * f.b / f.g : 1e8 * f.b / f.g;
  if (!std::isfinite(tint)) tint = tint > 0 ? 3.0 : 1.0;  // NaN: neutral
  tint = std::clamp(tint, 0.5, 3.0);
  t = std::clamp(t, 1000.0, 20000.0);
  return {static_cast<float>(t), static_cast<float>(tint)};
}

float tone_curve(float x, float k, float gamma_exponent, float s, int flags) {
  return wek_tone_curve(x, k, gamma_exponent, s, flags);
}

float tint_factor_of(int tint) {
  return tint >= 0 ? static_cast<float>(tint) / 50.0f + 1.0f : static_cast<float>(tint) / 200.0f + 1.0f;
}

int display_tint_of(float x) {
  const float t = x < 1 ? (x - 1) * 200 : (x - 1) * 50;
  return static_cast<int>(t);  // toward zero
}

}  // namespace wek::develop
