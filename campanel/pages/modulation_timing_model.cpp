/*
 * Reads camera limits from the settings record and applies the modulation page's timing rules to
 * them. The modulation limits can replace the plain ones, the period edit's segment table is built
 * from the time edit's, and check_period, limit_monitor_offset and clamp_exposures bring the
 * user's values inside those limits. Every function here is free and keeps no state. The record is
 * only read, and the page calls these functions again each time a value changes.
 */
#include "modulation_timing_model.h"

#include <algorithm>

namespace wek::campanel::pages {

using tq5::rec_get;
namespace rec = tq5::rec;

namespace {
// Reads a 32-bit unsigned field and widens it to 64 bits, so that the millisecond maxima
// multiplied by 1000000 below cannot wrap.
std::int64_t u32(const tq5::CameraSettingsRecord& r, std::size_t off) { return rec_get<std::uint32_t>(r, off); }
}  // namespace

TimingLimits load_modulation_limits(const tq5::CameraSettingsRecord& r) {
  TimingLimits l = load_timing_limits(r);
  const bool ir = rec_get<std::uint16_t>(r, rec::irSensitivity) == 1;
  // Only the six exposure and delay fields are replaced below; any other field that
  // load_timing_limits set is kept.
  if (ir || rec_get<std::uint16_t>(r, rec::modulationMode) == 0) return l;
  l.min_exposure_ns = u32(r, rec::minExposureModNs);
  // Maxima are stored in ms and minima and steps in ns; for example, a stored 2 becomes 2000000
  // ns.
  l.max_exposure_ns = u32(r, rec::maxExposureModMs) * 1000000;
  l.min_delay_ns = u32(r, rec::minDelayModNs);
  l.max_delay_ns = u32(r, rec::maxDelayModMs) * 1000000;
  l.exposure_step_ns = u32(r, rec::exposureStepModNs);
  l.delay_step_ns = u32(r, rec::delayStepModNs);
  return l;
}

std::array<controls::TimeEditSegmentDef, 4> period_segments(int unit) {
  std::array<controls::TimeEditSegmentDef, 4> s = time_segments(unit);
  // A larger unit index leaves fewer defined segments. For example, if clamp_unit gives 1, 3 - 1 =
  // 2 segments stay defined and segments 2 and 3 get 0 digits.
  const int defined = 3 - clamp_unit(unit);
  for (int i = 0; i < 4; ++i) {
    if (i >= defined) s[i].digits = 0;
    // Carry is set on segments 0 to 2 and cleared on the last one, whatever the unit.
    s[i].carry = i < 3;
  }
  return s;
}

int period_text_length(int unit) {
  int n = 0;
  for (const auto& s : period_segments(unit)) {
    // Only defined segments count. For example, two defined segments of 3 digits each give 4 + 4 =
    // 8.
    if (s.digits != 0) n += s.digits + 1;
  }
  return n;  // each defined segment with its separator: the characters plus 1
}

std::uint32_t period_in_us(std::uint32_t time, int timebase) {
  std::int64_t us = time;
  // Integer division truncates, so 1999 ns gives 1 us; any other timebase is taken as already in
  // us.
  if (timebase == kUnitNsIndex) us /= 1000;
  if (timebase == kUnitMsIndex) us *= 1000;
  // A millisecond value times 1000 can pass 32 bits, so the result is capped at kMaxTimeValue
  // before the cast.
  return static_cast<std::uint32_t>(std::min(us, kMaxTimeValue));
}

PeriodLimits load_period_limits(const tq5::CameraSettingsRecord& r) {
  PeriodLimits p;
  p.min_ns = u32(r, rec::minPeriodNs);
  p.max_ns = u32(r, rec::maxPeriodMs) * 1000000;
  p.margin_ns = u32(r, rec::periodConditionNs);
  p.step_ns = u32(r, rec::periodStepNs);
  return p;
}

std::int64_t period_field_step_ns(const tq5::CameraSettingsRecord& r) {
  return (rec_get<std::uint32_t>(r, rec::modulationCaps) & 0x1) != 0 ? u32(r, rec::periodStepNs) : 0;
}

bool normalize_period(TimeValue& p, int min_unit, int max_unit, const PeriodLimits& l) {
  return normalize_time(p, min_unit, max_unit, 4000000001, 2, l.min_ns, l.max_ns);
}

PeriodCheck check_period(std::int64_t e, std::int64_t d, std::int64_t p, const PeriodLimits& period,
                         const TimingLimits& timing) {
  PeriodCheck out;
  out.exposure_ns = e;
  out.delay_ns = d;
  const std::int64_t limit = period.max_ns;
  // need is the shortest period that holds everything. For example, e = 10 ms, d = 5 ms and a 1 ms
  // margin give 16 ms, unless min_ns is larger.
  const std::int64_t need = std::max(period.min_ns, e + d + period.margin_ns);
  // The requested period is raised to need and then capped at limit, so it reaches need only when
  // need <= limit.
  std::int64_t np = std::min(std::max(p, need), limit);
  if (period.step_ns > 0) {
    // For example, with a 3 ms step and np = 16 ms, 16 / 3 * 3 = 15 ms is below need, so 18 ms is
    // used if it is within limit.
    np = np / period.step_ns * period.step_ns;
    // Aligning down must not make the period too short for what it holds.
    if (np < need && np + period.step_ns <= limit) np += period.step_ns;
  }
  out.period_ns = np;
  // The period holds both values, so exposure and delay are returned as given with fix none.
  if (need <= limit) return out;

  // What is left of the longest period for exposure and delay; never negative.
  const std::int64_t room = std::max<std::int64_t>(0, limit - period.margin_ns);
  // The inner max keeps std::clamp's lower bound at or below its upper one even when a record's
  // maximum lies below its minimum.
  auto exposure_in_limits = [&](std::int64_t v) {
    return std::clamp(v, timing.min_exposure_ns, std::max(timing.min_exposure_ns, timing.max_exposure_ns));
  };
  auto delay_in_limits = [&](std::int64_t v) {
    return std::clamp(v, timing.min_delay_ns, std::max(timing.min_delay_ns, timing.max_delay_ns));
  };
  // For example, limit 100 ms and margin 2 ms give room 98 ms, so each value gets 49 ms before its
  // own limits apply.
  if (d > limit && e > limit) {
    // Both halves of what the longest period holds, at most 49 ms each.
    const std::int64_t half = std::min<std::int64_t>(49000000, room / 2);
    out.exposure_ns = exposure_in_limits(half);
    out.delay_ns = delay_in_limits(half);
    out.fix = PeriodFix::both;
    out.fix_text = "Fixed delay and exposure!";
  } else if (d <= e) {
    out.exposure_ns = exposure_in_limits(std::max<std::int64_t>(0, room - d));
    out.fix = PeriodFix::exposure;
    out.fix_text = "Fixed exposure!";
  } else {
    out.delay_ns = delay_in_limits(std::max<std::int64_t>(0, room - e));
    out.fix = PeriodFix::delay;
    out.fix_text = "Fixed delay!";
  }
  // The value left alone may not fit beside the other's minimum: then it is cut as well.
  if (out.fix != PeriodFix::both && out.exposure_ns + out.delay_ns > room) {
    if (out.fix == PeriodFix::exposure) {
      out.delay_ns = delay_in_limits(std::max<std::int64_t>(0, room - out.exposure_ns));
    } else {
      out.exposure_ns = exposure_in_limits(std::max<std::int64_t>(0, room - out.delay_ns));
    }
    // Both values were cut in the end, so the report names both.
    out.fix = PeriodFix::both;
    out.fix_text = "Fixed delay and exposure!";
  }
  return out;
}

MonitorWindow load_monitor_window(const tq5::CameraSettingsRecord& r) {
  MonitorWindow w;
  w.min_ns = rec_get<std::int32_t>(r, rec::minMonitorOffsetNs);
  w.max_ns = u32(r, rec::maxMonitorOffsetNs);
  w.lead_ns = u32(r, rec::monitorLeadNs);
  w.step_ns = u32(r, rec::monitorOffsetStepNs);
  return w;
}

std::int64_t limit_monitor_offset(std::int64_t offset, std::int64_t e, std::int64_t d, const MonitorWindow& w) {
  const std::int64_t lower = std::max(w.min_ns, -(w.lead_ns + d));
  const std::int64_t upper = std::min(w.max_ns, e - w.step_ns);
  offset = std::max(offset, lower);
  offset = std::min(offset, upper);  // an empty window keeps its upper end
  if (w.step_ns > 0) offset = offset / w.step_ns * w.step_ns;
  return offset;
}

std::int64_t clamp_exposures(std::int64_t n, std::uint32_t maximum) {
  if (n <= 0) return 1;
  return std::min<std::int64_t>(n, std::max<std::uint32_t>(1, maximum));
}

}  // namespace wek::campanel::pages
