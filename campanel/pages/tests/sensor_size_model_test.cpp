// The rules of the sensor size page on records made for each case: symmetry per camera,
// the edge rules of the four edits, drawing a region, binning and format changes, the popup
// slider's range, and records with zeros where the rules divide.
#include <gtest/gtest.h>

#include "pages/description_fields.h"
#include "pages/sensor_size_model.h"

namespace wek::campanel::pages {

// gtest finds PrintTo by argument-dependent lookup, so it must sit in Roi's namespace; failure
// messages then show a region as (x0,y0)-(x1,y1).
void PrintTo(const Roi& r, std::ostream* os) { *os << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")"; }

namespace {

namespace rec = tq5::rec;
using tq5::rec_set;

// Describes one case: by default a 2048 x 1024 sensor with steps of 1, a minimum region of 64 x
// 16, largest binning 4, one converter in use, the full region and no binning. An extended size of
// 0 means there is no extended format.
struct Sensor {
  std::uint16_t width = 2048, height = 1024;
  std::uint16_t ext_width = 0, ext_height = 0;
  std::uint16_t step_h = 1, step_v = 1;
  std::uint16_t min_w = 64, min_h = 16;
  std::uint16_t max_bin = 4;
  std::uint16_t camera_type = 0x1300 + 0x20;  // no symmetry of its own
  std::uint32_t caps = 0;
  std::uint16_t adc_count = 1, adc_operation = 1;
  Roi roi{1, 1, 2048, 1024};
  std::uint16_t bin_h = 1, bin_v = 1;
};

// Starts from a zeroed record; the largest binning is written for both directions, horizontal
// binning stepping is always 1, and region corners are narrowed to 16 bits.
tq5::CameraSettingsRecord record_of(const Sensor& s) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::cameraType, s.camera_type);
  rec_set<std::uint16_t>(r, desc::maxWidthStd, s.width);
  rec_set<std::uint16_t>(r, desc::maxHeightStd, s.height);
  rec_set<std::uint16_t>(r, desc::maxWidthExt, s.ext_width);
  rec_set<std::uint16_t>(r, desc::maxHeightExt, s.ext_height);
  rec_set<std::uint16_t>(r, desc::roiStepHorz, s.step_h);
  rec_set<std::uint16_t>(r, desc::roiStepVert, s.step_v);
  rec_set<std::uint16_t>(r, desc::minRoiWidth, s.min_w);
  rec_set<std::uint16_t>(r, desc::minRoiHeight, s.min_h);
  rec_set<std::uint16_t>(r, desc::maxBinHorz, s.max_bin);
  rec_set<std::uint16_t>(r, desc::maxBinVert, s.max_bin);
  rec_set<std::uint16_t>(r, desc::binHorzStepping, 1);
  rec_set<std::uint16_t>(r, desc::adcCount, s.adc_count);
  rec_set<std::uint16_t>(r, rec::adcOperation, s.adc_operation);
  rec_set<std::uint32_t>(r, desc::generalCaps, s.caps);
  rec_set<std::uint16_t>(r, rec::roiX0, static_cast<std::uint16_t>(s.roi.x0));
  rec_set<std::uint16_t>(r, rec::roiY0, static_cast<std::uint16_t>(s.roi.y0));
  rec_set<std::uint16_t>(r, rec::roiX1, static_cast<std::uint16_t>(s.roi.x1));
  rec_set<std::uint16_t>(r, rec::roiY1, static_cast<std::uint16_t>(s.roi.y1));
  rec_set<std::uint16_t>(r, rec::binHorz, s.bin_h);
  rec_set<std::uint16_t>(r, rec::binVert, s.bin_v);
  return r;
}

// refresh may rewrite the record it reads, but that record is local here, so only the model is
// kept.
SensorSizeModel model_of(const Sensor& s) {
  auto r = record_of(s);
  SensorSizeModel m;
  m.refresh(r);
  return m;
}


TEST(SensorSizeModel, SymmetryFollowsTheCameraTheConvertersAndTheSecondRegion) {
  struct Case {
    const char* name;
    std::uint16_t camera_type;
    std::uint32_t caps;
    std::uint16_t adc_count, adc_operation, roi2_flags;
    bool sym_h, sym_v;
  } const cases[] = {
      {"plain camera", 0x1320, 0, 1, 1, 0, false, false},
      {"two converters, both in use", 0x1320, 0, 2, 2, 0, true, false},
      {"two converters, one in use", 0x1320, 0, 2, 1, 0, false, false},
      {"frame-rate family", 0x1010, 0, 1, 1, 0, true, true},
      {"vertically symmetric type", 0x1302, 0, 1, 1, 0, false, true},
      {"symmetry from the capability flags", 0x1320, 0x1000000 | 0x800000, 1, 1, 0, true, true},
      {"the second region is never symmetric", 0x1000, 0x1000000, 2, 2, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sensor s;
    s.camera_type = c.camera_type;
    s.caps = c.caps;
    s.adc_count = c.adc_count;
    s.adc_operation = c.adc_operation;
    auto r = record_of(s);
    // The second region is given an end of 100 x 100, so that flags of 1 describe a real region.
    rec_set<std::uint16_t>(r, rec::roi2Flags, c.roi2_flags);
    rec_set<std::uint16_t>(r, rec::roi2X1, 100);
    rec_set<std::uint16_t>(r, rec::roi2Y1, 100);
    SensorSizeModel m;
    m.refresh(r);
    // symmetric(true) asks about the horizontal direction and symmetric(false) about the vertical
    // one.
    EXPECT_EQ(m.symmetric(true), c.sym_h);
    EXPECT_EQ(m.symmetric(false), c.sym_v);
  }
}

TEST(SensorSizeModel, RefreshFitsTheRegionIntoTheLimitsOfFormatAndBinning) {
  struct Case {
    const char* name;
    Sensor sensor;
    Roi limits, roi;
  };
  // The start of 5000 lies past the sensor and ends up at 1, and the bottom of 2000 is held at
  // 1024, giving (1,3)-(100,1024).
  Sensor beyond;
  beyond.roi = {5000, 3, 100, 2000};  // start and end outside, then an end before its start
  // Binning 2 x 4 shrinks the limits to 2048/2 x 1024/4 = 1024 x 256, so the region already fits.
  Sensor binned;
  binned.bin_h = 2;
  binned.bin_v = 4;
  binned.step_h = 32;
  binned.roi = {1, 1, 1024, 256};
  // Binning 16 is read as the largest, 4, giving limits of 512 x 256.
  Sensor over_max;
  over_max.bin_h = over_max.bin_v = 16;  // above the largest binning 4
  over_max.roi = {1, 1, 512, 256};
  Sensor zero;
  zero.bin_h = zero.bin_v = 0;
  zero.max_bin = 0;
  zero.roi = {1, 1, 100, 100};
  // The right edge mirrors the left about the centre: 2048 + 1 - 101 = 1948.
  Sensor symmetric;
  symmetric.caps = 0x1000000;
  symmetric.roi = {101, 1, 1000, 1024};
  const Case cases[] = {
      {"beyond the sensor", beyond, {1, 1, 2048, 1024}, {1, 3, 100, 1024}},
      {"binned, cut to the largest-size step", binned, {1, 1, 1024, 256}, {1, 1, 1024, 256}},
      {"binning above its largest", over_max, {1, 1, 512, 256}, {1, 1, 512, 256}},
      {"binning 0 reads as 1", zero, {1, 1, 2048, 1024}, {1, 1, 100, 100}},
      {"made symmetric about the centre", symmetric, {1, 1, 2048, 1024}, {101, 1, 1948, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = record_of(c.sensor);
    SensorSizeModel m;
    m.refresh(r);
    EXPECT_EQ(m.limits(), c.limits);
    EXPECT_EQ(m.roi(), c.roi);
    EXPECT_GE(m.binning(true), 1);
    // refresh writes the binning it settled on back into the record, e.g. 16 becomes 4 and 0
    // becomes 1.
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(r, rec::binHorz), m.binning(true));
  }
}

TEST(SensorSizeModel, BinningListsAndTheFormatChoice) {
  Sensor s;
  s.max_bin = 8;
  s.ext_width = 2100;
  s.ext_height = 1000;
  auto r = record_of(s);
  rec_set<std::uint16_t>(r, desc::binVertStepping, 2);
  rec_set<std::uint16_t>(r, rec::sensorFormat, 7);  // no such format
  SensorSizeModel m;
  m.refresh(r);
  EXPECT_EQ(m.binning_list(true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // With vertical stepping 2 the list holds only powers of two up to 8, while horizontal stepping
  // 1 lists every value.
  EXPECT_EQ(m.binning_list(false), (std::vector<int>{1, 2, 4, 8}));
  EXPECT_EQ(m.format_index(), 0);
  // The unknown format 7 falls back to 0 in both the model and the record.
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(r, rec::sensorFormat), 0);
  EXPECT_TRUE(m.extended_available());
  EXPECT_TRUE(m.extended_reads_alternative());  // the extended format is lower

  m.set_format(1);
  // After switching to format 1, the full region is the extended size of 2100 x 1000.
  m.full_roi();
  EXPECT_EQ(m.roi(), (Roi{1, 1, 2100, 1000}));

  // A sensor type without an extended format stays on the standard one.
  rec_set<std::uint16_t>(r, desc::sensorTypeFlags, 0x1011);
  // With this value of sensorTypeFlags, the requested format 1 falls back to the standard one.
  rec_set<std::uint16_t>(r, rec::sensorFormat, 1);
  SensorSizeModel plain;
  plain.refresh(r);
  EXPECT_FALSE(plain.extended_available());
  EXPECT_EQ(plain.format_index(), 0);
}

// One edit change and what the rule shows.
struct RuleCase {
  // The two flags go to edge_rule as they are; opposite is empty when the rule moves no other
  // edge.
  const char* name;
  Sensor sensor;
  Edge edge;
  std::int32_t value;
  bool typed, spin;
  std::int32_t shown;
  std::optional<std::int32_t> opposite;
};

TEST(SensorSizeModel, EdgeRules) {
  Sensor sym;
  sym.caps = 0x1000000;
  Sensor step32;
  step32.step_h = 32;
  step32.roi = {1, 1, 1024, 1024};
  Sensor plain;
  plain.roi = {100, 100, 1000, 900};
  // Start edges off their grid, as the typing of 200 and 10 left them.
  Sensor step8;
  step8.step_h = 8;
  step8.step_v = 4;
  step8.roi = {200, 10, 2048, 1024};
  // Traces: held at the centre, the minimum width of 64 is split around 1024.5, giving 993..1056;
  // with step 32, 1000 goes down to 992 = 31 * 32, and a spin from 1024 goes to 1056; left edges
  // sit one past the grid, so 200 becomes 201 = 25 * 8 + 1 and 10 becomes 9; with right at 1000,
  // left is held at 1000 - 63 = 937; with left at 100, right is held at 100 + 63 = 163.
  const RuleCase cases[] = {
      {"symmetric: left 101 sets right 1948", sym, Edge::left, 101, false, false, 101, 1948},
      {"symmetric: right 1948 sets left 101", sym, Edge::right, 1948, false, false, 1948, 101},
      {"symmetric: left beyond the centre is held at it", sym, Edge::left, 1500, false, false, 993, 1056},
      {"step 32: what is typed into the right edit stays", step32, Edge::right, 1000, true, false, 1000, {}},
      {"step 32: on focus loss it goes onto the grid", step32, Edge::right, 1000, false, true, 992, {}},
      {"step 32: a spin click moves right by a step", step32, Edge::right, 1025, false, false, 1056, {}},
      {"step 32: a spin click moves left by a step", step32, Edge::left, 2, false, false, 33, {}},
      {"step 32: left back below the first column", step32, Edge::left, 0, false, false, 1, {}},
      {"step 8: what is typed into the left edit stays", step8, Edge::left, 2000, true, false, 2000, {}},
      {"step 8: on focus loss the left edge goes one past the grid", step8, Edge::left, 200, false, true, 201, {}},
      {"step 4: what is typed into the top edit stays", step8, Edge::top, 10, true, false, 10, {}},
      {"step 4: on focus loss the top edge goes one past the grid", step8, Edge::top, 10, false, true, 9, {}},
      {"left past the minimum width", plain, Edge::left, 990, false, true, 937, {}},
      {"right below the minimum width", plain, Edge::right, 120, false, true, 163, {}},
      {"right beyond the sensor", plain, Edge::right, 5000, false, true, 2048, {}},
      {"bottom at the sensor's end", plain, Edge::bottom, 1024, false, true, 1024, {}},
      {"top of 0 is the first line", plain, Edge::top, 0, false, true, 1, {}},
      {"typed values are left as typed", plain, Edge::top, 5000, true, false, 5000, {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is const, so edge_rule only computes an outcome and leaves the region as it was.
    const SensorSizeModel m = model_of(c.sensor);
    const EdgeOutcome out = m.edge_rule(c.edge, c.value, c.typed, c.spin, false);
    EXPECT_EQ(out.value, c.shown);
    EXPECT_EQ(out.opposite, c.opposite);
  }
}

TEST(SensorSizeModel, DrawnRegions) {
  struct Case {
    const char* name;
    Sensor sensor;
    QRect drag;  // start and end point in a 200 x 100 area
    Roi roi;
  };
  // A drag from 50 to 150 maps to 50 * 10.24 = 512 and 150 * 10.24 = 1536; the y values 20 and 80
  // give 204.8 and 819.2, which round to 205 and 819.
  Sensor plain;  // 2048 x 1024, 10.24 sensor pixels per area pixel
  Sensor step32;
  step32.step_h = 32;
  step32.step_v = 8;
  // A click at (100,50) maps to (1024,512) and is widened to 993..1056 by 505..520; on the 32 grid
  // it becomes 961 = 30 * 32 + 1 to 1024.
  const Case cases[] = {
      {"a drag from right to left", plain, QRect(QPoint(150, 80), QPoint(50, 20)), {512, 205, 1536, 819}},
      {"a drag ending outside the area is cut at its edge", plain, QRect(QPoint(100, 50), QPoint(400, 300)),
       {1024, 512, 2048, 1024}},
      {"a click widens to the minimum size", plain, QRect(QPoint(100, 50), QPoint(100, 50)), {993, 505, 1056, 520}},
      {"a click on the step grid", step32, QRect(QPoint(100, 50), QPoint(100, 50)), {961, 505, 1024, 520}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SensorSizeModel m = model_of(c.sensor);
    m.drag_released(c.drag, 200, 100);
    EXPECT_EQ(m.roi(), c.roi);
    // For every case, including the widened clicks, the drawn region is at least the minimum
    // extent.
    EXPECT_GE(m.roi().x1 - m.roi().x0, m.min_extent(true));
    EXPECT_GE(m.roi().y1 - m.roi().y0, m.min_extent(false));
  }
}

TEST(SensorSizeModel, BinningFromOneToTwoHalvesTheRegion) {
  Sensor s;
  s.roi = {101, 1, 1100, 1024};
  SensorSizeModel m = model_of(s);
  m.set_binning(true, 2);
  EXPECT_EQ(m.limits().x1, 1024);
  // Edges are halved with integer division: 101 / 2 = 50 and 1100 / 2 = 550.
  EXPECT_EQ(m.roi(), (Roi{50, 1, 550, 1024}));
  m.set_binning(true, 1);
  // Going back to binning 1 doubles the edges to 100..1100, so the odd start of 101 is not
  // restored.
  EXPECT_EQ(m.roi(), (Roi{100, 1, 1100, 1024}));
}

TEST(SensorSizeModel, SliderRangesAndValues) {
  Sensor s;
  s.roi = {100, 100, 1000, 900};
  SensorSizeModel m = model_of(s);
  ASSERT_TRUE(m.slider_range(Edge::left));
  // The left edge can move up to the right edge less the minimum width: 1000 - 63.
  EXPECT_EQ(m.slider_range(Edge::left)->max, 1000 - 63);
  const SliderRange right = *m.slider_range(Edge::right);
  EXPECT_EQ(right.min, 163);
  EXPECT_EQ(right.max, 2048);
  // A slider position runs from 0 to 10000 over the range, so 0 gives 163 and 10000 gives 2048.
  EXPECT_EQ(SensorSizeModel::slider_position(right, 2048), 10000);
  EXPECT_EQ(m.slider_value(Edge::right, right, 10000), 2048);
  EXPECT_EQ(m.slider_value(Edge::right, right, 0), 163);

  // A region already at its minimum width leaves the slider nothing to move in.
  s.roi = {1, 1, 64, 16};
  s.width = 64;
  s.height = 16;
  const SensorSizeModel tight = model_of(s);
  // A region already at the sensor's 64 x 16 leaves no range, so the optional is empty.
  EXPECT_FALSE(tight.slider_range(Edge::left));
  EXPECT_FALSE(tight.slider_range(Edge::bottom));
}

TEST(SensorSizeModel, RecordsWithZerosDivideByNothing) {
  Sensor s;
  s.width = s.height = 0;  // no sensor size
  s.max_bin = 0;
  s.bin_h = s.bin_v = 0;
  s.step_h = 0;
  s.step_v = 0;
  SensorSizeModel m = model_of(s);
  // With no sensor size and zero steps, the region is fixed and maps to a single point at the
  // origin.
  EXPECT_TRUE(m.roi_fixed());
  EXPECT_EQ(m.roi_pixels(120, 80), QRect(QPoint(0, 0), QPoint(0, 0)));
  // These calls, including a drag in a 0 x 0 area and binning 0, have no expectation; the test
  // passes if they return.
  m.drag_released(QRect(10, 10, 20, 20), 120, 80);
  m.drag_released(QRect(10, 10, 20, 20), 0, 0);
  m.set_binning(true, 0);
  EXPECT_FALSE(m.slider_range(Edge::right));
}

TEST(SensorSizeModel, OnlyRegionsOfSixteenBitsThatAreNotInvertedAreStored) {
  SensorSizeModel m = model_of(Sensor{});
  const struct {
    Roi roi;
    bool storable;
  } cases[] = {
      {{1, 1, 2048, 1024}, true}, {{100, 1, 99, 1024}, false}, {{1, 1, 70000, 1024}, false}, {{0, 1, 10, 10}, false},
      {{1, 1, 65535, 65535}, true},
  };
  // A region is storable only if its start is at least 1, its end is not before its start, and its
  // corners fit in 16 bits; 65535 passes, while 70000, a start of 0 and an end of 99 before a
  // start of 100 do not.
  for (const auto& c : cases) {
    m.set_roi(c.roi);
    EXPECT_EQ(m.roi_storable(), c.storable) << c.roi.x0 << " " << c.roi.x1;
  }
}

}  // namespace
}  // namespace wek::campanel::pages
