// Timing and trigger telegrams (command group 0x12): delay and exposure time, time bases,
// trigger mode, software trigger, cycle time and frame rate. The camera has no delay of its
// own: the delay is the part of the frame period (from the frame-rate features) that the
// exposure leaves over. Also the unit conversions the handlers share.
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "codes.h"
#include "device.h"
#include "handler_util.h"
#include "handlers.h"
#include "wek/logging/logging.h"

namespace gcbridge {

// ---- shared conversions --------------------------------------------------------------------

std::optional<std::uint64_t> readUnsigned(const std::string& text, std::string* failure) {
  // Skips leading spaces and '\t' through '\r', then an optional '+', then reads digits up to the
  // first non-digit; text after that is ignored. "12ab" gives 12, while "-5" and "" fail with
  // "invalid_argument".
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    if (failure) *failure = "invalid_argument";
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Checks before each step so that value*10+digit cannot pass the 64-bit maximum. Thus
    // "18446744073709551615" is read, but "18446744073709551616" fails at its last digit with
    // "out_of_range".
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      if (failure) *failure = "out_of_range";
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

const char* timeBaseUnit(std::uint16_t timeBase) {
  // Time bases 0, 1 and 2 map to "ns", "us" and "ms"; any other value is "invalid".
  switch (timeBase) {
    case 0: return "ns";
    case 1: return "us";
    case 2: return "ms";
    default: return "invalid";
  }
}

namespace {

// Exponent of 10 of a unit relative to nanoseconds; nothing for an unknown unit.
std::optional<int> unitExponent(const std::string& unit) {
  // Only these three names are known. "s", "Fps" and "" give nothing.
  if (unit == "ns") return 0;
  if (unit == "us") return 3;
  if (unit == "ms") return 6;
  return std::nullopt;
}

std::optional<int> timeBaseExponent(std::uint16_t timeBase) {
  // Gives 0, 3 and 6 for time bases 0..2, matching the units of timeBaseUnit.
  if (timeBase <= 2) return 3 * timeBase;
  return std::nullopt;
}

double scale(double value, int fromExponent, int toExponent) {
  // For example, 2.5 "us" to nanoseconds is 2.5 * 10^(3-0) = 2500.
  return value * std::pow(10.0, fromExponent - toExponent);
}

}  // namespace

std::uint32_t toTimeBase(double value, const std::string& unit, std::uint16_t timeBase) {
  // If the unit or the time base is unknown, the value is not scaled, only rounded. For example,
  // 1500 "us" in time base 2 is 1500 * 10^(3-6) = 1.5 before rounding.
  const auto u = unitExponent(unit);
  const auto t = timeBaseExponent(timeBase);
  if (u && t) value = scale(value, *u, *t);
  return rounded<std::uint32_t>(value);
}

double fromTimeBase(std::uint32_t value, std::uint16_t timeBase, const std::string& unit) {
  // This is the reverse of toTimeBase, without rounding. For example, 3 in time base 2 to "us" is
  // 3 * 10^(6-3) = 3000; an unknown unit or time base returns the value as given.
  const auto u = unitExponent(unit);
  const auto t = timeBaseExponent(timeBase);
  const double v = value;
  return (u && t) ? scale(v, *t, *u) : v;
}

std::uint64_t convertUnits(double value, const std::string& from, const std::string& to, bool round) {
  // Any source other than "ns" and "us" is taken as milliseconds.
  const int f = from == "ns" ? 0 : from == "us" ? 3 : 6;
  // Only here can the target be "s". For example, 2500000 "us" to "s" is 2500000 * 10^(3-9) = 2.5.
  // An unknown target leaves the value unscaled.
  std::optional<int> t;
  if (to == "ns") t = 0;
  else if (to == "us") t = 3;
  else if (to == "ms") t = 6;
  else if (to == "s") t = 9;
  // The listed conversions only: the same unit (other than "ms" to "ms") is not one of them.
  if (t && *t != f) value = scale(value, f, *t);
  // Callers pass false where they want the saturate path instead of rounding, for example for
  // seconds in GET_COC_RUNTIME and whole milliseconds in GET_FRAMERATE.
  return round ? rounded<std::uint64_t>(value) : saturate<std::uint64_t>(value);
}

namespace handlers {

// Logs the code and the size with log handle 0 and returns the unknown-command code; no response
// is sent.
std::uint32_t declineCommand(const char* prefix, const Request& request) {
  log_printf(0x20, 0, "%s: Unknown command code: 0x%04X, size: %d", prefix,
             static_cast<unsigned>(request.code()), static_cast<int>(request.msgSize()));
  return kErrUnknownCommand;
}

namespace {

// AFR and AFRE in the log lines below refer to the frame rate and its enable switch.
constexpr char kExposure[] = "ExposureTime";
constexpr char kFrameRate[] = "AcquisitionFrameRate";
constexpr char kFrameRateEnable[] = "AcquisitionFrameRateEnable";

// The frame rate's value, limits and unit, filled in by a single getFloat call.
struct FrameRate {
  double value = 0, minimum = 0, maximum = 0, increment = 0;
  std::string unit;
};

FrameRate readFrameRate(const NodeMap& m) {
  FrameRate r;
  r.value = getFloat(m, kFrameRate, &r.minimum, &r.maximum, &r.increment, &r.unit);
  return r;
}

// The delay of the answer in the delay time base from a delay in nanoseconds; a negative
// delay (the exposure fills the frame) is 0.
std::uint32_t delayInTimeBase(double ns, std::uint16_t timeBase) { return toTimeBase(ns, "ns", timeBase); }

// A 13-byte response: the delay at offset 4 and the exposure at offset 8, each in its own time
// base.
void answerDelayExposure(const char* prefix, const Output& out, std::uint16_t code, std::uint32_t delay,
                         std::uint32_t exposure) {
  telegram::Response r(code, 13);
  r.putU32(4, delay);
  r.putU32(8, exposure);
  r.send(prefix, out);
}

}  // namespace

std::uint32_t do_GET_DELAY_EXPOSURE_TIME(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_DELAY_EXPOSURE_TIME";
  Features f(device);
  // The time bases kept by the device, as set through SET_TIMEBASE.
  const std::uint16_t expBase = device.exposureTimeBase();
  const std::uint16_t delayBase = device.delayTimeBase();
  std::string unit;
  const double x = getFloat(f.map, kExposure, nullptr, nullptr, nullptr, &unit);
  const std::uint32_t exposure = toTimeBase(x, unit, expBase);
  std::uint32_t delay = 0;
  const FrameRate afr = readFrameRate(f.map);
  // The exposure in nanoseconds, for comparing with frame periods.
  const std::uint64_t exposureNs = convertUnits(x, unit, "ns", true);
  const int ex = saturate<int>(static_cast<double>(exposure));

  // Only the last branch computes a delay. The three before it answer delay 0: the exposure fills
  // at least the slowest frame, the switch cannot be read, or the switch is off.
  if (isPositive(afr.minimum) && static_cast<double>(exposureNs) >= periodNs(afr.minimum)) {
    log_printf(0x8, f.lh, "do_GET_DELAY_EXPOSURE_TIME: Exposure: %d%s; min(AFR): %.2fFps", ex,
               timeBaseUnit(expBase), afr.minimum);
  } else if (!isFeatureReadable(f.map, kFrameRateEnable)) {
    log_printf(0x8, f.lh, "do_GET_DELAY_EXPOSURE_TIME: AFRE not readable; Exposure: %d%s; min(AFR): %.2fFps", ex,
               timeBaseUnit(expBase), afr.minimum);
  } else if (!getBoolean(f.map, kFrameRateEnable)) {
    log_printf(0x8, f.lh, "%s: Exposure: %d%s; AFR: (auto) --> Delay: %d%s", kPrefix, ex, timeBaseUnit(expBase), 0,
               timeBaseUnit(delayBase));
  } else {
    // An unexpected unit is only logged; the delay is computed anyway.
    if (!afr.unit.empty() && afr.unit != "Fps" && afr.unit != "Hz")
      log_printf(0x8, f.lh, "%s: Unknown unit: <%s>, expected <Fps> or <Hz>.", kPrefix, afr.unit.c_str());
    double d = 0;
    // At or below the minimum rate, the delay is the truncated period of the slowest frame minus
    // the exposure.
    if (!isPositive(afr.value - afr.minimum)) {
      d = std::trunc(periodNs(afr.minimum)) - static_cast<double>(exposureNs);
    } else {
      // The exposure comes back in nanoseconds from its time-base value, so the rounding of
      // toTimeBase is included. If the fastest frame's period exceeds it, the delay is the current
      // period minus the fastest period. Otherwise, if the current period exceeds it, the delay is
      // the current period minus the exposure. If neither holds, the delay is 0.
      const double e = fromTimeBase(exposure, expBase, "ns");
      if (periodNs(afr.maximum) > e) d = periodNs(afr.value) - periodNs(afr.maximum);
      else if (periodNs(afr.value) > e) d = periodNs(afr.value) - e;
    }
    delay = delayInTimeBase(d, delayBase);
    log_printf(0x8, f.lh, "%s: Exposure: %d%s; AFR: %.2fFps (afr_max: %.2f, inc: %.2f) --> Delay: %d%s", kPrefix, ex,
               timeBaseUnit(expBase), afr.value, afr.maximum, afr.increment, saturate<int>(static_cast<double>(delay)),
               timeBaseUnit(delayBase));
  }
  answerDelayExposure(kPrefix, out, request.code(), delay, exposure);
  return kOk;
}

std::uint32_t do_SET_DELAY_EXPOSURE_TIME(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_DELAY_EXPOSURE_TIME";
  Features f(device);
  const std::uint16_t expBase = device.exposureTimeBase();
  const std::uint16_t delayBase = device.delayTimeBase();
  const char* expUnitText = timeBaseUnit(expBase);
  const char* delayUnitText = timeBaseUnit(delayBase);
  // The request layout matches the answer: the delay at offset 4 and the exposure at offset 8.
  const std::uint32_t requestedDelay = telegram::getU32(request.data + 4);
  const std::uint32_t requestedExposure = telegram::getU32(request.data + 8);

  // 1, 2: the exposure on the feature's grid and within its limits.
  double emin = 0, emax = 0, einc = 0;
  std::string unit;
  getFloat(f.map, kExposure, &emin, &emax, &einc, &unit);
  // Puts the request in the feature's own unit and snaps it onto the increment grid. With emin 10,
  // einc 5 and e 23, this gives 10 + round(13/5)*5 = 25.
  double e = fromTimeBase(requestedExposure, expBase, unit);
  if (isPositive(einc)) {
    if (e < emin) e = emin;
    else e = emin + std::round((e - emin) / einc) * einc;
  }
  // The clamp comes after snapping, because rounding up on the grid can pass emax.
  if (e > emax) {
    log_printf(0x8, f.lh, "%s: new exposure time %.3f%s greater max limit: %.3f%s", kPrefix, e, unit.c_str(), emax,
               unit.c_str());
    e = emax;
  } else if (e < emin) {
    log_printf(0x8, f.lh, "%s: new exposure time %.3f%s smaller min limit: %.3f%s", kPrefix, e, unit.c_str(), emin,
               unit.c_str());
    e = emin;
  }
  setFloat(f.map, kExposure, e);
  // Everything below uses the exposure the camera took, read back here, rather than the requested
  // one.
  const double x = getFloat(f.map, kExposure);
  std::uint32_t exposure = toTimeBase(x, unit, expBase);
  const std::uint64_t xNs = convertUnits(x, unit, "ns", true);
  // Writes the read-back exposure again after the frame-rate writes below, and takes the answered
  // exposure from a fresh read.
  const auto rewriteExposure = [&] {
    setFloat(f.map, kExposure, x);
    exposure = toTimeBase(getFloat(f.map, kExposure), unit, expBase);
  };
  const auto ex = [&] { return saturate<int>(static_cast<double>(exposure)); };

  // 3, 4: an exposure longer than the slowest frame, or no frame-rate switch: no delay.
  FrameRate afr = readFrameRate(f.map);
  // The exposure alone fills the slowest frame. The switch is turned off where it can be written,
  // and the answer is delay 0 without a frame-rate write.
  if (isPositive(afr.minimum) && static_cast<double>(xNs) >= periodNs(afr.minimum)) {
    if (isFeatureWritable(f.map, kFrameRateEnable)) setBoolean(f.map, kFrameRateEnable, false);
    log_printf(0x8, f.lh, "%s: Exposure: %d%s; > min(AFR): %.2fFps --> Delay: %d%s", kPrefix, ex(), expUnitText,
               afr.minimum, 0, delayUnitText);
    answerDelayExposure(kPrefix, out, request.code(), 0, exposure);
    return kOk;
  }
  // Without a writable switch the frame rate is not touched and the delay is 0.
  if (!isFeatureWritable(f.map, kFrameRateEnable)) {
    log_printf(0x8, f.lh, "%s: AFRE not readable; Exposure: %d%s; > min(AFR): %.2fFps --> Delay: %d%s", kPrefix, ex(),
               expUnitText, afr.minimum, 0, delayUnitText);
    answerDelayExposure(kPrefix, out, request.code(), 0, exposure);
    return kOk;
  }

  // 5, 6: exposure and delay beyond the slowest frame: the slowest frame.
  setBoolean(f.map, kFrameRateEnable, true);
  const double requestedNs = fromTimeBase(requestedDelay, delayBase, "ns");
  const double exposureNs = fromTimeBase(exposure, expBase, "ns");
  std::uint32_t delay = 0;
  // The requested delay plus the exposure reach the slowest frame's period, so the slowest rate is
  // set. The delay is what that period leaves after the exposure.
  if (isPositive(afr.minimum) && requestedNs + exposureNs >= periodNs(afr.minimum)) {
    setFloat(f.map, kFrameRate, afr.minimum);
    delay = delayInTimeBase(std::trunc(periodNs(afr.minimum)) - static_cast<double>(xNs), delayBase);
    log_printf(0x8, f.lh, "%s: Exposure: %d%s; AFR: min(AFR) %.2fFps --> Delay: %d%s", kPrefix, ex(), expUnitText,
               afr.minimum, saturate<int>(static_cast<double>(delay)), delayUnitText);
    rewriteExposure();
    answerDelayExposure(kPrefix, out, request.code(), delay, exposure);
    return kOk;
  }

  if (requestedDelay == 0) {
    // 7: no delay: the fastest frame rate the exposure allows, then free running.
    double rate = afr.maximum;
    // If the fastest frame is not longer than the exposure, the rate comes from the exposure. A
    // 20,000,000 ns exposure gives 1e9/2e7 = 50 fps. The switch is then turned off and the
    // answered delay stays 0.
    if (!(periodNs(afr.maximum) > static_cast<double>(xNs)) && xNs > 0) rate = 1e9 / static_cast<double>(xNs);
    setFloat(f.map, kFrameRate, rate);
    setBoolean(f.map, kFrameRateEnable, false);
  } else {
    // 8: the frame period is the delay plus the exposure (at least the fastest frame).
    const double fastest = std::trunc(periodNs(afr.maximum));
    // The frame length is the delay plus the fastest period when the exposure is shorter than the
    // fastest frame, and the delay plus the exposure otherwise. A 5 ms delay with a 20 ms exposure
    // gives 25,000,000 ns, that is 40 fps.
    const double w = static_cast<double>(xNs) < fastest ? requestedNs + periodNs(afr.maximum)
                                                        : requestedNs + static_cast<double>(xNs);
    // w is 0 only when both of its parts are 0; then the maximum rate is used.
    double c = w > 0 ? 1e9 / w : afr.maximum;
    if (isPositive(afr.increment)) {
      if (c < afr.minimum) {
        c = afr.minimum;
      } else {
        // Snaps onto the rate grid. With a minimum of 1, an increment of 0.5 and c = 40, this
        // gives 1 + round(78)*0.5 = 40. One increment is taken off when the exposure in ms exceeds
        // the snapped period of 1000/r ms. A 20 ms exposure against 25 ms keeps 40.
        double r = afr.minimum + std::round((c - afr.minimum) / afr.increment) * afr.increment;
        if (isPositive(r) && static_cast<double>(convertUnits(x, unit, "ms", true)) > 1000.0 / r) r -= afr.increment;
        c = std::min(afr.maximum, r);
      }
    }
    setFloat(f.map, kFrameRate, c);
    // The delay is computed from the rate the camera reports after the write, using the same two
    // cases as GET_DELAY_EXPOSURE_TIME.
    afr = readFrameRate(f.map);
    const double d = periodNs(afr.maximum) > exposureNs ? periodNs(afr.value) - periodNs(afr.maximum)
                                                        : periodNs(afr.value) - exposureNs;
    delay = delayInTimeBase(d, delayBase);
  }
  // 9
  rewriteExposure();
  log_printf(0x8, f.lh, "%s: Exposure: %d%s; AFR: %.2fFps --> Delay: %d%s", kPrefix, ex(), expUnitText,
             getFloat(f.map, kFrameRate), saturate<int>(static_cast<double>(delay)), delayUnitText);
  answerDelayExposure(kPrefix, out, request.code(), delay, exposure);
  return kOk;
}

// Answers a period as seconds at offset 4 and nanoseconds at offset 8.
std::uint32_t do_GET_COC_RUNTIME(Device& device, const Request& request, const Output& out) {
  Features f(device);
  std::string unit;
  const double x = getFloat(f.map, kExposure, nullptr, nullptr, nullptr, &unit);
  const FrameRate afr = readFrameRate(f.map);
  const std::uint64_t exposureMs = convertUnits(x, unit, "ms", true);
  const std::uint64_t exposureNs = convertUnits(x, unit, "ns", true);
  std::uint32_t seconds = 0, nanoseconds = 0;
  const auto fromExposure = [&] {
    // Seconds come from the exposure in seconds without rounding. Nanoseconds are the exposure in
    // ns modulo 1e9; 2.5 s gives 500,000,000.
    seconds = saturate<std::uint32_t>(static_cast<double>(convertUnits(x, unit, "s", false)));
    nanoseconds = static_cast<std::uint32_t>(exposureNs % 1000000000u);
  };
  const auto fromRate = [&](double rate) {
    // Seconds come from 1/rate, or 0 for a rate that is not positive. Nanoseconds are the period's
    // remainder modulo 1e9.
    seconds = isPositive(rate) ? saturate<std::uint32_t>(1.0 / rate) : 0;
    nanoseconds = static_cast<std::uint32_t>(saturate<std::uint64_t>(periodNs(rate)) % 1000000000u);
  };
  // The exposure is used when it fills the slowest frame or the switch cannot be read. Otherwise
  // the current rate is used if the switch is on, then the maximum rate if its period exceeds the
  // exposure, and else the exposure.
  if ((isPositive(afr.minimum) && static_cast<double>(exposureMs) >= 1000.0 / afr.minimum) ||
      !isFeatureReadable(f.map, kFrameRateEnable)) {
    fromExposure();
  } else if (getBoolean(f.map, kFrameRateEnable)) {
    fromRate(afr.value);
  } else if (periodNs(afr.maximum) > static_cast<double>(exposureNs)) {
    fromRate(afr.maximum);
  } else {
    fromExposure();
  }
  // A remainder of 0, as for an exposure of exactly 1 s, is answered as 1.
  if (nanoseconds == 0) nanoseconds = 1;
  telegram::Response r(request.code(), 13);
  r.putU32(4, seconds);
  r.putU32(8, nanoseconds);
  r.send("WEK_TELEGRAM::do_GET_COC_RUNTIME", out);
  return kOk;
}

std::uint32_t do_GET_FRAMERATE(Device& device, const Request& request, const Output& out) {
  Features f(device);
  std::string unit;
  const double x = getFloat(f.map, kExposure, nullptr, nullptr, nullptr, &unit);
  const FrameRate afr = readFrameRate(f.map);
  const std::uint64_t exposureMs = convertUnits(x, unit, "ms", true);
  const bool longExposure = isPositive(afr.minimum) && static_cast<double>(exposureMs) >= 1000.0 / afr.minimum;
  // Answered only when the exposure fills the slowest frame or the switch cannot be read.
  // Otherwise no response is sent and the command is reported as unknown.
  if (!longExposure && isFeatureReadable(f.map, kFrameRateEnable)) return kErrUnknownCommand;
  // The rate in millihertz from the exposure in whole milliseconds; an exposure below one
  // millisecond has no whole milliseconds: its rate comes from the nanoseconds instead.
  const std::uint64_t wholeMs = convertUnits(x, unit, "ms", false);
  const std::uint64_t exposureNs = convertUnits(x, unit, "ns", true);
  std::uint32_t milliHertz = 0;
  // A 20 ms exposure gives 1e6/20 = 50000 mHz. A 500,000 ns exposure gives 1e12/5e5 = 2,000,000
  // mHz. A zero exposure answers 0.
  if (wholeMs > 0) milliHertz = saturate<std::uint32_t>(1e6 / static_cast<double>(wholeMs));
  else if (exposureNs > 0) milliHertz = saturate<std::uint32_t>(1e12 / static_cast<double>(exposureNs));
  telegram::Response r(request.code(), 15);
  // A 15-byte response: 0 at offset 4, the rate at offset 6 and the exposure in ns at offset 10.
  r.putU16(4, 0);
  r.putU32(6, milliHertz);
  r.putU32(10, saturate<std::uint32_t>(static_cast<double>(exposureNs)));
  r.send("WEK_TELEGRAM::do_GET_FRAMERATE", out);
  return kOk;
}

std::uint32_t do_GET_TIMEBASE(Device& device, const Request& request, const Output& out) {
  // The delay time base goes at offset 4 and the exposure time base at offset 6.
  telegram::Response r(request.code(), 9);
  r.putU16(4, device.delayTimeBase());
  r.putU16(6, device.exposureTimeBase());
  r.send("WEK_TELEGRAM::do_GET_TIMEBASE", out);
  return kOk;
}

std::uint32_t do_SET_TIMEBASE(Device& device, const Request& request, const Output& out) {
  // Stores both values as given, then answers through GET_TIMEBASE, so the answer shows what the
  // device holds afterwards.
  device.setDelayTimeBase(telegram::getU16(request.data + 4));
  device.setExposureTimeBase(telegram::getU16(request.data + 6));
  return do_GET_TIMEBASE(device, request, out);
}

std::uint32_t do_GET_TRIGGER_MODE(Device& device, const Request& request, const Output& out) {
  Features f(device);
  std::uint16_t mode = 0;
  // Cameras without a writable selector answer from TriggerMode and ExposureMode. With a selector,
  // FrameStart gives 1 for a software source and 2 for any other source, and ExposureActive being
  // on overrides both with 3. The selector is left on ExposureActive whenever that entry can be
  // set.
  const bool selectable = isFeatureWritable(f.map, "TriggerSelector");
  if (!selectable && isFeatureReadable(f.map, "TriggerMode") && isFeatureReadable(f.map, "ExposureMode")) {
    if (getEnum(f.map, "TriggerMode") == "On") mode = getEnum(f.map, "ExposureMode") == "TriggerWidth" ? 3 : 2;
  } else if (selectable) {
    if (setEnum(f.map, "TriggerSelector", "FrameStart") && getEnum(f.map, "TriggerMode") == "On")
      mode = getEnum(f.map, "TriggerSource") == "Software" ? 1 : 2;
    if (setEnum(f.map, "TriggerSelector", "ExposureActive") && getEnum(f.map, "TriggerMode") == "On") mode = 3;
  }
  log_printf(0x2, f.lh, "WEK_TELEGRAM::do_GET_TRIGGER_MODE: get WEK trigger mode: 0x%x", mode);
  telegram::Response r(request.code(), 7);
  r.putU16(4, mode);
  r.send("WEK_TELEGRAM::do_GET_TRIGGER_MODE", out);
  return kOk;
}

std::uint32_t do_SET_TRIGGER_MODE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_TRIGGER_MODE";
  Features f(device);
  // Disarms before the mode is checked, so ARM_CAMERA is needed afterwards, even after a refused
  // mode.
  disarm(device);
  const std::uint16_t mode = telegram::getU16(request.data + 4);
  std::uint16_t answer = 0;
  // Modes 0 to 2 first switch a TriggerWidth exposure back to Timed.
  const auto timedExposure = [&] {
    if (getEnum(f.map, "ExposureMode") == "TriggerWidth") setEnum(f.map, "ExposureMode", "Timed");
  };
  switch (mode) {
    case 0:
      timedExposure();
      // Mode 0 answers 0 even when the selector refuses FrameStart.
      if (setEnum(f.map, "TriggerSelector", "FrameStart")) setEnum(f.map, "TriggerMode", "Off");
      break;
    case 1:
    case 2:
      timedExposure();
      if (setEnum(f.map, "TriggerSelector", "FrameStart")) {
        setEnum(f.map, "TriggerMode", "On");
        // Mode 1 triggers by software and mode 2 by Line0. The requested mode is answered only
        // when the selector takes FrameStart; otherwise 0 is answered.
        setEnum(f.map, "TriggerSource", mode == 1 ? "Software" : "Line0");
        answer = mode;
      }
      break;
    case 3:
      // Mode 3 is answered only when the exposure was Timed; an exposure already in TriggerWidth
      // answers 0.
      if (getEnum(f.map, "ExposureMode") == "Timed") {
        setEnum(f.map, "ExposureMode", "TriggerWidth");
        answer = 3;
      }
      break;
    default:
      log_printf(0x1, f.lh, "%s: Triggermode 0x%x not supported.", kPrefix, mode);
      // An unsupported mode sends no response.
      return kErrWrongParameter;
  }
  log_printf(0x2, f.lh, "%s: set WEK trigger mode: 0x%x", kPrefix, mode);
  telegram::Response r(request.code(), 7);
  r.putU16(4, answer);
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_FORCE_TRIGGER(Device& device, const Request& request, const Output& out) {
  Features f(device);
  // Answers 1 only when TriggerSoftware is writable and callCommand succeeds; the return code is
  // kOk either way.
  const bool done = isFeatureWritable(f.map, "TriggerSoftware") && callCommand(f.map, "TriggerSoftware");
  telegram::Response r(request.code(), 7);
  r.putU16(4, done ? 1 : 0);
  r.send("WEK_TELEGRAM::do_FORCE_TRIGGER", out);
  return kOk;
}

std::uint32_t do_GET_CAMERA_BUSY_STATUS(Device&, const Request& request, const Output& out) {
  // A 7-byte response with the status field left as Response builds it.
  telegram::Response r(request.code(), 7);
  r.send("WEK_TELEGRAM::do_GET_CAMERA_BUSY_STATUS", out);
  return kOk;
}

std::uint32_t do_GET_EXP_TRIG_SIGNAL_STATUS(Device&, const Request& request, const Output& out) {
  telegram::Response r(request.code(), 7);
  r.send("WEK_TELEGRAM::do_GET_EXP_TRIG_SIGNAL_STATUS", out);
  return kOk;
}

std::uint32_t do_GET_HW_IO_SIGNAL(Device&, const Request& request, const Output&) {
  // Declined: no response is sent and the unknown-command code is returned.
  return declineCommand("WEK_TELEGRAM::do_GET_HW_IO_SIGNAL", request);
}

std::uint32_t do_SET_HW_IO_SIGNAL(Device&, const Request& request, const Output&) {
  // Declined in the same way as GET_HW_IO_SIGNAL.
  return declineCommand("WEK_TELEGRAM::do_SET_HW_IO_SIGNAL", request);
}

}  // namespace handlers
}  // namespace gcbridge
