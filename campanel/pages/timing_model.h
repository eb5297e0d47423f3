// The rules of the timing page without its window: time units and their conversion, the
// camera's exposure and delay limits, the normalisation that keeps both values inside them and
// in a readable unit, frame-rate alignment, the synchronisation roles and the trigger-input
// check. Every limit and step comes from the record and may be 0; none is divided by.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controls/time_edit_model.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

// Description fields the timing pages read (absolute record offsets).
namespace timing_desc {
inline constexpr std::size_t minDelayNs = 1648, maxDelayMs = 1652, delayStepNs = 1656,
                             minExposureNs = 1660, maxExposureMs = 1664, exposureStepNs = 1668,
                             minDelayIrNs = 1672, maxDelayIrMs = 1676, minExposureIrNs = 1680,
                             maxExposureIrMs = 1684, frameRateStepByte = 1736;
}  // namespace timing_desc

// Unit indices: nanoseconds per unit is kUnitNs[unit].
inline constexpr int kUnitNsIndex = 0, kUnitUsIndex = 1, kUnitMsIndex = 2;
inline constexpr std::array<std::int64_t, 3> kUnitNs{1, 1000, 1000000};
inline constexpr std::int64_t kMaxTimeValue = 4294967295;

// A unit index from outside (record, caller) brought into 0..2.
int clamp_unit(int unit);
// v in unit `from` as a value in unit `to`, truncating.
std::int64_t ConvertTimeUnit(std::int64_t v, int from, int to);
// A value in ns aligned to `step` (unchanged when the step is not positive or it is a multiple).
std::int64_t align_to_step(std::int64_t ns, std::int64_t step, bool downwards);
// A value counted in `unit` aligned to a step given in ns, and counted in `unit` again.
std::int64_t align_in_unit(std::int64_t value, int unit, std::int64_t step_ns, bool downwards);

// The popup slider spans one segment of a time edit, minimum .. count (exclusive), as
// positions 0..10000. A segment without room (count not above the minimum) sits at 0.
int slider_position(std::int64_t segment_value, double minimum, double count);
// The segment value for a position (outside 0..10000 taken as its end), to the nearest whole.
std::int32_t segment_from_slider(std::int64_t position, double minimum, double count);

// Segment tables of the time edits, segment 0 first.
std::array<controls::TimeEditSegmentDef, 4> time_segments(int unit);
std::array<controls::TimeEditSegmentDef, 3> frame_rate_segments();
// The text length passed to the edit and the caret's last position for a unit.
int time_text_length(int unit);
// The segment that holds the caret after the diagram unit moved from `previous` to `now`.
int caret_segment_after_unit_change(int segment, int previous, int now);
// The first character of `segment` in a text laid out by `segments`.
int first_digit_position(const std::array<controls::TimeEditSegmentDef, 4>& segments, int segment);

struct TimingLimits {
  std::int64_t min_exposure_ns = 0, max_exposure_ns = 0, min_delay_ns = 0, max_delay_ns = 0;
  std::int64_t exposure_step_ns = 0, delay_step_ns = 0;
};
// The plain limits, or the IR limits while IR sensitivity is on.
TimingLimits load_timing_limits(const tq5::CameraSettingsRecord& record);
// The camera has no delay at all.
bool camera_without_delay(const tq5::CameraSettingsRecord& record);

// One time value and the unit it is counted in.
struct TimeValue {
  std::int64_t value = 0;
  int unit = 0;
};

// A time moved one unit up when it reaches `unit_up_from`, one unit down when below
// `unit_down_below` (within min..max unit), then brought into min_ns..max_ns (the maximum wins
// when the two cross). Returns whether the value or its unit changed.
bool normalize_time(TimeValue& v, int min_unit, int max_unit, std::int64_t unit_up_from, std::int64_t unit_down_below,
                    std::int64_t min_ns, std::int64_t max_ns);

// Exposure and delay with their units and allowed unit ranges.
class TimingModel {
 public:
  void set_limits(const TimingLimits& limits) { limits_ = limits; }
  const TimingLimits& limits() const { return limits_; }

  // Allowed unit ranges from the limits, and the units of the record's time bases.
  void load_units(const tq5::CameraSettingsRecord& record);
  // Changes the units and values of exposure and delay so that both lie in their limits and
  // are shown in a readable unit. Returns whether anything was corrected.
  bool normalize(TimeValue& exposure, TimeValue& delay) const;
  // Adopts the normalised units; the diagram unit follows.
  void set_units(int exposure_unit, int delay_unit);

  int exposure_unit() const { return exposure_unit_; }
  int delay_unit() const { return delay_unit_; }
  int diagram_unit() const { return exposure_unit_ > delay_unit_ ? exposure_unit_ : delay_unit_; }
  int max_exposure_unit() const { return max_exposure_unit_; }
  int max_delay_unit() const { return max_delay_unit_; }

  // Writes exposure and delay (and, for frame-rate cameras, the exposure in ns that goes with
  // the frame rate) into the record.
  static void store(tq5::CameraSettingsRecord& record, const TimeValue& exposure, const TimeValue& delay,
                    bool frame_rate_camera);

 private:
  TimingLimits limits_;
  int exposure_unit_ = 0, delay_unit_ = 0;
  int min_exposure_unit_ = 0, max_exposure_unit_ = 2, min_delay_unit_ = 0, max_delay_unit_ = 2;
};

// The frame rate (mHz) in trigger mode 4: whole steps of 1 Hz or 100 Hz, never below one step;
// one step more when stepping up and the value was between steps. Other modes: unchanged.
std::uint32_t align_frame_rate(const tq5::CameraSettingsRecord& record, std::uint32_t value, bool upwards);

// What a synchronisation role allows (templates with the synchronisation group).
struct SyncControls {
  bool diagram = false;
  bool trigger_auto = false;   // radio "Auto Sequence"
  bool trigger_others = false; // radios 1009, 1010
  bool trigger_ext_ctrl = false;
  bool trigger_ext_sync = false;
  bool exposure = false;       // exposure edit, spin, slider, arrows
  bool delay = false;          // delay controls
  bool frame_rate = false;     // frame-rate controls
  bool fps_based = false;      // check box "FPS based"
  bool force_auto_trigger = false;
};
struct SyncState {
  int sync_mode = 0;  // 0 off, 1 master, 2 slave
  int trigger_mode = 0;
  bool enable = true;
  bool fps_exposure = false;
  bool frame_rate_mode = false;
  bool keep_trigger = false;
  std::uint32_t general_caps = 0;
};
SyncControls sync_controls(const SyncState& s);

// The trigger-input check: whether the hardware I/O signal `index` (0..3) is disabled while
// its selected name contains "Trigger". A selected-name index outside 0..3 names nothing.
bool trigger_signal_disabled(const tq5::CameraSettingsRecord& record, int index);

}  // namespace wek::campanel::pages
