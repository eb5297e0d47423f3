// The sensor settings rules on records made for each case: noise filter entries and codes,
// the lists of the description, and the cooling set point limits, with a set point count the
// record cannot hold.
#include <gtest/gtest.h>

#include "pages/description_fields.h"
#include "pages/sensor_misc_model.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_set;

TEST(SensorMiscModel, NoiseFilterEntriesAndCodes) {
  struct Case {
    std::uint32_t caps;
    std::vector<std::uint16_t> codes;  // of the entries, in list order
  };
  // Caps 0x1 adds code 1 and 0x2 adds 0x100. With 0x1, either 0x2 or 0x4 adds 0x101 after code 1.
  // Code 0 comes first in each case.
  const Case cases[] = {{0, {0}}, {0x1, {0, 1}}, {0x3, {0, 1, 0x101, 0x100}}, {0x5, {0, 1, 0x101}}, {0x2, {0, 0x100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    const auto entries = noise_filter_entries(c.caps);
    ASSERT_EQ(entries.size(), c.codes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].code, c.codes[i]);
      // The index of each entry's code is its position, so index and entries agree.
      EXPECT_EQ(noise_filter_index(c.caps, c.codes[i]), static_cast<int>(i));
    }
  }
  // A code that no entry has falls back to position 0.
  EXPECT_EQ(noise_filter_index(0x3, 0x77), 0);
}

TEST(SensorMiscModel, AColourSensorFiltersOnlyWhenBinned) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint32_t>(r, desc::generalCaps, 0x1);
  // Caps 0x1 with sensor type flag 1, at 1 x 1 binning, give no filter.
  rec_set<std::uint16_t>(r, desc::sensorTypeFlags, 1);
  rec_set<std::uint16_t>(r, rec::binHorz, 1);
  rec_set<std::uint16_t>(r, rec::binVert, 1);
  EXPECT_FALSE(noise_filter_available(r));
  rec_set<std::uint16_t>(r, rec::binHorz, 2);
  // Horizontal binning 2 makes the filter available.
  EXPECT_TRUE(noise_filter_available(r));
  rec_set<std::uint16_t>(r, desc::sensorTypeFlags, 0);
  rec_set<std::uint16_t>(r, rec::binHorz, 1);
  // With the flag cleared, the sensor filters unbinned.
  EXPECT_TRUE(noise_filter_available(r));
}

TEST(SensorMiscModel, ListsSkipEmptySlots) {
  tq5::CameraSettingsRecord r{};
  // Pixel rates are 32-bit slots from 1500; the zero slot at 1504 is skipped.
  rec_set<std::uint32_t>(r, 1500, 10'000'000);
  rec_set<std::uint32_t>(r, 1508, 40'000'000);
  rec_set<std::uint16_t>(r, 1598, 150);
  EXPECT_EQ(pixel_rates(r), (std::vector<std::uint32_t>{10'000'000, 40'000'000}));
  EXPECT_EQ(position_of(pixel_rates(r), 40'000'000), 1);
  EXPECT_EQ(position_of(pixel_rates(r), 5), std::nullopt);
  EXPECT_EQ(conversion_factors(r), (std::vector<std::uint32_t>{150}));
  // Text with two decimals becomes hundredths, and empty text gives 0.
  EXPECT_EQ(conversion_from_text("1.50"), 150u);
  EXPECT_EQ(conversion_from_text("0.01"), 1u);
  EXPECT_EQ(conversion_from_text(""), 0u);
}

TEST(SensorMiscModel, CoolingLimits) {
  struct Case {
    const char* what;
    std::uint16_t sensor_type;
    std::int16_t min, max;
    double want_min, want_max;
    bool want_cooling;
  };
  // A range wider than one degree counts as cooling. One degree gives 10 to 60. Equal limits give
  // 20 degrees either side of the value. Sensor type 0x3001 gives 10 to 60 whatever the limits.
  const Case cases[] = {
      {"cooled", 0, -20, 10, -20, 10, true},
      {"range of one degree is no cooling", 0, 5, 6, 10, 60, false},
      {"equal limits", 0, 5, 5, -15, 25, false},
      {"gain sensor", 0x3001, -20, 10, 10, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r{};
    rec_set<std::uint16_t>(r, desc::sensorTypeFlags, c.sensor_type);
    rec_set<std::int16_t>(r, 1692, c.min);
    rec_set<std::int16_t>(r, 1694, c.max);
    const CoolingLimits l = cooling_limits(r);
    EXPECT_EQ(l.min, c.want_min);
    EXPECT_EQ(l.max, c.want_max);
    EXPECT_EQ(l.cooling, c.want_cooling);
  }
  // Set points outside the limits are clamped to the nearer one.
  const CoolingLimits l{.min = -20, .max = 10, .cooling = true, .from_list = false, .list = {}};
  EXPECT_EQ(clamp_setpoint(50, l), 10);
  EXPECT_EQ(clamp_setpoint(-50, l), -20);
  EXPECT_EQ(clamp_setpoint(0, l), 0);
}

TEST(SensorMiscModel, TheSetpointListHoldsAtMostWhatTheRecordHas) {
  tq5::CameraSettingsRecord r{};
  // Caps 0x2000000 take the set points from the list at 1604, with its count at 1710.
  rec_set<std::uint32_t>(r, desc::generalCaps, 0x2000000);
  rec_set<std::uint16_t>(r, 1710, 3);
  rec_set<std::int16_t>(r, 1604, -10);
  rec_set<std::int16_t>(r, 1606, 0);
  rec_set<std::int16_t>(r, 1608, 15);
  CoolingLimits l = cooling_limits(r);
  EXPECT_EQ(l.list, (std::vector<std::int16_t>{-10, 0, 15}));
  // The limits lie 5 degrees beyond the ends of the list: -10 - 5 and 15 + 5.
  EXPECT_EQ(l.min, -15);
  EXPECT_EQ(l.max, 20);
  EXPECT_TRUE(l.cooling);
  // (1710 - 1604) / 2 = 53 two-byte entries fit before the count, so a larger count is cut to 53.
  rec_set<std::uint16_t>(r, 1710, 0xFFFF);  // claims more than the 53 entries before the count
  EXPECT_EQ(cooling_limits(r).list.size(), 53u);
  rec_set<std::uint16_t>(r, 1710, 0);
  l = cooling_limits(r);
  // An empty list leaves min above max.
  EXPECT_EQ(l.min, 95);
  EXPECT_EQ(l.max, -95);
}

}  // namespace
}  // namespace wek::campanel::pages
