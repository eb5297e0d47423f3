/*
 * Translates between a Camera's settings record and the telegrams a DriverBackend exchanges,
 * reading answer fields from byte 4 onward. read_description fills the camera's type and
 * description at open, and read_settings fills the record; the region is the only part of the
 * record it must get. read_state refreshes health and temperatures. push_settings first checks the
 * record against an earlier copy and refuses changes that no telegram carries. It then sends each
 * changed group in Group order and writes the camera's answers back into the record, so the record
 * ends up holding what the camera accepted.
 */
#include "driver_settings.h"

#include <cstring>
#include <span>
#include <vector>

#include "camera.h"
#include "driver_backend.h"

namespace wek::tq5 {
namespace {

using telegram::get_u16;
using telegram::get_u32;
using Bytes = std::vector<std::uint8_t>;

// Reads the 16 bits as two's complement; for example, 0xFFF6 gives -10, as used for temperatures
// and the cooling setpoint.
std::int16_t get_s16(const Bytes& a, std::size_t offset) { return static_cast<std::int16_t>(get_u16(a, offset)); }

// Fields of a request, offsets counted from the first field (telegram byte 4).
struct Fields {
  Bytes bytes;
  // Every field starts at zero, so any byte not written is sent as 0.
  explicit Fields(std::size_t n) : bytes(n, 0) {}
  Fields& u16(std::size_t offset, std::uint16_t v) {
    telegram::put_u16(bytes, offset, v);
    return *this;
  }
  Fields& u32(std::size_t offset, std::uint32_t v) {
    telegram::put_u32(bytes, offset, v);
    return *this;
  }
};

// Sends a request that has no fields.
std::uint32_t ask(DriverBackend& d, const telegram::Command& c, Bytes& answer) { return d.send(c, {}, answer); }

// Byte ranges of the record that one telegram carries.
struct Range {
  std::size_t offset, size;
};

// Returns true as soon as one byte in any range differs; an empty span gives false.
bool differs(const CameraSettingsRecord& a, const CameraSettingsRecord& b, std::span<const Range> ranges) {
  for (const Range& r : ranges)
    if (std::memcmp(a.bytes + r.offset, b.bytes + r.offset, r.size) != 0) return true;
  return false;
}

// The groups of settings a telegram carries, in the order they are sent: binning and the sensor
// format reset the region, so the region follows them.
enum Group { kSensorFormat, kBinning, kRoi, kTiming, kTrigger, kCooling, kTimestamp, kAlignment, kGroups };

constexpr Range kSensorFormatRanges[] = {{rec::sensorFormat, 2}};
constexpr Range kBinningRanges[] = {{rec::binHorz, 2}, {rec::binVert, 2}};
// The region is compared and copied as one 8-byte block starting at roiX0.
constexpr Range kRoiRanges[] = {{rec::roiX0, 8}};
constexpr Range kTimingRanges[] = {{rec::delayTimebase, 2}, {rec::exposureTimebase, 2}, {rec::delayTime, 4}, {rec::exposureTime, 4}};
constexpr Range kTriggerRanges[] = {{rec::triggerMode, 2}};
constexpr Range kCoolingRanges[] = {{rec::coolingSetpoint, 2}};
constexpr Range kTimestampRanges[] = {{rec::timestampMode, 2}};
constexpr Range kAlignmentRanges[] = {{rec::bitAlignment, 2}};
// Values the library computes itself from the ones above.
constexpr Range kDerivedRanges[] = {{rec::fpsExposureTime, 4}, {rec::fpsBased, 2}};

// kGroups and any other value give an empty span, which makes differs false and the copy in
// push_settings do nothing.
std::span<const Range> ranges(Group g) {
  switch (g) {
    case kSensorFormat: return kSensorFormatRanges;
    case kBinning: return kBinningRanges;
    case kRoi: return kRoiRanges;
    case kTiming: return kTimingRanges;
    case kTrigger: return kTriggerRanges;
    case kCooling: return kCoolingRanges;
    case kTimestamp: return kTimestampRanges;
    case kAlignment: return kAlignmentRanges;
    default: return {};
  }
}

// The region the camera answers sizes every buffer: one that is not on its sensor is refused.
std::uint32_t take_roi(Camera& cam, const Bytes& a) {
  const std::uint16_t x0 = get_u16(a, 4), y0 = get_u16(a, 6), x1 = get_u16(a, 8), y1 = get_u16(a, 10);
  // Corners count from 1 and are inclusive. For example, x0=1 and x1=0 is refused, and so is an x1
  // beyond max_width. An accepted answer replaces the asked region even if the camera moved it.
  if (x0 < 1 || y0 < 1 || x1 < x0 || y1 < y0 || x1 > cam.max_width() || y1 > cam.max_height())
    return WEK_ERROR_SDK_INTERNAL;
  cam.set<std::uint16_t>(rec::roiX0, x0);
  cam.set<std::uint16_t>(rec::roiY0, y0);
  cam.set<std::uint16_t>(rec::roiX1, x1);
  cam.set<std::uint16_t>(rec::roiY1, y1);
  return 0;
}

// The binning telegram: vertical at byte 4, horizontal at byte 6.
void take_binning(Camera& cam, const Bytes& a) {
  // A binning of 0 in the answer is stored as 1.
  cam.set<std::uint16_t>(rec::binVert, std::max<std::uint16_t>(1, get_u16(a, 4)));
  cam.set<std::uint16_t>(rec::binHorz, std::max<std::uint16_t>(1, get_u16(a, 6)));
}

void take_delay_exposure(Camera& cam, const Bytes& a) {
  cam.set<std::uint32_t>(rec::delayTime, get_u32(a, 4));
  cam.set<std::uint32_t>(rec::exposureTime, get_u32(a, 8));
}

// A choice the camera answers with another value than asked is one it does not have: the
// caller learns so instead of finding the camera's value in place of its own.
std::uint32_t took(const Bytes& a, std::size_t offset, std::uint16_t asked) {
  // took and the OR in the binning case give either 0 or the single code
  // WEK_ERROR_SDK_NOT_SUPPORTED, because that code ORed with itself is unchanged.
  return get_u16(a, offset) == asked ? 0 : WEK_ERROR_SDK_NOT_SUPPORTED;
}

std::uint32_t send_group(DriverBackend& d, Camera& cam, Group g) {
  Bytes a;
  switch (g) {
    case kSensorFormat: {
      const std::uint16_t format = cam.get<std::uint16_t>(rec::sensorFormat);
      Fields f(2);
      f.u16(0, format);
      if (std::uint32_t r = d.send(telegram::kSetSensorFormat, f.bytes, a)) return r;
      return took(a, 4, format);
    }
    case kBinning: {
      const std::uint16_t vert = cam.get<std::uint16_t>(rec::binVert), horz = cam.get<std::uint16_t>(rec::binHorz);
      Fields f(4);
      f.u16(0, vert).u16(2, horz);
      if (std::uint32_t r = d.send(telegram::kSetBinning, f.bytes, a)) return r;
      return took(a, 4, vert) | took(a, 6, horz);
    }
    case kRoi: {
      Fields f(8);
      f.u16(0, cam.get<std::uint16_t>(rec::roiX0)).u16(2, cam.get<std::uint16_t>(rec::roiY0));
      f.u16(4, cam.get<std::uint16_t>(rec::roiX1)).u16(6, cam.get<std::uint16_t>(rec::roiY1));
      if (std::uint32_t r = d.send(telegram::kSetRoi, f.bytes, a)) return r;
      return take_roi(cam, a);
    }
    case kTiming: {
      Fields bases(4);
      bases.u16(0, cam.get<std::uint16_t>(rec::delayTimebase)).u16(2, cam.get<std::uint16_t>(rec::exposureTimebase));
      // The timebases go first, and their answers are stored before delay and exposure are sent,
      // so those times are taken in the bases the camera accepted. Unlike took, any changed answer
      // is kept silently.
      if (std::uint32_t r = d.send(telegram::kSetTimebase, bases.bytes, a)) return r;
      cam.set<std::uint16_t>(rec::delayTimebase, get_u16(a, 4));
      cam.set<std::uint16_t>(rec::exposureTimebase, get_u16(a, 6));
      Fields f(8);
      f.u32(0, cam.get<std::uint32_t>(rec::delayTime)).u32(4, cam.get<std::uint32_t>(rec::exposureTime));
      if (std::uint32_t r = d.send(telegram::kSetDelayExposure, f.bytes, a)) return r;
      take_delay_exposure(cam, a);
      return 0;
    }
    case kTrigger: {
      const std::uint16_t mode = cam.get<std::uint16_t>(rec::triggerMode);
      Fields f(2);
      f.u16(0, mode);
      if (std::uint32_t r = d.send(telegram::kSetTriggerMode, f.bytes, a)) return r;
      return took(a, 4, mode);
    }
    case kCooling: {
      Fields f(2);
      // The signed setpoint is sent as its 16-bit pattern and read back signed; the camera's value
      // replaces the asked one.
      f.u16(0, static_cast<std::uint16_t>(cam.get<std::int16_t>(rec::coolingSetpoint)));
      if (std::uint32_t r = d.send(telegram::kSetCoolingSetpoint, f.bytes, a)) return r;
      cam.set<std::int16_t>(rec::coolingSetpoint, get_s16(a, 4));
      return 0;
    }
    case kTimestamp: {
      const std::uint16_t mode = cam.get<std::uint16_t>(rec::timestampMode);
      Fields f(2);
      f.u16(0, mode);
      if (std::uint32_t r = d.send(telegram::kSetTimestampMode, f.bytes, a)) return r;
      return took(a, 4, mode);
    }
    case kAlignment: {
      const std::uint16_t alignment = cam.get<std::uint16_t>(rec::bitAlignment);
      Fields f(2);
      f.u16(0, alignment);
      if (std::uint32_t r = d.send(telegram::kSetBitAlignment, f.bytes, a)) return r;
      return took(a, 4, alignment);
    }
    default: return WEK_ERROR_SDK_NOT_SUPPORTED;
  }
}

// The description telegram's fields, by byte offset, into the library's description.
void take_description(const Bytes& a, WEK_Description& d) {
  // The four pixel rates fill bytes 32 to 47 and the conversion factors 48 to 55. Bytes 56, 108
  // and 116 are skipped, two bytes each.
  d.size = sizeof d;
  d.sensorTypeFlags = get_u16(a, 4);
  d.sensorSubtype = get_u16(a, 6);
  d.maxWidthStd = get_u16(a, 8);
  d.maxHeightStd = get_u16(a, 10);
  d.maxWidthExt = get_u16(a, 12);
  d.maxHeightExt = get_u16(a, 14);
  d.dynamicResolution = get_u16(a, 16);
  d.maxBinHorz = get_u16(a, 18);
  d.binHorzStepping = get_u16(a, 20);
  d.maxBinVert = get_u16(a, 22);
  d.binVertStepping = get_u16(a, 24);
  d.roiStepHorz = get_u16(a, 26);
  d.roiStepVert = get_u16(a, 28);
  d.adcCount = get_u16(a, 30);
  for (int i = 0; i < 4; ++i) {
    d.pixelRates[i] = get_u32(a, 32 + 4 * static_cast<std::size_t>(i));
    d.conversionFactors[i] = get_u16(a, 48 + 2 * static_cast<std::size_t>(i));
  }
  d.minDelayNs = get_u32(a, 58);
  d.maxDelayMs = get_u32(a, 62);
  d.delayStepNs = get_u32(a, 66);
  d.minExposureNs = get_u32(a, 70);
  d.maxExposureMs = get_u32(a, 74);
  d.exposureStepNs = get_u32(a, 78);
  d.minDelayIrNs = get_u32(a, 82);
  d.maxDelayIrMs = get_u32(a, 86);
  d.minExposureIrNs = get_u32(a, 90);
  d.maxExposureIrMs = get_u32(a, 94);
  d.irAvailable = get_u16(a, 98);
  d.doubleImageAvailable = get_u16(a, 100);
  d.minCoolingSetpoint = get_s16(a, 102);
  d.maxCoolingSetpoint = get_s16(a, 104);
  d.defaultCoolingSetpoint = get_s16(a, 106);
  d.offsetRegulationAvailable = get_u16(a, 110);
  d.colourPattern = get_u16(a, 112);
  d.patternType = get_u16(a, 114);
  d.generalCaps = get_u32(a, 118);
}

}  // namespace

std::uint32_t read_description(DriverBackend& d, WEK_SimCamera& c) {
  // The output is reset first, so fields that no answer fills stay zero. The type and description
  // answers are required, while the name and temperatures are optional.
  c = WEK_SimCamera{};
  c.size = sizeof c;
  Bytes a;
  if (std::uint32_t r = ask(d, telegram::kGetCameraType, a)) return r;
  c.type.size = sizeof c.type;
  c.type.cameraType = get_u16(a, 4);
  c.type.cameraSubtype = get_u16(a, 6);
  c.type.serialNumber = get_u32(a, 8);
  c.type.hardwareVersion = get_u32(a, 12);
  c.type.firmwareVersion = get_u32(a, 16);
  c.type.interfaceType = get_u16(a, 20);
  if (std::uint32_t r = ask(d, telegram::kGetCameraDescription, a)) return r;
  take_description(a, c.description);
  // A description with no sensor size, or with a bit depth outside 1 to 16, fails the open.
  if (c.description.maxWidthStd == 0 || c.description.maxHeightStd == 0 || c.description.dynamicResolution == 0 ||
      c.description.dynamicResolution > 16)
    return WEK_ERROR_SDK_INTERNAL;  // nothing the library could size images by
  if (ask(d, telegram::kGetCameraName, a) == 0) {
    // The name is cut to at most 40 characters, and always to fewer than the buffer holds, so the
    // terminator always fits.
    const std::size_t n = std::min<std::size_t>(sizeof c.name - 1, 40);
    std::memcpy(c.name, a.data() + 4, n);
    c.name[n] = 0;
  }
  // Stays at WEK_TEMPERATURE_NO_SENSOR unless the camera answers the temperature request.
  c.sensorTemperature = WEK_TEMPERATURE_NO_SENSOR;
  if (ask(d, telegram::kGetTemperature, a) == 0) {
    c.sensorTemperature = get_s16(a, 4);
    c.cameraTemperature = get_s16(a, 6);
    c.powerTemperature = get_s16(a, 8);
  }
  return 0;
}

std::uint32_t read_settings(DriverBackend& d, Camera& cam) {
  Bytes a;
  // Sensor format and binning first: the region lies on the binned sensor of that format.
  if (ask(d, telegram::kGetSensorFormat, a) == 0) cam.set<std::uint16_t>(rec::sensorFormat, get_u16(a, 4) != 0);
  if (ask(d, telegram::kGetBinning, a) == 0) take_binning(cam, a);
  // The region is the one required setting; when the request or its check fails, the open fails.
  if (std::uint32_t r = ask(d, telegram::kGetRoi, a)) return r;
  if (std::uint32_t r = take_roi(cam, a)) return r;
  if (ask(d, telegram::kGetTimebase, a) == 0) {
    cam.set<std::uint16_t>(rec::delayTimebase, get_u16(a, 4));
    cam.set<std::uint16_t>(rec::exposureTimebase, get_u16(a, 6));
  }
  if (ask(d, telegram::kGetDelayExposure, a) == 0) take_delay_exposure(cam, a);
  if (ask(d, telegram::kGetTriggerMode, a) == 0) cam.set<std::uint16_t>(rec::triggerMode, get_u16(a, 4));
  if (ask(d, telegram::kGetTimestampMode, a) == 0) cam.set<std::uint16_t>(rec::timestampMode, get_u16(a, 4));
  if (ask(d, telegram::kGetBitAlignment, a) == 0) cam.set<std::uint16_t>(rec::bitAlignment, get_u16(a, 4));
  if (ask(d, telegram::kGetMetadataMode, a) == 0) {
    cam.set<std::uint16_t>(rec::metadataMode, get_u16(a, 4));
    cam.set<std::uint16_t>(rec::metadataSize, get_u16(a, 6));
    cam.set<std::uint16_t>(rec::metadataVersion, get_u16(a, 8));
  }
  if (ask(d, telegram::kGetCoolingSetpoint, a) == 0) cam.set<std::int16_t>(rec::coolingSetpoint, get_s16(a, 4));
  // A camera left recording by another program is stopped, so the caller starts from a
  // camera it can set.
  if (ask(d, telegram::kGetRecordingState, a) == 0 && get_u16(a, 4) != 0) {
    Fields off(2);
    // The stop's result is not checked, and the record is marked not recording in either case.
    d.send(telegram::kSetRecordingState, off.bytes, a);
  }
  cam.set<std::uint16_t>(rec::recordingState, 0);
  return 0;
}

std::uint32_t read_state(DriverBackend& d, Camera& cam) {
  Bytes a;
  if (std::uint32_t r = ask(d, telegram::kGetHealthStatus, a)) return r;
  cam.health_warnings = get_u32(a, 4);
  cam.health_errors = get_u32(a, 8);
  cam.health_status = get_u32(a, 12);
  // A camera without temperatures still succeeds, with temperature_set left as it was; any other
  // failure is returned.
  if (std::uint32_t r = ask(d, telegram::kGetTemperature, a)) return r == WEK_ERROR_SDK_NOT_SUPPORTED ? 0 : r;
  cam.temperature_set = true;
  cam.sensor_temp = get_s16(a, 4);
  cam.camera_temp = get_s16(a, 6);
  cam.power_temp = get_s16(a, 8);
  return 0;
}

std::uint32_t push_settings(DriverBackend& d, Camera& cam, const CameraSettingsRecord& before) {
  // Whatever else changed, no telegram carries it.
  auto probe = std::make_unique<CameraSettingsRecord>(before);
  const auto copy = [&](std::span<const Range> rs) {
    for (const Range& r : rs) std::memcpy(probe->bytes + r.offset, cam.record.bytes + r.offset, r.size);
  };
  for (int g = 0; g < kGroups; ++g) copy(ranges(static_cast<Group>(g)));
  copy(kDerivedRanges);
  if (std::memcmp(probe->bytes, cam.record.bytes, sizeof probe->bytes) != 0) return WEK_ERROR_SDK_NOT_SUPPORTED;

  // Groups go out in enum order and stop at the first failure. Groups sent before that stay set on
  // the camera, with their answers already in the record.
  for (int g = 0; g < kGroups; ++g) {
    const auto group = static_cast<Group>(g);
    if (!differs(before, cam.record, ranges(group))) continue;
    if (std::uint32_t r = send_group(d, cam, group)) return r;
  }
  return 0;
}

}  // namespace wek::tq5
