// The camera RAM rules on records made for each case: the reserve and the trimming of the
// first load, the percent edits pushing the other segments aside, the active segment that
// never drops below 1 %, and records whose reserve exceeds the RAM.
#include <gtest/gtest.h>

#include "pages/camram_model.h"
#include "pages/description_fields.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

// Segment k is 0-based, each a 32-bit page count four bytes after the one before; index 3 is
// segment 4, which the cases below treat as the reserve.
std::uint32_t seg(const tq5::CameraSettingsRecord& r, int k) { return rec_get<std::uint32_t>(r, rec::segmentSizes + 4 * k); }
void set_seg(tq5::CameraSettingsRecord& r, int k, std::uint32_t v) { rec_set<std::uint32_t>(r, rec::segmentSizes + 4 * k, v); }
// The active segment is stored 1-based, so segment index 0 is active when this reads 1.
int active(const tq5::CameraSettingsRecord& r) { return rec_get<std::uint16_t>(r, rec::activeSegment); }

// 100 000 pages of 1024 pixels, a sensor of 256 x 256 (reserve of 256 pages), segments 1 to
// 3 sized so that they hold 30, 30 and 10 % of the pages left.
tq5::CameraSettingsRecord ram_record() {
  // Value-initialised, so every field not set below, such as the general caps and the double image
  // flag, starts at zero.
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::cameraType, 0x1300);
  rec_set<std::uint16_t>(r, desc::maxWidthExt, 256);
  rec_set<std::uint16_t>(r, desc::maxHeightExt, 256);
  rec_set<std::uint16_t>(r, desc::dynamicResolution, 14);
  // 100256 is 100000 pages beside the 256-page reserve, so 30000 pages reads as exactly 30 %.
  rec_set<std::uint32_t>(r, rec::ramSizePages, 100256);
  rec_set<std::uint16_t>(r, rec::pageSize, 1024);
  set_seg(r, 0, 30000);
  set_seg(r, 1, 30000);
  set_seg(r, 2, 10000);
  rec_set<std::uint16_t>(r, rec::activeSegment, 1);
  return r;
}

// Each case rebuilds the record, so no case sees what an earlier one wrote.
TEST(CamRamModel, FirstLoadSizesTheReserveAndTrimsTheSegments) {
  struct Case {
    const char* what;
    std::uint32_t caps;
    std::uint16_t double_image;
    std::uint16_t page_size;
    std::uint32_t seg1;
    bool keep;
    // The wanted fields hold the reserve written to segment 4, the pages left for segments 1 to 3,
    // and the sizes of segments 1 and 2 after trimming.
    std::uint32_t want_reserve, want_available, want_seg1, want_seg2;
  };
  // 256 pages of 1024 pixels are 262144 pixels, and in pages of 1000 they round up to 263, leaving
  // 100256 - 263 = 99993. Segments of 90000 + 30000 + 10000 exceed the 100000 pages left, so
  // segment 1 takes all of them and segment 2 drops to 0.
  const Case cases[] = {
      {"plain", 0, 0, 1024, 30000, false, 256, 100000, 30000, 30000},
      {"second double image mode", 0x10000, 0, 1024, 30000, false, 512, 99744, 30000, 30000},
      {"both double image modes", 0x10000, 1, 1024, 30000, false, 1024, 99232, 30000, 30000},
      {"reserve rounded up to whole pages", 0, 0, 1000, 30000, false, 263, 99993, 30000, 30000},
      {"segments above the RAM go to segment 1", 0, 0, 1024, 90000, false, 256, 100000, 100000, 0},
      {"kept segments are left as they are", 0, 0, 1024, 90000, true, 7, 100249, 90000, 30000},
      {"no page size: segment 4 is not written", 0, 0, 0, 30000, false, 7, 100249, 30000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r = ram_record();
    rec_set<std::uint32_t>(r, desc::generalCaps, c.caps);
    rec_set<std::uint16_t>(r, desc::doubleImageAvailable, c.double_image);
    rec_set<std::uint16_t>(r, rec::pageSize, c.page_size);
    set_seg(r, 0, c.seg1);
    // Segment 4 is preset to 7 so that a case where init keeps it or does not write it shows 7,
    // and the available pages become 100256 - 7 = 100249.
    set_seg(r, 3, 7);
    CamRamModel m;
    m.init(r, c.keep);
    EXPECT_EQ(seg(r, 3), c.want_reserve);
    EXPECT_EQ(m.available(), c.want_available);
    EXPECT_EQ(seg(r, 0), c.want_seg1);
    EXPECT_EQ(seg(r, 1), c.want_seg2);
  }
}

// The loop runs both with the computed 256-page reserve and with a kept 5000-page one. Either one
// exceeds the 100 pages of RAM, so no pages are left.
TEST(CamRamModel, AReserveAboveTheRamLeavesNoPagesAndNoDivisionByZero) {
  for (bool keep : {false, true}) {
    tq5::CameraSettingsRecord r = ram_record();
    rec_set<std::uint32_t>(r, rec::ramSizePages, 100);
    set_seg(r, 3, 5000);  // kept: larger than the RAM
    CamRamModel m;
    m.init(r, keep);
    EXPECT_EQ(m.available(), 0u);
    // With zero pages available, each percentage comes out as 0 instead of a division by zero.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.percent(k), 0.0);
    CamRamOutcome out;
    // An edit to 50 % of zero pages still succeeds, and apply then writes 0 pages to segment 1.
    ASSERT_TRUE(m.segment_edit(r, 0, 50, 0, out));
    m.apply(r);
    EXPECT_EQ(seg(r, 0), 0u);
  }
}

TEST(CamRamModel, AnActiveSegmentOutsideOneToFourBecomesOne) {
  // These cover 0, the first value above 4, and the top of the 16-bit range.
  for (std::uint16_t bad : {0, 5, 0xFFFF}) {
    tq5::CameraSettingsRecord r = ram_record();
    rec_set<std::uint16_t>(r, rec::activeSegment, bad);
    CamRamModel().init(r, false);
    EXPECT_EQ(active(r), 1);
  }
}

// Types 0x1300 and 0x1030 give the same result, and types 0x1000, 0x1010 and 0x1020 take an eighth
// of the bits and divide by 2^20.
TEST(CamRamModel, MegabytesFollowTheCameraType) {
  tq5::CameraSettingsRecord r = ram_record();
  CamRamModel m;
  m.init(r, false);
  // 1000 pages x 1024 pixels x 14 bits.
  EXPECT_DOUBLE_EQ(m.megabytes(r, 1000), 1000.0 * 1024 * 14 / 9 / 1000000);
  for (std::uint16_t type : {0x1000, 0x1010, 0x1020}) {
    rec_set<std::uint16_t>(r, rec::cameraType, type);
    EXPECT_DOUBLE_EQ(m.megabytes(r, 1000), 1000.0 * 1024 * 14 * 0.125 / (1 << 20));
  }
  rec_set<std::uint16_t>(r, rec::cameraType, 0x1030);
  EXPECT_DOUBLE_EQ(m.megabytes(r, 1000), 1000.0 * 1024 * 14 / 9 / 1000000);
}

// Percentages 30, 30, 10 with segment `active_seg` active; segment k typed to v.
struct EditCase {
  // Each case starts from 30, 30 and 10 %.
  const char* what;
  int active_seg;
  int k;
  double v;
  // This is the floor that the active segment gets on leaving the edit. With 1, the value 0.5 is
  // raised to 1 and a balloon is shown; with 0, the typed 0.5 is kept.
  int minimum;
  std::array<double, 3> want;
  int want_active;
  // This counts how often the active role moved to another segment during the edit.
  int want_moves;
  bool want_balloon;
};

TEST(CamRamModel, PercentEditsPushTheOtherSegmentsAside) {
  // Segments after the edited one give way in order. With segment 2 active, typing 95 into segment
  // 1 needs 5 more than segment 2's 30 can give, because 95 + 30 + 10 = 135. So segment 2 empties,
  // segment 3 drops to 5, and the active role moves to segment 1. Segment 3 typed to 50 only gets
  // 40, because 30 + 30 + 50 exceeds 100, and that cut raises the balloon.
  const EditCase cases[] = {
      {"80 into segment 1 shrinks segment 2", 1, 0, 80, 0, {80, 10, 10}, 1, 0, false},
      {"100 into segment 1 empties 2 and 3", 1, 0, 100, 0, {100, 0, 0}, 1, 0, false},
      {"emptied segment 2 hands the active role to 1", 2, 0, 95, 0, {95, 0, 5}, 1, 1, false},
      {"segment 2 takes from segment 3", 1, 1, 65, 0, {30, 65, 5}, 1, 0, false},
      {"segment 2 beyond the rest is cut", 3, 1, 90, 0, {30, 70, 0}, 2, 1, true},
      {"segment 3 gets what is left", 1, 2, 50, 0, {30, 30, 40}, 1, 0, true},
      {"a sum up to 100 changes nothing else", 1, 1, 40, 0, {30, 40, 10}, 1, 0, false},
      {"clearing the active segment moves the role on", 2, 1, 0, 0, {30, 0, 10}, 1, 1, false},
      {"the active segment below 1 on leaving", 1, 0, 0.5, 1, {1, 30, 10}, 1, 0, true},
      {"below 1 while typing is kept", 1, 0, 0.5, 0, {0.5, 30, 10}, 1, 0, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r = ram_record();
    rec_set<std::uint16_t>(r, rec::activeSegment, static_cast<std::uint16_t>(c.active_seg));
    CamRamModel m;
    m.init(r, false);
    CamRamOutcome out;
    ASSERT_TRUE(m.segment_edit(r, c.k, c.v, c.minimum, out));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.percent(k), c.want[k], 1e-9) << k;
    EXPECT_EQ(active(r), c.want_active);
    EXPECT_EQ(out.active_moves, c.want_moves);
    EXPECT_EQ(out.balloon, c.want_balloon);
  }
}

// Only segment 1 holds pages, so clearing it leaves no segment to take the active role. It is set
// back to 1 % and its text is flagged in out.texts.
TEST(CamRamModel, ClearingTheOnlyUsedSegmentSetsItBackToOne) {
  tq5::CameraSettingsRecord r = ram_record();
  set_seg(r, 1, 0);
  set_seg(r, 2, 0);
  CamRamModel m;
  m.init(r, false);
  CamRamOutcome out;
  ASSERT_TRUE(m.segment_edit(r, 0, 0, 0, out));
  EXPECT_EQ(m.percent(0), 1.0);
  EXPECT_EQ(active(r), 1);
  EXPECT_TRUE(out.texts[0]);
}

// A value equal to the stored percentage returns false until the segment has been edited.
// edit_left clears that mark for segment 1 but not for segment 3.
TEST(CamRamModel, TheSameValueIsIgnoredUntilTheSegmentWasEdited) {
  tq5::CameraSettingsRecord r = ram_record();
  CamRamModel m;
  m.init(r, false);
  CamRamOutcome out;
  EXPECT_FALSE(m.segment_edit(r, 0, 30, 0, out));
  EXPECT_TRUE(m.segment_edit(r, 0, 20, 0, out));
  EXPECT_TRUE(m.segment_edit(r, 0, 20, 1, out));  // edited: the leave still runs
  m.edit_left(0);
  EXPECT_FALSE(m.segment_edit(r, 0, 20, 1, out));
  m.edit_left(2);
  EXPECT_TRUE(m.segment_edit(r, 2, 10, 1, out));  // segment 3 stays marked after leaving
}

// Without an edit, apply reports nothing changed. After 80 % the pages are 80 %, 10 % and 10 % of
// the 100000 left, and the 256-page reserve is untouched.
TEST(CamRamModel, AppliedPercentagesBecomePageCounts) {
  tq5::CameraSettingsRecord r = ram_record();
  CamRamModel m;
  m.init(r, false);
  EXPECT_FALSE(m.apply(r));
  CamRamOutcome out;
  m.segment_edit(r, 0, 80, 0, out);
  EXPECT_TRUE(m.apply(r));
  EXPECT_EQ(seg(r, 0), 80000u);
  EXPECT_EQ(seg(r, 1), 10000u);
  EXPECT_EQ(seg(r, 2), 10000u);
  EXPECT_EQ(seg(r, 3), 256u);
}

// 500 of 100000 pages is 0.5 %. choose_active takes a 0-based index, so 2 is segment 3 and is
// refused, and 1 makes segment 2 active.
TEST(CamRamModel, ChoosingASegmentBelowOnePercentIsRefused) {
  tq5::CameraSettingsRecord r = ram_record();
  set_seg(r, 2, 500);  // 0.5 %
  CamRamModel m;
  m.init(r, false);
  EXPECT_FALSE(m.choose_active(r, 2));
  EXPECT_EQ(active(r), 1);
  EXPECT_TRUE(m.choose_active(r, 1));
  EXPECT_EQ(active(r), 2);
}

// Percentages become pages of the 100000 left, so 0.5 % is 500 pages. That drops active segment 1
// below 1 %, and the role moves to segment 2.
TEST(CamRamModel, PieChangesSetSizesAndMoveAnEmptiedActiveSegment) {
  tq5::CameraSettingsRecord r = ram_record();
  rec_set<std::uint16_t>(r, rec::activeSegment, 1);
  CamRamModel m;
  m.init(r, false);
  m.pie_changed(r, {0.5, 60, 39.5});
  EXPECT_EQ(seg(r, 0), 500u);
  EXPECT_EQ(seg(r, 1), 60000u);
  EXPECT_EQ(seg(r, 2), 39500u);
  EXPECT_EQ(active(r), 2);
}

// region_changed is static and edits the record directly. Its cases also check that segment 1
// keeps its 30000 pages.
TEST(CamRamModel, ARegionChangeGrowsTheActiveSegmentForOneImage) {
  struct Case {
    const char* what;
    std::uint16_t x0, x1;
    int active_seg;
    std::uint32_t want_active_pages;
  };
  // Segment 3 holds 1000 pages; 3 x 1024 x 1024 pixels need 3072.
  const Case cases[] = {
      {"already large enough", 1, 1024, 1, 30000},
      {"grown", 1, 1024, 3, 3072},
      {"an inverted region asks for nothing", 5, 4, 3, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r = ram_record();
    set_seg(r, 2, 1000);
    rec_set<std::uint16_t>(r, rec::activeSegment, static_cast<std::uint16_t>(c.active_seg));
    rec_set<std::uint16_t>(r, rec::roiX0, c.x0);
    rec_set<std::uint16_t>(r, rec::roiX1, c.x1);
    rec_set<std::uint16_t>(r, rec::roiY0, 1);
    rec_set<std::uint16_t>(r, rec::roiY1, 1024);
    CamRamModel::region_changed(r);
    EXPECT_EQ(seg(r, c.active_seg - 1), c.want_active_pages);
    EXPECT_EQ(seg(r, 0), 30000u);
  }
  // The grown segment no longer fits: segment 1 takes all that is left.
  tq5::CameraSettingsRecord r = ram_record();
  // Segment 3 is active for a region from 0 to 4095 on both axes, which needs far more than the
  // RAM.
  rec_set<std::uint16_t>(r, rec::activeSegment, 3);
  set_seg(r, 3, 256);
  rec_set<std::uint16_t>(r, rec::roiX1, 4095);
  rec_set<std::uint16_t>(r, rec::roiY1, 4095);
  CamRamModel::region_changed(r);
  EXPECT_EQ(seg(r, 0), 100000u);
  EXPECT_EQ(seg(r, 1), 0u);
  EXPECT_EQ(seg(r, 2), 0u);
  // Segment 4 above the RAM: nothing below zero.
  set_seg(r, 3, 200000);
  // A reserve of 200000 pages exceeds the 100256 pages of RAM, so segment 1 is set to 0 instead of
  // a wrapped negative count.
  CamRamModel::region_changed(r);
  EXPECT_EQ(seg(r, 0), 0u);
}

}  // namespace
}  // namespace wek::campanel::pages
