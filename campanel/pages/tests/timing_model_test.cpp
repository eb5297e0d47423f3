// The rules of the timing page on records made for each case: unit switches and limits of the
// normalisation, the edit's caret after a unit change, frame-rate rounding in trigger mode 4,
// what each synchronisation role allows, and the trigger-input check on hostile records.
#include <gtest/gtest.h>

#include <cstring>

#include "pages/timing_model.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_set;

// Description limits that record_with writes into a record. Brace lists fill the fields in
// declaration order, so Limits{1000, 0, 0, 0, 1000, 0} means a 1000 ns minimum exposure, a 0 ms
// maximum exposure, no step, a 0 ns minimum delay and a 1000 ms maximum delay. A step of 0 means
// the camera has no step.
struct Limits {
  std::uint32_t min_exp_ns = 1000, max_exp_ms = 10000, exp_step = 0;
  std::uint32_t min_delay_ns = 0, max_delay_ms = 1000, delay_step = 0;
};

// Starts from a zeroed record and fills only the six description fields and the two timebases.
// Both bases default to index 1, which the normalisation cases treat as microseconds.
tq5::CameraSettingsRecord record_with(const Limits& l, std::uint16_t exp_base = 1, std::uint16_t delay_base = 1) {
  tq5::CameraSettingsRecord r{};
  rec_set(r, timing_desc::minExposureNs, l.min_exp_ns);
  rec_set(r, timing_desc::maxExposureMs, l.max_exp_ms);
  rec_set(r, timing_desc::exposureStepNs, l.exp_step);
  rec_set(r, timing_desc::minDelayNs, l.min_delay_ns);
  rec_set(r, timing_desc::maxDelayMs, l.max_delay_ms);
  rec_set(r, timing_desc::delayStepNs, l.delay_step);
  rec_set<std::uint16_t>(r, rec::exposureTimebase, exp_base);
  rec_set<std::uint16_t>(r, rec::delayTimebase, delay_base);
  return r;
}

// The limits go in before the units are loaded. The unit-range test below expects the loaded
// exposure unit to be held to the range that the maximum allows.
TimingModel model_for(const tq5::CameraSettingsRecord& r) {
  TimingModel m;
  m.set_limits(load_timing_limits(r));
  m.load_units(r);
  return m;
}

TEST(TimeUnits, ConversionTruncatesAndIgnoresBadUnitIndexes) {
  EXPECT_EQ(ConvertTimeUnit(1500, kUnitNsIndex, kUnitUsIndex), 1);
  EXPECT_EQ(ConvertTimeUnit(3, kUnitMsIndex, kUnitNsIndex), 3000000);
  // 4294967295 ms is about 4.29e15 ns, far past 32 bits, so the conversion result must be 64-bit.
  EXPECT_EQ(ConvertTimeUnit(4294967295, kUnitMsIndex, kUnitNsIndex), 4294967295000000);
  // Index 9 is clamped to ms and -3 to ns, so 7 ms converts to 7 * 1000000 ns.
  EXPECT_EQ(ConvertTimeUnit(7, 9, -3), 7000000);  // a unit from a record is brought into range
}

// Each case gives an exposure and a delay before normalisation and the values and units expected
// after it. `corrected` is what normalize must return: whether it changed anything.
struct NormalizeCase {
  const char* what;
  Limits limits;
  TimeValue exposure, delay;
  TimeValue want_exposure, want_delay;
  bool corrected;
};

TEST(TimingNormalize, UnitSwitchesAndLimits) {
  const Limits plain;
  // max_exp_ms is 0, so no exposure reaches 1 ms and the exposure cannot switch up to ms. The last
  // case clamps 4000000000 us to 0 and keeps the us unit.
  const Limits short_exposure{1000, 0, 0, 0, 1000, 0};  // maximum exposure below 1 ms
  const Limits no_delay{1000, 10000, 0, 0, 0, 0};
  // Delays of 4293 us and 4294 us sit on either side of the point where normalisation stops moving
  // a us delay down to ns. 4293 us becomes 4293000 ns.
  const NormalizeCase cases[] = {
      {"4000000000 us goes up to ms", Limits{1000, 5000000, 0, 0, 1000, 0}, {4000000000, 1}, {5000, 1}, {4000000, 2}, {5000, 1}, true},
      {"1 us goes down to ns", plain, {1, 1}, {5000, 1}, {1000, 0}, {5000, 1}, true},
      {"0 ns raised to the minimum", plain, {0, 0}, {5000, 1}, {1000, 0}, {5000, 1}, true},
      {"delay 4293 us goes down to ns", plain, {5, 1}, {4293, 1}, {5, 1}, {4293000, 0}, true},
      {"delay 4294 us stays", plain, {5, 1}, {4294, 1}, {5, 1}, {4294, 1}, false},
      {"above the maximum exposure", plain, {20000, 2}, {5000, 1}, {10000, 2}, {5000, 1}, true},
      {"no delay: every delay becomes 0", no_delay, {5, 1}, {123, 1}, {5, 1}, {0, 0}, true},
      {"in range", plain, {5, 1}, {5000, 1}, {5, 1}, {5000, 1}, false},
      {"short maximum exposure keeps us", short_exposure, {4000000000, 1}, {5000, 1}, {0, 1}, {5000, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = record_with(c.limits);
    const TimingModel m = model_for(r);
    TimeValue e = c.exposure, d = c.delay;
    // normalize is const on the model and corrects both values in place, units included. It
    // returns true only if at least one value or unit changed.
    EXPECT_EQ(m.normalize(e, d), c.corrected);
    EXPECT_EQ(e.value, c.want_exposure.value);
    EXPECT_EQ(e.unit, c.want_exposure.unit);
    EXPECT_EQ(d.value, c.want_delay.value);
    EXPECT_EQ(d.unit, c.want_delay.unit);
  }
}

// With irSensitivity left at 0, the ordinary minimum of 1000 ns is loaded. Once it is 1, the IR
// fields take over, and the ms maxima come out in ns: 20 ms gives 20000000 ns and 2 ms gives
// 2000000 ns.
TEST(TimingNormalize, IrSensitivitySelectsTheIrLimits) {
  auto r = record_with(Limits{});
  rec_set<std::uint32_t>(r, timing_desc::minExposureIrNs, 50000);
  rec_set<std::uint32_t>(r, timing_desc::maxExposureIrMs, 20);
  rec_set<std::uint32_t>(r, timing_desc::maxDelayIrMs, 2);
  EXPECT_EQ(load_timing_limits(r).min_exposure_ns, 1000);
  rec_set<std::uint16_t>(r, rec::irSensitivity, 1);
  const TimingLimits ir = load_timing_limits(r);
  EXPECT_EQ(ir.min_exposure_ns, 50000);
  EXPECT_EQ(ir.max_exposure_ns, 20000000);
  EXPECT_EQ(ir.max_delay_ns, 2000000);
}

// The record asks for ms on both values. The exposure is lowered to us, because its maximum is us,
// while the delay and the diagram keep ms.
TEST(TimingNormalize, UnitRangeFollowsTheMaximumAndTheRecordUnits) {
  auto r = record_with(Limits{1000, 0, 0, 0, 1000, 0}, 2, 2);  // max exposure 0 ns: below 1 ms
  const TimingModel m = model_for(r);
  EXPECT_EQ(m.max_exposure_unit(), kUnitUsIndex);
  EXPECT_EQ(m.exposure_unit(), kUnitUsIndex);
  EXPECT_EQ(m.delay_unit(), kUnitMsIndex);
  EXPECT_EQ(m.diagram_unit(), kUnitMsIndex);
}

// With the frame-rate flag set, 5000000 ms is 5e12 ns, which is too large for 32 bits.
// frameRateExposureNs therefore saturates at 4294967295, while exposureTime and its ms timebase
// are stored unchanged.
TEST(TimingNormalize, StoreCapsTheFrameRateExposureAt32Bits) {
  tq5::CameraSettingsRecord r{};
  TimingModel::store(r, {5000000, kUnitMsIndex}, {7, kUnitUsIndex}, true);
  EXPECT_EQ(tq5::rec_get<std::uint32_t>(r, rec::frameRateExposureNs), 4294967295u);
  EXPECT_EQ(tq5::rec_get<std::uint32_t>(r, rec::exposureTime), 5000000u);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(r, rec::exposureTimebase), kUnitMsIndex);
  EXPECT_EQ(tq5::rec_get<std::uint32_t>(r, rec::delayTime), 7u);
}

// Each case gives a caret segment, counted from the lowest, and the unit index before and after
// the change. It expects the new segment and that segment's first digit in the ns layout. Higher
// segments start earlier in the text: segment 3 starts at 0, segment 2 at 3 and segment 0 at 11.
TEST(TimeEditLayout, CaretSegmentAndItsFirstDigitAfterUnitChange) {
  struct Case {
    int segment, previous, now, want_segment, want_position;
  } cases[] = {
      {0, 0, 1, 0, 11},  // unit grew at the lowest segment: stays at 0
      {1, 0, 1, 0, 11},
      {1, 1, 0, 2, 3},
      {3, 2, 1, 3, 0},   // shrank at the top: stays at 3
      {2, 1, 1, 2, 3},
  };
  for (const auto& c : cases) {
    const int seg = caret_segment_after_unit_change(c.segment, c.previous, c.now);
    EXPECT_EQ(seg, c.want_segment);
    EXPECT_EQ(first_digit_position(time_segments(kUnitNsIndex), seg), c.want_position);
  }
  for (int unit = 0; unit < 3; ++unit) {
    // The last caret position is behind the lowest segment's first digit plus its digits.
    const auto s = time_segments(unit);
    // For units 0 to 2, the lowest segment ends one character before the end of the text.
    EXPECT_EQ(first_digit_position(s, 0) + s[0].digits, time_text_length(unit) - 1) << unit;
  }
}

// The label lists the frame-rate units from the highest down, joined by the separator. Markup(0)
// puts segment 0, the mHz field shown last, in bold.
TEST(TimeEditLayout, UnitLabelMarksTheCaretSegment) {
  controls::TimeEditModel edit;
  const auto segments = frame_rate_segments();
  for (int i = 0; i < 3; ++i) edit.SetSegment(i, segments[i]);
  edit.m_chSeparator = L'.';
  const QString label = edit.Markup(0);
  EXPECT_TRUE(label.startsWith("kHz.Hz.")) << label.toStdString();
  EXPECT_TRUE(label.contains("<b>mHz</b>")) << label.toStdString();
}

// Input to align_frame_rate: the trigger mode, whether the fine step byte is used, the rate, the
// direction of the move, and the expected result.
struct FrameRateCase {
  std::uint16_t trigger;
  bool fine;
  std::uint32_t value;
  bool upwards;
  std::uint32_t want;
};

// A segment value between `minimum` and `count` maps onto slider positions 0 to 10000. For
// example, 500 of 1000 gives 5000, and 59 of 60 gives 9833. The reverse rounds to the nearest
// value: 3335 gives 333.5, which rounds to 334. Anything out of range clamps to the ends, and a
// segment with no room (count not above minimum) always sits at position 0.
TEST(SliderSegment, PositionAndSegmentValueMapBothWays) {
  struct Case {
    double minimum, count;
    std::int64_t segment_value;
    int position;              // of that value
    std::int64_t from_position;
    std::int32_t segment;      // for from_position
  } cases[] = {
      {0, 1000, 0, 0, 0, 0},
      {0, 1000, 500, 5000, 5000, 500},
      {0, 1000, 999, 9990, 10000, 1000},   // the edit keeps it at 999
      {0, 1000, 333, 3330, 3335, 334},     // rounded to the nearest, not truncated
      {0, 60, 59, 9833, 9999, 60},
      {0, 5, 2, 4000, 1000, 1},            // the seconds of a ns value: 0..4
      {0, 1194, 1194, 10000, 10000, 1194},
      {0, 1000, 5000, 10000, 20000, 1000}, // positions and values past the end: the end
      {0, 1000, -3, 0, -7, 0},
      {5, 5, 5, 0, 9000, 5},               // a segment without room
      {0, 0, 0, 0, 10000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.count << " value " << c.segment_value);
    EXPECT_EQ(slider_position(c.segment_value, c.minimum, c.count), c.position);
    EXPECT_EQ(segment_from_slider(c.from_position, c.minimum, c.count), c.segment);
  }
}

// The value is taken to ns, aligned in the requested direction and brought back to its unit. For
// example, 7 us is 7000 ns, which on a 3000 ns step goes down to 6000 (6 us) or up to 9000 (9 us).
// In the last case, 4294967295 is divisible by 3, so the value is already on the step.
TEST(SliderSegment, AlignmentToTheStepInTheValuesUnit) {
  struct Case {
    std::int64_t value;
    int unit;
    std::int64_t step_ns;
    bool downwards;
    std::int64_t aligned;
  } cases[] = {
      {1250, kUnitNsIndex, 100, true, 1200},
      {1250, kUnitNsIndex, 100, false, 1300},
      {1200, kUnitNsIndex, 100, false, 1200},  // on the step already
      {1250, kUnitNsIndex, 0, true, 1250},     // a camera without a step
      {7, kUnitUsIndex, 3000, true, 6},        // 7000 ns down to 6000 ns
      {7, kUnitUsIndex, 3000, false, 9},
      {7, kUnitUsIndex, 100, false, 7},        // whole microseconds are on a 100 ns step
      {4294967295, kUnitMsIndex, 3, false, 4294967295},  // no overflow in ns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(align_in_unit(c.value, c.unit, c.step_ns, c.downwards), c.aligned);
  }
}

// Rates are aligned only in trigger mode 4. Cases with the fine byte align to 1000, the others to
// 100000, and a rate never falls below one step: 10 goes to 1000 and 50 to 100000. Near the 32-bit
// limit, an upward move stops at 4294900000, the last multiple of 100000 that fits, instead of
// wrapping.
TEST(FrameRate, AlignedOnlyInTriggerMode4NeverBelowOneStep) {
  const FrameRateCase cases[] = {
      {4, true, 25500, false, 25000},     {4, true, 25500, true, 26000},
      {4, true, 25000, true, 25000},      {4, true, 10, false, 1000},
      {4, false, 250000, false, 200000},  {4, false, 50, false, 100000},
      {4, false, 4294967295u, true, 4294900000u},
      {0, true, 25500, true, 25500},
  };
  for (const auto& c : cases) {
    tq5::CameraSettingsRecord r{};
    rec_set<std::uint16_t>(r, rec::triggerMode, c.trigger);
    rec_set<std::uint8_t>(r, timing_desc::frameRateStepByte, c.fine ? 0x80 : 0x7F);
    EXPECT_EQ(align_frame_rate(r, c.value, c.upwards), c.want) << c.value << (c.upwards ? " up" : " down");
  }
}

// Each case builds a SyncState and checks every flag that sync_controls derives from it. A slave
// loses the diagram, all timing and all triggers but still forces the auto trigger.
TEST(SyncRoles, WhatEachRoleAllows) {
  struct Case {
    const char* what;
    SyncState state;
    bool diagram, exposure, delay, frame_rate, trigger_auto, trigger_others, force_auto;
  } cases[] = {
      {"off", {0, 2, true, false, false, false, 0}, true, true, true, false, true, true, false},
      {"off, frame-rate mode", {0, 0, true, false, true, false, 0}, true, true, false, true, true, true, false},
      {"off, exposure follows fps", {0, 0, true, true, false, false, 0}, true, true, true, false, true, false, false},
      {"master forces auto", {1, 2, true, false, false, false, 0}, true, true, true, false, false, false, true},
      {"master keeps the trigger on enable", {1, 2, true, false, false, true, 0}, true, true, true, false, false, false, false},
      {"master already auto", {1, 0, true, false, false, false, 0}, true, true, true, false, false, false, false},
      {"slave disables all timing", {2, 1, true, false, false, false, 0}, false, false, false, false, false, false, true},
      {"trigger mode 3 disables timing", {0, 3, true, false, false, false, 0}, false, false, false, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SyncControls got = sync_controls(c.state);
    EXPECT_EQ(got.diagram, c.diagram);
    EXPECT_EQ(got.exposure, c.exposure);
    EXPECT_EQ(got.delay, c.delay);
    EXPECT_EQ(got.frame_rate, c.frame_rate);
    EXPECT_EQ(got.trigger_auto, c.trigger_auto);
    EXPECT_EQ(got.trigger_others, c.trigger_others);
    EXPECT_EQ(got.force_auto_trigger, c.force_auto);
  }
}

// Of the two capability values, only 0x40000 offers both external trigger choices.
TEST(SyncRoles, CapabilitiesGateExternalControlAndSynchronisation) {
  SyncState s;
  s.general_caps = 0x80;
  EXPECT_FALSE(sync_controls(s).trigger_ext_ctrl);
  EXPECT_FALSE(sync_controls(s).trigger_ext_sync);
  s.general_caps = 0x40000;
  EXPECT_TRUE(sync_controls(s).trigger_ext_ctrl);
  EXPECT_TRUE(sync_controls(s).trigger_ext_sync);
  s.trigger_mode = 4;
  EXPECT_FALSE(sync_controls(s).fps_based);  // mode 4 forces frame-rate mode
}

// Writes `name`, with no terminator, into name slot `slot` of signal `i`, and writes the enabled
// and selected-name words at offsets 4 and 12 of that signal's entry.
void set_signal(tq5::CameraSettingsRecord& r, int i, const char* name, int slot, std::uint16_t enabled,
                std::uint16_t selected) {
  std::memcpy(r.bytes + rec::signalNames + rec::hwioDescStride * i + rec::signalNameLength * slot, name,
              std::strlen(name));
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize * i + 4, enabled);
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize * i + 12, selected);
}

// Only signal 2 counts as disabled: it is not enabled, and its selected slot 1 holds "Trigger".
// Signal 0 has another name, signal 1 is enabled, and signal 3 selects a slot past the names. The
// unset index 4 and the negative index -1 also give false.
TEST(TriggerInput, DisabledTriggerSignalAndHostileIndexes) {
  tq5::CameraSettingsRecord r{};
  set_signal(r, 0, "Acq Enbl", 0, 0, 0);
  set_signal(r, 1, "Exp Trig", 0, 1, 0);
  set_signal(r, 2, "Trigger", 1, 0, 1);
  set_signal(r, 3, "Trigger", 0, 0, 0xFFFF);  // selected-name index far past the names
  EXPECT_FALSE(trigger_signal_disabled(r, 0));
  EXPECT_FALSE(trigger_signal_disabled(r, 1));
  EXPECT_TRUE(trigger_signal_disabled(r, 2));
  EXPECT_FALSE(trigger_signal_disabled(r, 3));
  EXPECT_FALSE(trigger_signal_disabled(r, 4));
  EXPECT_FALSE(trigger_signal_disabled(r, -1));
  // A name filling its whole slot without a terminator is read within the slot only.
  tq5::CameraSettingsRecord full{};
  // Slot 0 is filled with 'x' up to its full length and is followed directly by "Trigger" in slot
  // 1. Reading slot 0 must stop at the slot's end, or it would run on into that name.
  std::memset(full.bytes + rec::signalNames, 'x', rec::signalNameLength);
  std::memcpy(full.bytes + rec::signalNames + rec::signalNameLength, "Trigger", 7);
  EXPECT_FALSE(trigger_signal_disabled(full, 0));
}

}  // namespace
}  // namespace wek::campanel::pages
