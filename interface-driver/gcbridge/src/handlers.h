// The telegram handlers that answer camera commands from GenICam features, and the number
// and time-unit conversions they share.
//
// Every handler has the dispatch table's signature: it builds its fixed-size response
// (telegram::Response), sends what fits into the caller's buffer and returns a result code.
// Feature failures are logged by the accessors and leave a field at its start value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "telegram.h"

namespace gcbridge {

// ---- number conversions --------------------------------------------------------------------

// The one conversion of a feature value to an integer field: truncated toward zero, NaN
// gives 0, values beyond the field's range give its nearest limit.
template <typename I>
I saturate(double value) {
  static_assert(std::numeric_limits<I>::is_integer);
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // The maximum of a 64-bit type is not exact as a double: compare with the next power of 2.
  if (t >= std::ldexp(1.0, std::numeric_limits<I>::digits)) return std::numeric_limits<I>::max();
  return static_cast<I>(t);
}
// Integer to integer, clamped to the field's range.
template <typename I>
I clampTo(std::int64_t value) {
  if constexpr (std::numeric_limits<I>::is_signed) {
    if (value < static_cast<std::int64_t>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (value > static_cast<std::int64_t>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  } else {
    if (value < 0) return 0;
    if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      return std::numeric_limits<I>::max();
  }
  return static_cast<I>(value);
}
// "Rounded": + 0.5, then truncated (and saturated).
template <typename I>
I rounded(double value) {
  return saturate<I>(value + 0.5);
}

// Values count as positive above the double epsilon.
inline constexpr double kPositive = 2.220446049250313e-16;
inline bool isPositive(double v) { return v > kPositive; }
// The frame period in nanoseconds, 10^9 / f; 0 when f is not positive (no frame rate).
inline double periodNs(double frameRate) { return isPositive(frameRate) ? 1e9 / frameRate : 0.0; }

// A text read as an unsigned decimal number as the C library reads it: leading blanks, an
// optional "+", then at least one digit; what follows the digits is ignored. Nothing when
// no digit stands there or the number does not fit 64 bits; `failure` then names why.
std::optional<std::uint64_t> readUnsigned(const std::string& text, std::string* failure = nullptr);

// ---- time units ----------------------------------------------------------------------------

// Time bases of the telegrams: 0 ns, 1 us, 2 ms; others are kept but scale nothing.
const char* timeBaseUnit(std::uint16_t timeBase);  // "ns", "us", "ms" or "invalid"
// A value in a feature's unit text to a time base, rounded.
std::uint32_t toTimeBase(double value, const std::string& unit, std::uint16_t timeBase);
// A value in a time base to a feature's unit text, unrounded.
double fromTimeBase(std::uint32_t value, std::uint16_t timeBase, const std::string& unit);
// Between unit texts ("ns", "us", anything else taken as "ms") to "ns", "us", "ms" or "s";
// an unknown target leaves the value as it is.
std::uint64_t convertUnits(double value, const std::string& from, const std::string& to, bool round);

// ---- handlers ------------------------------------------------------------------------------

namespace handlers {

using telegram::Output;
using telegram::Request;

#define GCBRIDGE_HANDLER(name) std::uint32_t do_##name(Device&, const Request&, const Output&);
// Identity, status and sensor.
GCBRIDGE_HANDLER(GET_CAMERA_TYPE)
GCBRIDGE_HANDLER(GET_CAMERA_HEALTH_STATUS)
GCBRIDGE_HANDLER(GET_TEMPERATURE)
GCBRIDGE_HANDLER(GET_HARDWARE_VERSIONS)
GCBRIDGE_HANDLER(GET_FIRMWARE_VERSIONS)
GCBRIDGE_HANDLER(GET_CAMERA_NAME)
GCBRIDGE_HANDLER(GET_INFO_STRING)
GCBRIDGE_HANDLER(GET_CAMERA_DESCRIPTION)
GCBRIDGE_HANDLER(GET_ROI)
GCBRIDGE_HANDLER(SET_ROI)
GCBRIDGE_HANDLER(GET_BINNING)
GCBRIDGE_HANDLER(SET_BINNING)
GCBRIDGE_HANDLER(GET_COOLING_SETPOINT_TEMPERATURE)
GCBRIDGE_HANDLER(SET_COOLING_SETPOINT_TEMPERATURE)
GCBRIDGE_HANDLER(GET_SENSOR_FORMAT)
GCBRIDGE_HANDLER(SET_SENSOR_FORMAT)
GCBRIDGE_HANDLER(GET_NUMBER_HW_IO_SIGNALS)
GCBRIDGE_HANDLER(GET_HW_IO_SIGNAL_DESCRIPTION)
// Timing and trigger.
GCBRIDGE_HANDLER(GET_DELAY_EXPOSURE_TIME)
GCBRIDGE_HANDLER(SET_DELAY_EXPOSURE_TIME)
GCBRIDGE_HANDLER(GET_TRIGGER_MODE)
GCBRIDGE_HANDLER(SET_TRIGGER_MODE)
GCBRIDGE_HANDLER(FORCE_TRIGGER)
GCBRIDGE_HANDLER(GET_CAMERA_BUSY_STATUS)
GCBRIDGE_HANDLER(GET_EXP_TRIG_SIGNAL_STATUS)
GCBRIDGE_HANDLER(GET_TIMEBASE)
GCBRIDGE_HANDLER(SET_TIMEBASE)
GCBRIDGE_HANDLER(GET_COC_RUNTIME)
GCBRIDGE_HANDLER(GET_FRAMERATE)
GCBRIDGE_HANDLER(GET_HW_IO_SIGNAL)
GCBRIDGE_HANDLER(SET_HW_IO_SIGNAL)
// Recording, acquisition, time stamp, alignment, metadata.
GCBRIDGE_HANDLER(GET_RECORDING_STATE)
GCBRIDGE_HANDLER(SET_RECORDING_STATE)
GCBRIDGE_HANDLER(GET_ACQUIRE_MODE)
GCBRIDGE_HANDLER(SET_ACQUIRE_MODE)
GCBRIDGE_HANDLER(ARM_CAMERA)
GCBRIDGE_HANDLER(SET_DATE_TIME)
GCBRIDGE_HANDLER(GET_TIMESTAMP_MODE)
GCBRIDGE_HANDLER(SET_TIMESTAMP_MODE)
GCBRIDGE_HANDLER(GET_ACQUIRE_MODE_EX)
GCBRIDGE_HANDLER(SET_ACQUIRE_MODE_EX)
GCBRIDGE_HANDLER(GET_BIT_ALIGNMENT)
GCBRIDGE_HANDLER(SET_BIT_ALIGNMENT)
GCBRIDGE_HANDLER(GET_METADATA_MODE)
GCBRIDGE_HANDLER(SET_METADATA_MODE)
// Short-wave infrared correction data (swir_correction.cpp).
GCBRIDGE_HANDLER(SWIR_GENERATE_CORRECTION_DATA)
#undef GCBRIDGE_HANDLER

// The answer of a command the driver declines: logged like an unknown code, nothing
// written, 0x80031020.
std::uint32_t declineCommand(const char* prefix, const Request& request);

}  // namespace handlers
}  // namespace gcbridge
