// The rules of the modulation timing page without its window: the limits in modulation mode,
// the period that must hold exposure, delay and the camera's margin, the monitor-offset window
// and the number of exposures. Every computed time stays inside its limits; a record whose
// margin or values exceed the period never makes a time negative or wrap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "controls/time_edit_model.h"
#include "timing_model.h"

namespace wek::campanel::pages {

// The plain or IR limits, or, with IR sensitivity off and modulation on, the modulation limits.
TimingLimits load_modulation_limits(const tq5::CameraSettingsRecord& record);

// Segment table of the period edit for a unit (undefined segments have 0 digits).
std::array<controls::TimeEditSegmentDef, 4> period_segments(int unit);
// Characters of the defined segments and separators, plus 1.
int period_text_length(int unit);

// The stored period in microseconds (the page keeps it in us), capped at 32 bits.
std::uint32_t period_in_us(std::uint32_t time, int timebase);

struct PeriodLimits {
  std::int64_t min_ns = 0, max_ns = 0, margin_ns = 0, step_ns = 0;
};
PeriodLimits load_period_limits(const tq5::CameraSettingsRecord& record);
// The step the period's lowest field keeps to when set by the slider: the camera's period step
// where its modulation capabilities (bit 0) say it applies, else none.
std::int64_t period_field_step_ns(const tq5::CameraSettingsRecord& record);

// Brings a period (value in its unit) inside the limits; the unit stays within min..max unit.
// Returns whether it corrected the value or the unit.
bool normalize_period(TimeValue& period, int min_unit, int max_unit, const PeriodLimits& limits);

// Which value the period check had to cut.
enum class PeriodFix { none, exposure, delay, both };

struct PeriodCheck {
  std::int64_t period_ns = 0;
  PeriodFix fix = PeriodFix::none;
  std::int64_t exposure_ns = 0, delay_ns = 0;  // after the cut
  const char* fix_text = "";
};
// The period that holds exposure, delay and the margin, within the period limits and on the
// period step; when even the longest period cannot hold them, exposure or delay (or both) are
// cut to fit, never below their own minimum or above their maximum.
PeriodCheck check_period(std::int64_t exposure_ns, std::int64_t delay_ns, std::int64_t period_ns,
                         const PeriodLimits& period, const TimingLimits& timing);

struct MonitorWindow {
  std::int64_t min_ns = 0, max_ns = 0, lead_ns = 0, step_ns = 0;
};
MonitorWindow load_monitor_window(const tq5::CameraSettingsRecord& record);
// The monitor offset (ns) inside -(lead + delay) .. exposure - step and the camera's window,
// truncated towards zero to the step.
std::int64_t limit_monitor_offset(std::int64_t offset_ns, std::int64_t exposure_ns, std::int64_t delay_ns,
                                  const MonitorWindow& w);

// The number of exposures per period in 1..maximum.
std::int64_t clamp_exposures(std::int64_t n, std::uint32_t maximum);

}  // namespace wek::campanel::pages
