// The rules of the modulation timing page: which limits apply, the stored period brought to
// microseconds, the period check with the cuts it makes when the longest period is too short
// (including records whose margin exceeds the period), the monitor-offset window and the
// number of exposures.
#include <gtest/gtest.h>

#include "pages/modulation_timing_model.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_set;

constexpr std::int64_t kMs = 1000000;

TEST(ModulationLimits, ModulationLimitsOnlyWhileModulatingWithoutIr) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint32_t>(r, timing_desc::minExposureNs, 1000);
  rec_set<std::uint32_t>(r, timing_desc::minExposureIrNs, 3000);
  rec_set<std::uint32_t>(r, rec::minExposureModNs, 2000);
  rec_set<std::uint32_t>(r, rec::maxExposureModMs, 40);
  rec_set<std::uint32_t>(r, rec::exposureStepModNs, 100);
  EXPECT_EQ(load_modulation_limits(r).min_exposure_ns, 1000);
  rec_set<std::uint16_t>(r, rec::modulationMode, 1);
  const TimingLimits mod = load_modulation_limits(r);
  EXPECT_EQ(mod.min_exposure_ns, 2000);
  EXPECT_EQ(mod.max_exposure_ns, 40 * kMs);
  EXPECT_EQ(mod.exposure_step_ns, 100);
  rec_set<std::uint16_t>(r, rec::irSensitivity, 1);
  EXPECT_EQ(load_modulation_limits(r).min_exposure_ns, 3000);
}

TEST(PeriodUnits, StoredPeriodBroughtToMicroseconds) {
  struct Case {
    std::uint32_t time;
    int base;
    std::uint32_t want;
  } cases[] = {{1500, kUnitNsIndex, 1}, {250, kUnitUsIndex, 250}, {35, kUnitMsIndex, 35000},
               {4294968, kUnitMsIndex, 4294967295u}};  // ms past 32 bits stays at the top
  for (const auto& c : cases) EXPECT_EQ(period_in_us(c.time, c.base), c.want) << c.time << " @" << c.base;
  EXPECT_EQ(period_text_length(kUnitUsIndex), 8);  // "mmm:uuu" and one more
  const auto s = period_segments(kUnitUsIndex);
  EXPECT_EQ(s[2].digits, 0);
  EXPECT_TRUE(s[2].carry);
  EXPECT_FALSE(s[3].carry);
}

TEST(PeriodUnits, NormalizeKeepsThePeriodInItsLimits) {
  const PeriodLimits l{10000, 35 * kMs, 0, 0};
  struct Case {
    TimeValue in;
    std::int64_t want;
    bool corrected;
  } cases[] = {{{5, 1}, 10, true}, {{20000, 1}, 20000, false}, {{40000, 1}, 35000, true}, {{0, 1}, 10, true}};
  for (const auto& c : cases) {
    TimeValue p = c.in;
    EXPECT_EQ(normalize_period(p, 1, 1, l), c.corrected) << c.in.value;
    EXPECT_EQ(p.value, c.want);
    EXPECT_EQ(p.unit, 1);
  }
}

struct CheckCase {
  const char* what;
  std::int64_t e, d, p;
  PeriodLimits period;
  std::int64_t want_period, want_e, want_d;
  PeriodFix fix;
};

TEST(PeriodCheck, PeriodGrowsOrCutsExposureAndDelay) {
  TimingLimits timing;
  timing.min_exposure_ns = 1000;
  timing.max_exposure_ns = 1000 * kMs;
  timing.min_delay_ns = 0;
  timing.max_delay_ns = 1000 * kMs;
  const PeriodLimits p35{10000, 35 * kMs, 1 * kMs, 0};
  const CheckCase cases[] = {
      {"fits: period kept", 5 * kMs, 2 * kMs, 20 * kMs, p35, 20 * kMs, 5 * kMs, 2 * kMs, PeriodFix::none},
      {"period grows to hold them", 20 * kMs, 10 * kMs, 20 * kMs, p35, 31 * kMs, 20 * kMs, 10 * kMs, PeriodFix::none},
      {"grown period on its step", 20 * kMs, 10 * kMs + 1, 20 * kMs, {10000, 35 * kMs, 1 * kMs, 1000},
       31 * kMs + 1000, 20 * kMs, 10 * kMs + 1, PeriodFix::none},
      {"exposure cut to fit", 30 * kMs, 10 * kMs, 20 * kMs, p35, 35 * kMs, 24 * kMs, 10 * kMs, PeriodFix::exposure},
      {"delay cut to fit", 10 * kMs, 30 * kMs, 20 * kMs, p35, 35 * kMs, 10 * kMs, 24 * kMs, PeriodFix::delay},
      {"both above the longest period", 200 * kMs, 300 * kMs, 20 * kMs, {10000, 150 * kMs, 1 * kMs, 0}, 150 * kMs,
       49 * kMs, 49 * kMs, PeriodFix::both},
      // Mended: the cuts never go negative and 49 ms each still fits a short longest period.
      {"delay longer than the room", 36 * kMs, 34 * kMs + 500000, 20 * kMs, p35, 35 * kMs, 1000, 34 * kMs - 1000,
       PeriodFix::both},
      {"margin longer than the period", 5 * kMs, 2 * kMs, 20 * kMs, {10000, 35 * kMs, 40 * kMs, 0}, 35 * kMs, 1000,
       0, PeriodFix::both},
      {"both above a short longest period", 50 * kMs, 60 * kMs, 20 * kMs, p35, 35 * kMs, 17 * kMs, 17 * kMs,
       PeriodFix::both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PeriodCheck got = check_period(c.e, c.d, c.p, c.period, timing);
    EXPECT_EQ(got.period_ns, c.want_period);
    EXPECT_EQ(got.exposure_ns, c.want_e);
    EXPECT_EQ(got.delay_ns, c.want_d);
    EXPECT_EQ(got.fix, c.fix);
    if (c.fix == PeriodFix::none) continue;
    // What was cut fits into the longest period beside the margin, or sits at its minimum.
    const std::int64_t room = std::max<std::int64_t>(0, c.period.max_ns - c.period.margin_ns);
    EXPECT_LE(got.exposure_ns + got.delay_ns, std::max(room, timing.min_exposure_ns + timing.min_delay_ns));
  }
}

TEST(MonitorOffset, WindowAndStep) {
  const MonitorWindow w{-20000, 20000, 500, 100};
  struct Case {
    std::int64_t offset, e, d, want;
  } cases[] = {
      {1250, 10000, 1000, 1200},     // truncated to the step
      {-5000, 10000, 1000, -1500},   // not below -(lead + delay)
      {15000, 10000, 1000, 9900},    // not above exposure - step
      {-1250, 10000, 1000, -1200},   // towards zero
      {0, 50, 1000, 0},              // empty window: its upper end (-50), on the step
      {30000, 100000, 0, 20000},     // the camera's own window
  };
  for (const auto& c : cases) EXPECT_EQ(limit_monitor_offset(c.offset, c.e, c.d, w), c.want) << c.offset;
  EXPECT_EQ(limit_monitor_offset(1234, 10000, 0, MonitorWindow{-20000, 20000, 0, 0}), 1234);  // no step
}

TEST(NumberOfExposures, ClampedToOneAndTheMaximum) {
  EXPECT_EQ(clamp_exposures(0, 10), 1);
  EXPECT_EQ(clamp_exposures(-4, 10), 1);
  EXPECT_EQ(clamp_exposures(7, 10), 7);
  EXPECT_EQ(clamp_exposures(11, 10), 10);
  EXPECT_EQ(clamp_exposures(5, 0), 1);  // a description without a maximum still allows one
}

}  // namespace
}  // namespace wek::campanel::pages
