// Colour science shared by the frames and the white-balance calls: black-body channel
// factors, colour temperature and tint from a measured white, and the tone curve.
#pragma once

namespace wek::develop {

struct ChannelFactors {
  float r, g, b;
};

// Channel factors of a black body at `temperature` kelvin, normalised so that all three are 1
// at 6500 K and their sum is 3; green is weighted by the tint factor.
ChannelFactors planck_factors(double temperature, double tint_factor);

struct ColourTemperature {
  float temperature;  // 1000 .. 20000 K
  float tint_factor;  // 0.5 .. 3
};

// Temperature and tint factor of a white seen as (r, g, b).
ColourTemperature color_temp_from_rgb(double r, double g, double b);

// The display curve: x / scale through an S-curve of contrast k (k > 0 steepens, k < 0
// flattens the mid-tones), then the gamma power or, with flags bit 0, the BT.2020 transfer
// curve; scaled back by `scale`.
float tone_curve(float x, float contrast, float gamma_exponent, float scale, int flags);

// Tint factor of a display tint and back.
float tint_factor_of(int display_tint);
int display_tint_of(float tint_factor);

}  // namespace wek::develop
