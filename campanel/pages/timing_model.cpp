/*
 * The timing page's rules, kept apart from its window: unit conversion and alignment to the
 * camera's steps, the mapping between a popup slider and one edit segment, the segment tables of
 * the time edits, the camera limits read from the record, normalisation of exposure and delay,
 * frame-rate alignment, the controls each synchronisation role allows, and the trigger-input
 * check. TimingModel holds the limits and the current exposure and delay units. Call set_limits
 * before load_units or normalize, because both the largest unit allowed and the range come from
 * the limits. Values are counted in a unit index, where kUnitNs gives nanoseconds per unit, and
 * are compared in ns.
 */
#include "timing_model.h"

#include <algorithm>
#include <string_view>

#include "record_capacity.h"

namespace wek::campanel::pages {

using tq5::rec_get;
using tq5::rec_set;
namespace rec = tq5::rec;
using controls::TimeEditSegmentDef;

// Each index is used to look up kUnitNs, so anything outside 0..2 (such as a time base read from a
// record) is pinned to ns or ms first.
int clamp_unit(int unit) { return std::clamp(unit, 0, 2); }

// The value goes through ns: 1500 us to ms is 1500 * 1000 / 1000000 = 1, truncated. Values up to
// kMaxTimeValue times 1000000 still fit in 64 bits.
std::int64_t ConvertTimeUnit(std::int64_t v, int from, int to) {
  return v * kUnitNs[clamp_unit(from)] / kUnitNs[clamp_unit(to)];
}

// With step 100, 1250 ns gives 1200 downwards and 1300 upwards. A step of 0, taken from a record
// that has none, leaves the value alone and is never divided by.
std::int64_t align_to_step(std::int64_t ns, std::int64_t step, bool downwards) {
  if (step <= 0 || ns % step == 0) return ns;
  const std::int64_t down = ns / step * step;
  return downwards ? down : down + step;
}

// Aligns in ns and divides back: 3 us with a 2000 ns step gives 3000, then 2000 downwards, then 2
// us.
std::int64_t align_in_unit(std::int64_t value, int unit, std::int64_t step_ns, bool downwards) {
  const std::int64_t mult = kUnitNs[clamp_unit(unit)];
  return align_to_step(value * mult, step_ns, downwards) / mult;
}

// With minimum 0 and count 1000, the value 250 sits at 2500. The negated test also treats a NaN
// room as no room.
int slider_position(std::int64_t segment_value, double minimum, double count) {
  const double room = count - minimum;
  if (!(room > 0)) return 0;
  const double position = (static_cast<double>(segment_value) - minimum) * 10000 / room;
  return static_cast<int>(std::clamp(position, 0.0, 10000.0));
}

std::int32_t segment_from_slider(std::int64_t position, double minimum, double count) {
  const double room = count - minimum;
  if (!(room > 0)) return static_cast<std::int32_t>(minimum);
  const double p = static_cast<double>(std::clamp<std::int64_t>(position, 0, 10000));
  return static_cast<std::int32_t>(room * p / 10000 + 0.5 + minimum);
}

// Segment 0 is the unit itself and each higher segment is a larger unit: ns..s for ns, us..min for
// us, ms..h for ms. An out-of-range unit takes the table of the clamped unit.
std::array<TimeEditSegmentDef, 4> time_segments(int unit) {
  switch (clamp_unit(unit)) {
    case kUnitNsIndex:
      return {{{3, 1, 0, 1000, true, "ns"},
               {3, 1000, 0, 1000, true, "us"},
               {3, 1000000, 0, 1000, true, "ms"},
               {2, 1000000000, 0, 5, false, "s"}}};
    case kUnitUsIndex:
      return {{{3, 1, 0, 1000, true, "us"},
               {3, 1000, 0, 1000, true, "ms"},
               {2, 1000000, 0, 60, true, "s"},
               {2, 60000000, 0, 73, false, "min"}}};
    default:
      return {{{3, 1, 0, 1000, true, "ms"},
               {2, 1000, 0, 60, true, "s"},
               {2, 60000, 0, 60, true, "min"},
               {4, 3600000, 0, 1194, false, "h"}}};
  }
}

// Frame rates are counted in mHz, so the three segments are mHz, Hz and kHz.
std::array<TimeEditSegmentDef, 3> frame_rate_segments() {
  return {{{3, 1, 0, 1000, true, "mHz"}, {3, 1000, 0, 1000, true, "Hz"}, {3, 1000000, 0, 200, false, "kHz"}}};
}

int time_text_length(int unit) { return clamp_unit(unit) == kUnitUsIndex ? 14 : 15; }

// When the diagram unit rises (for example us to ms), the digits under the caret now sit one
// segment lower in the new table, and one segment higher when it falls. The result is kept within
// the four segments.
int caret_segment_after_unit_change(int segment, int previous, int now) {
  if (now > previous) --segment;
  if (now < previous) ++segment;
  return std::clamp(segment, 0, 3);
}

// The text starts with segment 3. Each lower segment starts after the digits of every higher one
// plus one separator for each of them.
int first_digit_position(const std::array<TimeEditSegmentDef, 4>& segments, int segment) {
  int pos = 0;
  for (int i = 3; i > std::clamp(segment, 0, 3); --i) pos += segments[i].digits + 1;
  return pos;
}

// The limits switch to their IR fields only when irSensitivity is exactly 1. The maxima are held
// in ms and scaled to ns, so a maxExposureMs of 2000 becomes 2,000,000,000 ns.
TimingLimits load_timing_limits(const tq5::CameraSettingsRecord& r) {
  namespace d = timing_desc;
  auto u32 = [&](std::size_t off) { return static_cast<std::int64_t>(rec_get<std::uint32_t>(r, off)); };
  TimingLimits l;
  l.delay_step_ns = u32(d::delayStepNs);
  l.exposure_step_ns = u32(d::exposureStepNs);
  const bool ir = rec_get<std::uint16_t>(r, rec::irSensitivity) == 1;
  l.min_exposure_ns = u32(ir ? d::minExposureIrNs : d::minExposureNs);
  l.max_exposure_ns = u32(ir ? d::maxExposureIrMs : d::maxExposureMs) * 1000000;
  l.min_delay_ns = u32(ir ? d::minDelayIrNs : d::minDelayNs);
  l.max_delay_ns = u32(ir ? d::maxDelayIrMs : d::maxDelayMs) * 1000000;
  return l;
}

// A maximum delay of 0 ms means the camera offers no delay, so the page disables the delay row and
// the diagram's delay.
bool camera_without_delay(const tq5::CameraSettingsRecord& r) {
  return rec_get<std::uint32_t>(r, timing_desc::maxDelayMs) == 0;
}

// Both values may always drop to ns. They may rise to us when the maximum is under 1 ms, and to ms
// otherwise. The record's time bases are then capped by these maxima.
void TimingModel::load_units(const tq5::CameraSettingsRecord& r) {
  min_exposure_unit_ = min_delay_unit_ = 0;
  max_exposure_unit_ = limits_.max_exposure_ns < 1000000 ? kUnitUsIndex : kUnitMsIndex;
  max_delay_unit_ = limits_.max_delay_ns < 1000000 ? kUnitUsIndex : kUnitMsIndex;
  set_units(std::min<int>(rec_get<std::uint16_t>(r, rec::exposureTimebase), max_exposure_unit_),
            std::min<int>(rec_get<std::uint16_t>(r, rec::delayTimebase), max_delay_unit_));
}

void TimingModel::set_units(int exposure_unit, int delay_unit) {
  exposure_unit_ = clamp_unit(exposure_unit);
  delay_unit_ = clamp_unit(delay_unit);
}

// Moves at most one unit each way per call. For example, 4,000,000,000 ns becomes 4,000,000 us,
// and 20 us with a threshold of 4294 becomes 20000 ns. The maximum check also takes the minimum
// into account, so when min_ns lies above max_ns the result is max_ns.
bool normalize_time(TimeValue& v, int min_unit, int max_unit, std::int64_t unit_up_from, std::int64_t unit_down_below,
                    std::int64_t min_ns, std::int64_t max_ns) {
  bool changed = false;
  v.unit = clamp_unit(v.unit);
  if (v.value >= unit_up_from && v.unit < max_unit) {
    ++v.unit;
    v.value /= 1000;
    changed = true;
  }
  if (v.value < unit_down_below && v.unit > min_unit) {
    --v.unit;
    v.value *= 1000;
    changed = true;
  }
  const std::int64_t mult = kUnitNs[v.unit];
  if (v.value * mult < min_ns) {
    v.value = min_ns / mult;
    changed = true;
  }
  if (std::max(v.value * mult, min_ns) > max_ns) {
    v.value = max_ns / mult;
    changed = true;
  }
  return changed;
}

// Exposure moves down a unit only below 2. Delay moves down below 4294, and 4294 times 1000 still
// fits the record's 32-bit field. Both move up from 4,000,000,000.
bool TimingModel::normalize(TimeValue& exposure, TimeValue& delay) const {
  const bool e = normalize_time(exposure, min_exposure_unit_, max_exposure_unit_, 4000000000, 2,
                                limits_.min_exposure_ns, limits_.max_exposure_ns);
  const bool d = normalize_time(delay, min_delay_unit_, max_delay_unit_, 4000000000, 4294, limits_.min_delay_ns,
                                limits_.max_delay_ns);
  return e || d;
}

// Negative values are written as 0 and values above kMaxTimeValue as kMaxTimeValue. The frame-rate
// exposure is always kept in ns.
void TimingModel::store(tq5::CameraSettingsRecord& r, const TimeValue& exposure, const TimeValue& delay,
                        bool frame_rate_camera) {
  auto u32 = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, kMaxTimeValue)); };
  rec_set<std::uint16_t>(r, rec::exposureTimebase, static_cast<std::uint16_t>(exposure.unit));
  rec_set<std::uint16_t>(r, rec::delayTimebase, static_cast<std::uint16_t>(delay.unit));
  rec_set<std::uint32_t>(r, rec::exposureTime, u32(exposure.value));
  rec_set<std::uint32_t>(r, rec::delayTime, u32(delay.value));
  if (frame_rate_camera) {
    rec_set<std::uint32_t>(r, rec::frameRateExposureNs, u32(exposure.value * kUnitNs[clamp_unit(exposure.unit)]));
  }
}

// Bit 0x80 of the step byte gives steps of 1000 mHz; otherwise steps are 100000 mHz. Example:
// 25,550,000 gives 25,500,000, and 25,600,000 when stepping up. A value below one step becomes one
// step.
std::uint32_t align_frame_rate(const tq5::CameraSettingsRecord& r, std::uint32_t value, bool upwards) {
  if (rec_get<std::uint16_t>(r, rec::triggerMode) != 4) return value;
  const std::int64_t step = (rec_get<std::uint8_t>(r, timing_desc::frameRateStepByte) & 0x80) ? 1000 : 100000;
  std::int64_t result = step * std::max<std::int64_t>(1, value / step);
  if (result != value && upwards) result += step;
  // The step above the largest frame rate would not fit: stay on the last whole step.
  while (result > kMaxTimeValue) result -= step;
  return static_cast<std::uint32_t>(result);
}

// With synchronisation off, the page's enable state and the FPS-exposure flag decide the trigger
// radios. A master keeps the diagram and rows but no trigger radio. A slave gets nothing, and
// neither does trigger mode 3 in any role. Leaving the off role with a trigger mode other than
// auto forces auto unless keep_trigger is set.
SyncControls sync_controls(const SyncState& s) {
  SyncControls c;
  // Capability bit 0x80 withholds external exposure control; bit 0x40000 offers external
  // synchronisation.
  const bool ext_ctrl_offered = (s.general_caps & 0x80) == 0;
  const bool ext_sync_offered = (s.general_caps & 0x40000) != 0;
  if (s.sync_mode == 0) {
    c.diagram = true;
    c.trigger_auto = s.enable;
    if (!s.fps_exposure) {
      c.trigger_others = s.enable;
      c.trigger_ext_ctrl = s.enable && ext_ctrl_offered;
      c.trigger_ext_sync = s.enable && ext_sync_offered;
    }
    c.exposure = true;
    c.frame_rate = s.frame_rate_mode;
    c.delay = !s.frame_rate_mode;
    c.fps_based = s.enable && s.trigger_mode != 4;
  } else {
    c.diagram = s.sync_mode == 1;
    c.exposure = c.diagram;
    c.frame_rate = c.diagram && s.frame_rate_mode;
    c.delay = c.diagram && !s.frame_rate_mode;
    c.fps_based = c.diagram && s.enable && s.trigger_mode != 4;
    c.force_auto_trigger = !s.keep_trigger && s.trigger_mode != 0;
  }
  if (s.sync_mode == 2 || s.trigger_mode == 3) {
    c.diagram = c.exposure = c.delay = c.frame_rate = c.fps_based = false;
  }
  return c;
}

// Each signal has a block in the record. A 1 at offset 4 of the block counts as enabled. Offset 12
// selects one of up to four names, which are read from the signal-name table at the signal's
// stride.
bool trigger_signal_disabled(const tq5::CameraSettingsRecord& r, int index) {
  if (index < 0 || index > 3) return false;
  const std::size_t signal = rec::hwioSignals + rec::hwioSignalSize * static_cast<std::size_t>(index);
  if (rec_get<std::uint16_t>(r, signal + 4) == 1) return false;
  const std::uint16_t selected = rec_get<std::uint16_t>(r, signal + 12);
  if (selected > 3) return false;
  const std::string_view name = fixed_text(
      r, rec::signalNames + rec::hwioDescStride * static_cast<std::size_t>(index) + rec::signalNameLength * selected,
      rec::signalNameLength);
  return name.find("Trigger") != std::string_view::npos;
}

}  // namespace wek::campanel::pages
