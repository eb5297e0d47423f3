// Colour science through the exports: black-body channel factors against Planck's law, and
// colour temperature from a measured white.
#include <cmath>

#include "develop_api.h"

namespace wek::develop::test {
namespace {

// Planck's law from the physical constants (h, c, k), independent of the library's c2.
double radiance(double lambda, double t) {
  const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23;
  return 2 * h * c * c / std::pow(lambda, 5) / (std::exp(h * c / (lambda * k * t)) - 1);
}

TEST(ConvertColourScience, ChannelFactorsFollowPlancksLaw) {
  for (double t : {1500.0, 2800.0, 4000.0, 5000.0, 6500.0, 9000.0, 15000.0}) {
    float r = 0, g = 0, b = 0;
    ASSERT_EQ(api().WEK_GetMaxLimit(&r, &g, &b, static_cast<float>(t), 0, 12), 0u);
    EXPECT_NEAR(r + g + b, 3.0, 1e-5) << t;
    // Each channel relative to green, and relative to its value at 6500 K.
    auto relative = [&](double lambda) {
      return (radiance(lambda, t) / radiance(549.4e-9, t)) / (radiance(lambda, 6500) / radiance(549.4e-9, 6500));
    };
    EXPECT_NEAR(r / g, relative(611.4e-9), 1e-4 * relative(611.4e-9)) << t;
    EXPECT_NEAR(b / g, relative(464.5e-9), 1e-4 * relative(464.5e-9)) << t;
  }
}

TEST(ConvertColourScience, NeutralAtDaylightAndTintWeightsGreen) {
  float r, g, b;
  ASSERT_EQ(api().WEK_GetMaxLimit(&r, &g, &b, 6500, 0, 12), 0u);
  EXPECT_NEAR(r, 1, 1e-5);
  EXPECT_NEAR(g, 1, 1e-5);
  EXPECT_NEAR(b, 1, 1e-5);
  ASSERT_EQ(api().WEK_GetMaxLimit(&r, &g, &b, 6500, 25, 12), 0u);  // tint factor 1.5
  EXPECT_NEAR(r, 0.857, 1e-3);
  EXPECT_NEAR(g, 1.286, 1e-3);
  EXPECT_NEAR(b, 0.857, 1e-3);
  ASSERT_EQ(api().WEK_GetMaxLimit(&r, &g, &b, 6500, -100, 12), 0u);  // tint factor 0.5
  EXPECT_NEAR(g / r, 0.5, 1e-5);
  EXPECT_EQ(api().WEK_GetMaxLimit(nullptr, &g, &b, 6500, 0, 12), WEK_CONVERT_ERR_POINTER);
}

TEST(ConvertColourScience, TemperatureFromWhite) {
  float t = 0, tint = 0;
  ASSERT_EQ(api().WEK_GetColorValues(&t, &tint, 1000, 1000, 1000), 0u);
  EXPECT_NEAR(t, 6500, 5);
  EXPECT_NEAR(tint, 1, 1e-3);
  ASSERT_EQ(api().WEK_GetColorValues(&t, &tint, 3, 1, 0), 0u);
  EXPECT_EQ(t, 1000);
  ASSERT_EQ(api().WEK_GetColorValues(&t, &tint, 20, 100, 100), 0u);
  EXPECT_EQ(t, 20000);
  // A black white reads as neutral instead of dividing by zero.
  ASSERT_EQ(api().WEK_GetColorValues(&t, &tint, 0, 0, 0), 0u);
  EXPECT_NEAR(t, 6500, 5);
  EXPECT_TRUE(std::isfinite(tint));
  // The white of a black body at T, seen through the channel factors' inverse, reads back as
  // about T (the fit covers 2000 K to 15000 K within a few percent).
  for (float temp : {2500.0f, 3200.0f, 5000.0f, 8000.0f, 12000.0f}) {
    float r, g, b;
    ASSERT_EQ(api().WEK_GetMaxLimit(&r, &g, &b, temp, 0, 12), 0u);
    ASSERT_EQ(api().WEK_GetColorValues(&t, &tint, static_cast<int>(10000 * r), static_cast<int>(10000 * g),
                                       static_cast<int>(10000 * b)),
              0u);
    EXPECT_NEAR(t, temp, 0.03 * temp) << temp;
    EXPECT_NEAR(tint, 1, 0.03) << temp;
  }
}

TEST(ConvertWhiteBalance, RegionIsCheckedAndMonochromeHasNoWhite) {
  Object o;
  std::vector<std::uint16_t> raw(64 * 64, 2000);
  int t = 0, tint = 0;
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, 64, 64, raw.data(), -1, 0, 10, 10),
            WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, 64, 64, raw.data(), 0, 0, 65, 10),
            WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, 64, 64, raw.data(), 0, 0, 64, 64),
            WEK_CONVERT_ERR_WHITEBALANCE);
  WEK_Display d{};
  d.wsize = sizeof d;
  EXPECT_EQ(api().WEK_WhiteBalanceToDisplayStruct(o.get(), &d, 0, 64, 64, raw.data(), 0, 0, 64, 70),
            WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_EQ(api().WEK_WhiteBalanceToDisplayStruct(o.get(), &d, 0, 64, 64, raw.data(), 0, 0, 64, 64),
            WEK_CONVERT_ERR_WHITEBALANCE);
  EXPECT_EQ(d.iScaleMax, 4095);  // filled from the object before the measurement
  EXPECT_EQ(o.record().dwOutputBits, 24u);
  EXPECT_NE(log_text().find("---WEK_GetWhiteBalance Check ROI values\r\n"), std::string::npos);
}

}  // namespace
}  // namespace wek::develop::test
