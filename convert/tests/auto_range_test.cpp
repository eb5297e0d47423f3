// Automatic display range from the histograms, checked against order statistics of the
// image computed independently with std::nth_element.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "develop_api.h"

namespace wek::develop::test {
namespace {

// The k-th smallest value (0-based).
std::uint16_t order_statistic(std::vector<std::uint16_t> v, std::size_t k) {
  // The vector is taken by value, so nth_element reorders only this copy and the caller's image
  // keeps its order for the next query.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// A smooth scene with noise and a few outliers at both ends.
std::vector<std::uint16_t> scene(int w, int h, unsigned seed) {
  // A fixed seed makes the scene, and so every expected order statistic, the same on each run.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 40);
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The values lie around 1500 ± 900 plus noise of standard deviation 40, well inside the
      // 12-bit range, so the clamp only trims rare noise peaks.
      const double v = 1500 + 900 * std::sin(x * 0.05) * std::cos(y * 0.04) + noise(rng);
      raw[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
    }
  // There are at most 50 zeros and 50 pixels at 4095, fewer if a random index repeats. Either way,
  // that stays below the 300-pixel outer threshold used for this size.
  for (int i = 0; i < 50; ++i) {
    raw[rng() % raw.size()] = 0;
    raw[rng() % raw.size()] = 4095;
  }
  return raw;
}

TEST(ConvertAutoRange, LimitsAreOrderStatistics) {
  const int w = 200, h = 150;
  const std::int64_t n = w * h;
  const auto raw = scene(w, h, 3);
  // With n = 30000: t_out = max(300, 30) = 300, t10 = 3000, and t_pct = max(300, 600) = 600.
  const std::int64_t t_out = std::max<std::int64_t>(300, n / 1000);
  const std::int64_t t10 = n / 10;
  const std::int64_t t_pct = std::max<std::int64_t>(t_out, 2 * n / 100);
  // low(t) is the smallest value that at least t pixels reach from below (0-based index t - 1).
  // For t = 300 this is index 299.
  const auto low = [&](std::int64_t t) { return order_statistic(raw, static_cast<std::size_t>(t - 1)); };
  // high(t) is the t-th largest value (index n - t). For t = 300 this is index 29700.
  const auto high = [&](std::int64_t t) { return order_statistic(raw, static_cast<std::size_t>(n - t)); };
  const double mean = std::accumulate(raw.begin(), raw.end(), 0.0) / static_cast<double>(n);

  // Each case gives the conversion flags and the thresholds whose order statistics should become
  // the display range.
  struct Case {
    int flags;
    std::int64_t low_threshold, high_threshold;
  };
  const Case cases[] = {
      {WEK_CONVERT_AUTO_MINMAX, t_out, t_out},
      {WEK_CONVERT_AUTO_10PERCENT, t10, t10},
      {WEK_CONVERT_AUTO_PERCENT | WEK_CONVERT_STORE_FLAGS, t_pct, t_pct},
      {WEK_CONVERT_AUTO_MINMAX | WEK_CONVERT_AUTO_10PERCENT, t_out, t_out},  // the outer pair wins
  };
  // Each case gets a new object, so a range or flags stored by one case cannot carry over to the
  // next.
  for (const auto& c : cases) {
    Object o;
    std::vector<std::uint8_t> out(output_size(w, h, 1));
    ASSERT_EQ(api().WEK_Convert16TO8(o.get(), c.flags, 0, w, h, raw.data(), out.data()), 0u);
    const WEK_Histogram* hist = o.histogram();
    // All three limit pairs and the mean are filled whichever auto mode is asked for; only the
    // display range depends on the flags.
    EXPECT_EQ(hist->iOuterLow, low(t_out));
    EXPECT_EQ(hist->iOuterHigh, high(t_out));
    EXPECT_EQ(hist->i10PercentLow, low(t10));
    EXPECT_EQ(hist->i10PercentHigh, high(t10));
    EXPECT_EQ(hist->iPercentLow, low(t_pct));
    EXPECT_EQ(hist->iPercentHigh, high(t_pct));
    // The mean is compared after rounding half up, so 1500.5 is expected as 1501.
    EXPECT_EQ(hist->iMean, static_cast<int>(mean + 0.5));
    const WEK_Display d = o.display();
    EXPECT_EQ(d.iScaleMin, low(c.low_threshold)) << "flags 0x" << std::hex << c.flags;
    EXPECT_EQ(d.iScaleMax, high(c.high_threshold)) << "flags 0x" << std::hex << c.flags;
  }
}

TEST(ConvertAutoRange, PercentageThresholdsDoNotOverflow) {
  const int w = 200, h = 200;
  const std::int64_t n = w * h;
  const auto raw = scene(w, h, 11);
  std::vector<std::uint8_t> out(output_size(w, h, 1));
  {
    // 50 % and 10 %: the limits are the matching order statistics.
    Object o;
    WEK_Display d = o.display();
    // On 40000 pixels, 50 % gives a low threshold of 20000 (index 19999), and 10 % gives a high
    // threshold of 4000 (index 36000).
    d.wAutoLowPercent = 50;
    d.wAutoHighPercent = 10;
    ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
    ASSERT_EQ(api().WEK_Convert16TO8(o.get(), WEK_CONVERT_AUTO_PERCENT | WEK_CONVERT_STORE_FLAGS, 0, w, h, raw.data(),
                                     out.data()),
              0u);
    const WEK_Histogram* hist = o.histogram();
    EXPECT_EQ(hist->iPercentLow, order_statistic(raw, static_cast<std::size_t>(50 * n / 100 - 1)));
    EXPECT_EQ(hist->iPercentHigh, order_statistic(raw, static_cast<std::size_t>(n - 10 * n / 100)));
    // Because AUTO_PERCENT is set, the display minimum follows the percent limit instead of the
    // outer one.
    EXPECT_EQ(o.display().iScaleMin, hist->iPercentLow);
  }
  {
    // 65535 % x 40000 pixels does not fit 32 bits; the threshold is never reached, so the
    // limits keep their values (0 in a new block) and are made usable as 0..1.
    Object o;
    WEK_Display d = o.display();
    d.wAutoLowPercent = 65535;
    d.wAutoHighPercent = 65535;
    ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
    ASSERT_EQ(api().WEK_Convert16TO8(o.get(), WEK_CONVERT_AUTO_PERCENT | WEK_CONVERT_STORE_FLAGS, 0, w, h, raw.data(),
                                     out.data()),
              0u);
    EXPECT_EQ(o.histogram()->iPercentLow, 0);
    EXPECT_EQ(o.histogram()->iPercentHigh, 1);
  }
}

TEST(ConvertAutoRange, UniformImageGetsAUsableRange) {
  Object o;
  std::vector<std::uint16_t> raw(64 * 64, 1000);
  std::vector<std::uint8_t> out(64 * 64);
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), WEK_CONVERT_AUTO_MINMAX, 0, 64, 64, raw.data(), out.data()), 0u);
  const WEK_Display d = o.display();
  // A single-valued image would give min == max. The expected range is widened by one step
  // downward, to 999..1000, so scaling has a nonzero span.
  EXPECT_EQ(d.iScaleMin, 999);
  EXPECT_EQ(d.iScaleMax, 1000);
  EXPECT_EQ(o.histogram()->iMean, 1000);
  // The new range is used from the next conversion on.
  const std::uint16_t two[2] = {999, 1000};
  std::uint8_t res[4] = {};
  // With flags 0 no auto range runs, so the stored range 999..1000 maps 999 to black and 1000 to
  // white.
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 2, 1, two, res), 0u);
  EXPECT_EQ(res[0], 0);
  EXPECT_EQ(res[1], 255);
}

TEST(ConvertAutoRange, SmallImageKeepsLimitsAndFixesThem) {
  Object o;
  std::vector<std::uint16_t> raw(10 * 10);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>(i * 10);
  std::vector<std::uint8_t> out(12 * 10);
  // The values are 0, 10, ..., 990. The outer threshold of 300 is never reached, so the limits
  // fall back to 0..1, as in the overflow case.
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), WEK_CONVERT_AUTO_MINMAX, 0, 10, 10, raw.data(), out.data()), 0u);
  const WEK_Histogram* hist = o.histogram();
  EXPECT_EQ(hist->iOuterLow, 0);  // 100 pixels never reach 300
  EXPECT_EQ(hist->iOuterHigh, 1);
  EXPECT_EQ(o.display().iScaleMin, 0);
  EXPECT_EQ(o.display().iScaleMax, 1);
}

TEST(ConvertAutoRange, NotRequestedLeavesTheRangeAlone) {
  Object o;
  o.set_range(10, 20);
  const auto raw = scene(100, 100, 5);
  std::vector<std::uint8_t> out(100 * 100);
  // With flags 0 the range set before the conversion is kept.
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 100, 100, raw.data(), out.data()), 0u);
  EXPECT_EQ(o.display().iScaleMin, 10);
  EXPECT_EQ(o.display().iScaleMax, 20);
  // Analysis alone fills the block without moving the range.
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), WEK_CONVERT_AUTO_ANALYSE, 0, 100, 100, raw.data(), out.data()), 0u);
  EXPECT_EQ(o.display().iScaleMin, 10);
  // The outer high limit of this scene, which peaks around 2400, shows the histogram block was
  // filled even though the range did not move.
  EXPECT_GT(o.histogram()->iOuterHigh, 2000);
}

}  // namespace
}  // namespace wek::develop::test
