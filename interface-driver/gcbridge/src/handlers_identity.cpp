// Identity, status and sensor telegrams (command groups 0x10 and 0x11): camera type, health,
// temperatures, versions, names, description, region of interest, binning, cooling set
// point, sensor format and the signal descriptions.
//
// Texts and counts come from the camera: every text is cut to its field, every loop over
// camera-supplied entries is bounded, so nothing a camera reports reaches beyond the response.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codes.h"
#include "device.h"
#include "handler_util.h"
#include "handlers.h"
#include "wek/logging/logging.h"

namespace gcbridge::handlers {

namespace {

// Returned by do_GET_INFO_STRING for an unknown info type. The response is still sent, with an
// empty text.
constexpr std::uint32_t kErrInfoType = 0x8000101E;
// do_SET_SENSOR_FORMAT's result for any requested format other than 0.
constexpr std::uint32_t kErrSensorFormat = 0xA0000001;
// The temperature sensors a camera may list; a larger reported maximum is not believed.
constexpr std::int64_t kMaxTempSensors = 64;
// Each entry takes 20 bytes from offset 6, so nine entries end at byte 185, inside the 207-byte
// response.
constexpr int kFirmwareEntries = 9;

// A version text as a number: a decimal number, or the code of a single character; 0 with
// the two log lines otherwise.
std::uint64_t versionNumber(std::uint32_t lh, const char* prefix, const std::string& text, const char* failLine) {
  // For example, "12" gives 12 and "1.2" gives 1, since what follows the digits is ignored. "B"
  // gives 66, the character's code. An empty text or "ab" gives 0 and both log lines.
  std::string why;
  if (auto v = readUnsigned(text, &why)) return *v;
  if (text.size() == 1) return static_cast<unsigned char>(text[0]);
  log_printf(0x20, lh, "%s: stoull exception: %s <%s>", prefix, why.c_str(), text.c_str());
  log_printf(0x2, lh, failLine, prefix, text.c_str());
  return 0;
}

std::string hardwareVersionText(const NodeMap& m) {
  // DeviceVersion is preferred. Otherwise InfoHardwareRev is read without a readability check, and
  // its accessor logs any failure.
  return isFeatureReadable(m, "DeviceVersion") ? getString(m, "DeviceVersion") : getString(m, "InfoHardwareRev");
}

std::uint16_t streamBits(const Features& f) {
  // With no active stream, the answer is 16 bits. Otherwise bitsPerPixel is capped at 0xFFFF
  // before it is narrowed.
  return f.stream ? clampTo<std::uint16_t>(static_cast<std::int64_t>(
                        std::min<std::uint64_t>(f.stream->bitsPerPixel(), 0xFFFF)))
                  : 16;
}

// Region of interest, one-based and inclusive.
struct Roi {
  std::uint16_t x0, y0, x1, y1;
};

Roi readRoi(const NodeMap& m) {
  const std::int64_t ox = getInteger(m, "OffsetX"), oy = getInteger(m, "OffsetY");
  const std::int64_t w = getInteger(m, "Width"), h = getInteger(m, "Height");
  // Offsets are zero-based, so the start adds 1 and the inclusive end is offset plus size. For
  // example, OffsetX 8 with Width 100 gives X 9 to 108. Each corner clamps to 0..65535.
  return Roi{clampTo<std::uint16_t>(ox + 1), clampTo<std::uint16_t>(oy + 1), clampTo<std::uint16_t>(ox + w),
             clampTo<std::uint16_t>(oy + h)};
}

std::uint32_t answerRoi(const Features& f, const char* prefix, std::uint32_t logFlags, const Request& request,
                        const Output& out) {
  const Roi roi = readRoi(f.map);
  log_printf(logFlags, f.lh, "%s: ROI: X: %d-%d Y: %d-%d)", prefix, roi.x0, roi.x1, roi.y0, roi.y1);
  // The four 16-bit corners fill bytes 4 to 11 of the 13-byte response.
  telegram::Response r(request.code(), 13);
  r.putU16(4, roi.x0);
  r.putU16(6, roi.y0);
  r.putU16(8, roi.x1);
  r.putU16(10, roi.y1);
  r.send(prefix, out);
  return kOk;
}

std::uint32_t answerBinning(const Features& f, const Request& request, const Output& out, const char* prefix) {
  const auto binning = [&](const char* name) -> std::uint16_t {
    // An unreadable binning feature answers 1, meaning no binning.
    return isFeatureReadable(f.map, name) ? clampTo<std::uint16_t>(getInteger(f.map, name)) : 1;
  };
  telegram::Response r(request.code(), 9);
  r.putU16(4, binning("BinningVertical"));
  r.putU16(6, binning("BinningHorizontal"));
  r.send(prefix, out);
  return kOk;
}

std::uint32_t answerCooling(Device& device, const Features& f, const Request& request, const Output& out,
                            const char* prefix) {
  // The set point the device keeps is the answer unless the camera's CoolingAutomaticValue is
  // readable. That value is truncated toward zero, so -10.7 gives -10.
  std::int16_t setPoint = clampTo<std::int16_t>(device.coolingSetPoint());
  if (isFeatureReadable(f.map, "CoolingAutomaticValue"))
    setPoint = saturate<std::int16_t>(getFloat(f.map, "CoolingAutomaticValue"));
  telegram::Response r(request.code(), 7);
  r.putS16(4, setPoint);
  r.send(prefix, out);
  return kOk;
}

}  // namespace

std::uint32_t do_GET_CAMERA_TYPE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_CAMERA_TYPE";
  Features f(device);
  const std::string hw = hardwareVersionText(f.map);
  if (!hw.empty()) log_printf(0x20, f.lh, "%s: instead take feature <%s>", kPrefix, hw.c_str());
  log_printf(0x60, f.lh, "%s: Hardware version <%s>", kPrefix, hw.c_str());
  // The hardware number accepts a single character as its code; the firmware number below has no
  // such fallback.
  const std::uint64_t hardware = versionNumber(f.lh, kPrefix, hw, "%s: can not read HW version <%s>. set: 0");

  const std::string fw = isFeatureReadable(f.map, "DeviceFirmwareVersion") ? getString(f.map, "DeviceFirmwareVersion")
                                                                           : std::string();
  log_printf(0x60, f.lh, "%s: Firmware version <%s>", kPrefix, fw.c_str());
  std::string why;
  std::uint64_t firmware = 0;
  // Only the leading digits count: "3.1.0" gives 3. A text without digits leaves firmware at 0.
  if (auto v = readUnsigned(fw, &why)) firmware = *v;
  else log_printf(0x20, f.lh, "%s: stoull exception: %s <%s>", kPrefix, why.c_str(), fw.c_str());

  telegram::Response r(request.code(), 23);
  r.putU16(4, 0x1A00);
  r.putU16(6, 0x0001);
  r.putU32(8, device.getSerial());
  // The casts keep the low 32 bits of each 64-bit number.
  r.putU32(12, static_cast<std::uint32_t>(hardware));
  r.putU32(16, static_cast<std::uint32_t>(firmware));
  r.putU16(20, 6);
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_GET_CAMERA_HEALTH_STATUS(Device& device, const Request& request, const Output& out) {
  Features f(device);
  // The warning must be both readable and true to set 8 in the first word; anything else gives 0.
  const bool warning = isFeatureReadable(f.map, "CoolingWarning") && getBoolean(f.map, "CoolingWarning");
  std::uint32_t status = 1;
  // The status starts at 1. While recording state 1 is active, an armed stream gives 3, and
  // streaming adds 4, so armed and streaming give 7 and streaming alone gives 5.
  if (f.stream && f.stream->recordingState() == 1) {
    status = f.stream->isArmed() ? 3 : 1;
    if (f.stream->isStreaming()) status |= 4;
  }
  telegram::Response r(request.code(), 17);
  r.putU32(4, warning ? 8 : 0);
  r.putU32(8, 0);
  r.putU32(12, status);
  r.send("WEK_TELEGRAM::do_GET_CAMERA_HEALTH_STATUS", out);
  return kOk;
}

std::uint32_t do_GET_TEMPERATURE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_TEMPERATURE";
  Features f(device);
  std::int16_t sensor = 0, second = 0, third = 0;  // offsets 4 (tenths), 6 and 8 (degrees)
  // tenths keeps one decimal: 23.46 becomes 234.6 + 0.5 and truncates to 235. degrees gives 23 for
  // the same value.
  const auto tenths = [](double v) { return saturate<std::int16_t>(v * 10 + 0.5); };
  const auto degrees = [](double v) { return saturate<std::int16_t>(v + 0.5); };

  // The id selector must be writable because the loop steps it through every sensor.
  if (isFeatureReadable(f.map, "TempSensorId") && isFeatureWritable(f.map, "TempSensorId")) {
    std::int64_t maximum = 0;
    // The current id is kept so the camera's selector can be put back at the end; maximum receives
    // the feature's highest id.
    const std::int64_t remembered = getInteger(f.map, "TempSensorId", nullptr, &maximum);
    // Capping the highest id at 63 bounds the loop at 64 reads, however large a maximum the camera
    // reports.
    if (maximum >= kMaxTempSensors) {
      log_printf(0x1, f.lh, "%s: highest temperature sensor id %lld reported, reading the first %lld.", kPrefix,
                 static_cast<long long>(maximum), static_cast<long long>(kMaxTempSensors));
      maximum = kMaxTempSensors - 1;
    }
    static const std::string kTecControl("TEC-Ctrl\x0E", 9);
    // A maximum of 0 reads one sensor, and a negative maximum reads none. When two sensors report
    // the same name, the later one wins.
    for (std::int64_t id = 0; id <= maximum; ++id) {
      setInteger(f.map, "TempSensorId", id);
      const std::string name = getString(f.map, "TempSensorName");
      const double value = getFloat(f.map, "TempSensorValue");
      if (name == "Img-Sen") sensor = tenths(value);
      else if (name == "Backend") third = degrees(value);
      else if (name == "Hum-Sen" || name == kTecControl) second = degrees(value);
      else log_printf(0x1, f.lh, "%s: Unknown Temperature Sensor <%s: %.2f>", kPrefix, name.c_str(), value);
    }
    setInteger(f.map, "TempSensorId", remembered);
  }
  if (isFeatureReadable(f.map, "CoolingWarning") && getBoolean(f.map, "CoolingWarning"))
    log_printf(0x8, f.lh, "%s: WARNING: Cooling Setpoint can not be reached!", kPrefix);
  // This source runs after the sensor-id loop, so any field it fills replaces what that loop
  // wrote.
  if (isFeatureReadable(f.map, "DeviceTemperatureSelector") && isFeatureWritable(f.map, "DeviceTemperatureSelector")) {
    std::vector<std::string> entries;
    getEnumEntries(f.map, "DeviceTemperatureSelector", entries);
    for (const std::string& entry : entries) {
      setEnum(f.map, "DeviceTemperatureSelector", entry);
      const double value = getFloat(f.map, "DeviceTemperature");
      if (entry == "Coreboard" || entry == "Main") second = degrees(value);
      else if (entry == "Power") third = degrees(value);
      else if (entry == "Sensor") sensor = tenths(value);
    }
  }
  telegram::Response r(request.code(), 11);
  r.putS16(4, sensor);
  r.putS16(6, second);
  r.putS16(8, third);
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_GET_HARDWARE_VERSIONS(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_HARDWARE_VERSIONS";
  Features f(device);
  std::string name;
  if (isFeatureReadable(f.map, "DeviceModelName")) name = getString(f.map, "DeviceModelName");
  else if (isFeatureReadable(f.map, "InfoName")) name = getString(f.map, "InfoName");
  // With no model name, the response goes out with only what its constructor put there: no count,
  // name or revision.
  telegram::Response r(request.code(), 227);
  if (!name.empty()) {
    r.putU16(4, 1);
    r.putText(6, name, 16);
    r.putU16(22, 0);
    const std::uint64_t revision =
        versionNumber(f.lh, kPrefix, hardwareVersionText(f.map), "%s: can not read board revision. set: 0");
    // The cast keeps the low 16 bits, so a revision of 70000 is answered as 4464.
    r.putU16(24, static_cast<std::uint16_t>(revision));
  }
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_GET_FIRMWARE_VERSIONS(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_FIRMWARE_VERSIONS";
  static constexpr const char* kNames[] = {"Bootloader", "Application", "FPGA", "Unknown"};
  Features f(device);
  const std::string text =
      isFeatureReadable(f.map, "DeviceFirmwareVersion") ? getString(f.map, "DeviceFirmwareVersion") : std::string();
  // One entry per part ended by "/"; the response holds nine entries, further parts are left out.
  std::size_t parts = static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
  if (parts > kFirmwareEntries) {
    log_printf(0x1, f.lh, "%s: %d firmware parts reported, answering the first %d.", kPrefix,
               static_cast<int>(std::min<std::size_t>(parts, 0x7FFFFFFF)), kFirmwareEntries);
    parts = kFirmwareEntries;
  }
  telegram::Response r(request.code(), 207);
  r.putU16(4, static_cast<std::uint16_t>(parts));
  std::size_t position = 0;
  for (std::size_t e = 0; e < parts; ++e) {
    // Because parts never exceeds the number of slashes, this find always succeeds.
    const std::size_t slash = text.find('/', position);
    const std::string part = text.substr(position, slash - position);
    position = slash + 1;  // every part moves on to the next, whatever its numbers were
    const std::size_t offset = 6 + 20 * e;
    r.putText(offset, e < std::size(kNames) ? kNames[e] : "??", 16);
    const std::size_t dot = part.find('.');
    std::string why;
    std::uint8_t major = 0;
    std::uint16_t variant = 0;
    // "2.15" gives major 2 and variant 15. "2" gives major 2, and its empty rest leaves variant at
    // 0 with a log line. Major keeps only the low 8 bits, so 300 becomes 44.
    if (auto m = readUnsigned(part.substr(0, dot), &why)) {
      major = static_cast<std::uint8_t>(*m);
      const std::string rest = dot == std::string::npos ? std::string() : part.substr(dot + 1);
      if (auto v = readUnsigned(rest, &why)) variant = static_cast<std::uint16_t>(*v);
      else log_printf(0x1, f.lh, "%s: wVariant stoull exception: %s <%s>", kPrefix, why.c_str(), rest.c_str());
    } else {
      log_printf(0x1, f.lh, "%s:.wMajor stoull exception: %s <%s>", kPrefix, why.c_str(), part.c_str());
    }
    // In each entry, bytes 0 to 15 hold the name, byte 17 the major number and bytes 18 and 19 the
    // variant.
    r.payload()[offset + 17] = major;
    r.putU16(offset + 18, variant);
  }
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_GET_CAMERA_NAME(Device& device, const Request& request, const Output& out) {
  telegram::Response r(request.code(), 45);
  r.putText(4, device.displayName(), 40);
  r.send("WEK_TELEGRAM::do_GET_CAMERA_NAME", out);
  return kOk;
}

std::uint32_t do_GET_INFO_STRING(Device& device, const Request& request, const Output& out) {
  Features f(device);
  std::string text;
  std::uint32_t result = kOk;
  // The info type is read at data + 4. Types 1 to 4 choose a text, and any other type keeps the
  // text empty and returns kErrInfoType.
  switch (telegram::getU32(request.data + 4)) {
    case 1: text = device.displayName(); break;
    case 2: text = "Sony IMX990"; break;
    case 3: text = getString(f.map, "MaterialNumber"); break;
    case 4: text = "1,6,0,0"; break;
    default: result = kErrInfoType; break;
  }
  telegram::Response r(request.code(), 45);
  r.putText(4, text, 40);
  r.send("WEK_TELEGRAM::do_GET_INFO_STRING", out);
  return result;
}

std::uint32_t do_GET_CAMERA_DESCRIPTION(Device& device, const Request& request, const Output& out) {
  Features f(device);
  const NodeMap& m = f.map;
  telegram::Response r(request.code(), 153);
  // Clamps each camera value into a 16-bit field: negative values give 0 and values above 65535
  // give 65535.
  const auto u16 = [](std::int64_t v) { return clampTo<std::uint16_t>(v); };
  r.putU16(4, 0x0070);
  const std::int64_t widthMax = getInteger(m, "WidthMax"), heightMax = getInteger(m, "HeightMax");
  r.putU16(8, u16(widthMax));
  r.putU16(10, u16(heightMax));
  // Without both sensor-size features, the sensor size is taken to be the largest image size.
  if (isFeatureReadable(m, "SensorWidth") && isFeatureReadable(m, "SensorHeight")) {
    r.putU16(12, u16(getInteger(m, "SensorWidth")));
    r.putU16(14, u16(getInteger(m, "SensorHeight")));
  } else {
    r.putU16(12, u16(widthMax));
    r.putU16(14, u16(heightMax));
  }
  r.putU16(16, streamBits(f));
  // An unreadable binning feature answers maximum 1 and increment 0.
  const auto binning = [&](const char* name, std::size_t offset) {
    std::uint16_t maximum = 1, increment = 0;
    if (isFeatureReadable(m, name)) {
      std::int64_t mx = 0, inc = 0;
      getInteger(m, name, nullptr, &mx, &inc);
      maximum = u16(mx);
      increment = u16(inc);
    }
    r.putU16(offset, maximum);
    r.putU16(offset + 2, increment);
  };
  binning("BinningHorizontal", 18);
  binning("BinningVertical", 22);
  std::int64_t inc = 0;
  getInteger(m, "Width", nullptr, nullptr, &inc);
  r.putU16(26, u16(inc));
  // Reset so that a failing Height read cannot leave Width's increment in the field.
  inc = 0;
  getInteger(m, "Height", nullptr, nullptr, &inc);
  r.putU16(28, u16(inc));
  r.putU16(30, 1);
  r.putU32(48, 100);

  double emin = 0, emax = 0, einc = 0;
  std::string unit;
  // Minimum, maximum, increment and unit all come from this one read, and the unit is what
  // convertUnits scales from.
  getFloat(m, "ExposureTime", &emin, &emax, &einc, &unit);
  double afrMin = 0;
  std::string afrUnit;
  getFloat(m, "AcquisitionFrameRate", &afrMin, nullptr, nullptr, &afrUnit);
  // Caps a converted 64-bit value at 0xFFFFFFFF instead of letting it wrap.
  const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); };
  // With a positive minimum frame rate, this field is 1000 divided by it, so 0.5 gives 2000.
  // Otherwise it holds the convertUnits result.
  r.putU32(62, isPositive(afrMin) ? saturate<std::uint32_t>(1000.0 / afrMin) : u32(convertUnits(emax, afrUnit, "ms", true)));
  r.putU32(66, u32(convertUnits(einc, unit, "ns", true)));
  r.putU32(70, u32(convertUnits(emin, unit, "ns", true)));
  r.putU32(74, u32(convertUnits(emax, unit, "ms", true)));
  r.putU32(78, u32(convertUnits(einc, unit, "ns", true)));
  r.putU32(82, 0);
  r.putU32(86, 0xFC579C00);
  r.putU32(90, 1000000);
  r.putU32(94, 0xFC579C00);
  if (isFeatureReadable(m, "CoolingAutomaticValue")) {
    double cmin = 0, cmax = 0;
    getFloat(m, "CoolingAutomaticValue", &cmin, &cmax);
    r.putS16(102, saturate<std::int16_t>(cmin));
    r.putS16(104, saturate<std::int16_t>(cmax));
    // The set point is clamped to 16-bit signed and stored as its bit pattern, so -20 goes out as
    // 65516.
    r.putU16(106, static_cast<std::uint16_t>(clampTo<std::int16_t>(device.coolingSetPoint())));
  }
  // Bit 0x80 is added when ExposureMode lacks TriggerWidth, and 0x200 when TriggerSelector lacks
  // AcquisitionActive. Bit 0x200000 is added only when FrameBurstStart is present.
  std::uint32_t flags = 0x1000;
  if (!(isFeatureReadable(m, "ExposureMode") && hasEnumEntry(m, "ExposureMode", "TriggerWidth", false))) flags |= 0x80;
  const bool selector = isFeatureReadable(m, "TriggerSelector");
  if (!(selector && hasEnumEntry(m, "TriggerSelector", "AcquisitionActive", false))) flags |= 0x200;
  if (selector && hasEnumEntry(m, "TriggerSelector", "FrameBurstStart", false)) flags |= 0x200000;
  r.putU32(118, flags);
  r.send("WEK_TELEGRAM::do_GET_CAMERA_DESCRIPTION", out);
  return kOk;
}

std::uint32_t do_GET_ROI(Device& device, const Request& request, const Output& out) {
  return answerRoi(Features(device), "WEK_TELEGRAM::do_GET_ROI", 0x20, request, out);
}

std::uint32_t do_SET_ROI(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_ROI";
  Features f(device);
  const NodeMap& m = f.map;
  // The corners arrive as unsigned 16-bit words and are widened, so the rounding sums below cannot
  // overflow.
  const std::int64_t x0 = telegram::getU16(request.data + 4), y0 = telegram::getU16(request.data + 6);
  const std::int64_t x1 = telegram::getU16(request.data + 8), y1 = telegram::getU16(request.data + 10);
  // One-based and inclusive: an origin of 0 or an end before the start is no region.
  if (x0 == 0 || y0 == 0 || x1 < x0 || y1 < y0) {
    log_printf(0x1, f.lh, "%s: invalid ROI: X: %d-%d Y: %d-%d", kPrefix, static_cast<int>(x0), static_cast<int>(x1),
               static_cast<int>(y0), static_cast<int>(y1));
    return kErrWrongParameter;
  }
  // Any active stream is disarmed before size and offset features are written; a device without
  // one is left as it is.
  disarm(device);
  const std::int64_t widthMax = getInteger(m, "WidthMax"), heightMax = getInteger(m, "HeightMax");
  const auto increment = [&](const char* name) {
    std::int64_t inc = 0;
    getInteger(m, name, nullptr, nullptr, &inc);
    return inc;
  };
  const std::int64_t wInc = increment("Width"), hInc = increment("Height");
  const std::int64_t oxInc = increment("OffsetX"), oyInc = increment("OffsetY");
  const std::int64_t curX = getInteger(m, "OffsetX"), curY = getInteger(m, "OffsetY");

  // The requested size and origin rounded to the nearest step of their features; the
  // offset goes first when the new size would not fit beside the current offset.
  const auto axis = [&](std::int64_t from, std::int64_t to, std::int64_t inc, std::int64_t offInc, std::int64_t maximum,
                        std::int64_t current, const char* size, const char* offset) {
    // An axis whose size increment is 0 or unreadable is left untouched.
    if (inc <= 0) return;
    const std::int64_t o = offInc > 0 ? offInc : inc;
    // For example, x0 1 and x1 100 with increment 8 give (100 + 4) / 8 = 13 steps, so a length of
    // 104. x0 10 with an offset step of 8 gives an origin of (9 + 4) / 8 * 8 = 8.
    const std::int64_t length = inc * ((to - from + 1 + inc / 2) / inc);
    const std::int64_t origin = o * ((from - 1 + o / 2) / o);
    // When the new size would not fit beside the current offset, the offset is moved first. For
    // example, a maximum of 1000, a current offset of 900 and a new length of 200 set OffsetX
    // before Width, so each write stays within range.
    if (maximum < length + current) {
      setInteger(m, offset, origin);
      setInteger(m, size, length);
    } else {
      setInteger(m, size, length);
      setInteger(m, offset, origin);
    }
  };
  axis(x0, x1, wInc, oxInc, widthMax, curX, "Width", "OffsetX");
  axis(y0, y1, hInc, oyInc, heightMax, curY, "Height", "OffsetY");
  // The answer re-reads the features, so it reports the region the camera actually took, not the
  // one requested.
  return answerRoi(f, kPrefix, 0x8, request, out);
}

std::uint32_t do_GET_BINNING(Device& device, const Request& request, const Output& out) {
  return answerBinning(Features(device), request, out, "WEK_TELEGRAM::do_GET_BINNING");
}

std::uint32_t do_SET_BINNING(Device& device, const Request& request, const Output& out) {
  Features f(device);
  // One value sets both axes; an axis whose feature is not writable keeps its binning.
  const std::uint16_t value = telegram::getU16(request.data + 4);
  for (const char* name : {"BinningVertical", "BinningHorizontal"})
    if (isFeatureWritable(f.map, name)) setInteger(f.map, name, value);
  return answerBinning(f, request, out, "WEK_TELEGRAM::do_SET_BINNING");
}

std::uint32_t do_GET_COOLING_SETPOINT_TEMPERATURE(Device& device, const Request& request, const Output& out) {
  return answerCooling(device, Features(device), request, out, "WEK_TELEGRAM::do_GET_COOLING_SETPOINT_TEMPERATURE");
}

std::uint32_t do_SET_COOLING_SETPOINT_TEMPERATURE(Device& device, const Request& request, const Output& out) {
  Features f(device);
  // The word is taken as signed, so 0xFFF6 requests -10.
  const auto setPoint = static_cast<std::int16_t>(telegram::getU16(request.data + 4));
  if (isFeatureWritable(f.map, "CoolingAutomaticValue")) setFloat(f.map, "CoolingAutomaticValue", setPoint);
  return answerCooling(device, f, request, out, "WEK_TELEGRAM::do_SET_COOLING_SETPOINT_TEMPERATURE");
}

std::uint32_t do_GET_SENSOR_FORMAT(Device&, const Request& request, const Output& out) {
  telegram::Response r(request.code(), 7);
  r.putU16(4, 0);
  r.send("WEK_TELEGRAM::do_GET_SENSOR_FORMAT", out);
  return kOk;
}

std::uint32_t do_SET_SENSOR_FORMAT(Device&, const Request& request, const Output& out) {
  const bool supported = telegram::getU16(request.data + 4) == 0;
  telegram::Response r(request.code(), 7);
  r.putU16(4, 0);
  // The last argument is true only for an unsupported format; the zero-format answer is sent
  // either way.
  r.send("WEK_TELEGRAM::do_SET_SENSOR_FORMAT", out, !supported);
  return supported ? kOk : kErrSensorFormat;
}

std::uint32_t do_GET_NUMBER_HW_IO_SIGNALS(Device&, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_NUMBER_HW_IO_SIGNALS";
  telegram::Response r(request.code(), 7);
  r.putU16(4, 4);
  r.send(kPrefix, out);
  return declineCommand(kPrefix, request);
}

std::uint32_t do_GET_HW_IO_SIGNAL_DESCRIPTION(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_HW_IO_SIGNAL_DESCRIPTION";
  struct Signal {
    const char* name;
    std::uint16_t words[4];
  };
  static constexpr Signal kSignals[] = {
      {"Exposure Trigger", {1, 1, 4, 0}},
      {"Acquire Enable", {1, 1, 1, 0}},
      {"Status Busy", {3, 0, 1, 0}},
      {"Status Expos", {3, 0, 1, 0}},
  };
  Features f(device);
  const std::uint16_t number = telegram::getU16(request.data + 4);
  // Numbers 0 to 3 index kSignals; anything larger is rejected before the table is read.
  if (number > 3) {
    log_printf(0x1, f.lh, "%s: num signal out of range: %d (> 3).", kPrefix, number);
    return kErrWrongParameter;
  }
  // A copy, so the patch for signal 2 never changes the static table.
  Signal signal = kSignals[number];
  if (number == 2) {
    setEnum(f.map, "LineSelector", "Line2");
    const std::string format = getEnum(f.map, "LineFormat");
    // Signal 2's second word is 1 only for a TTL or OptoCoupled line format; any other format
    // gives 0.
    signal.words[1] = (format == "TTL" || format == "OptoCoupled") ? 1 : 0;
  } else if (number == 3) {
    setEnum(f.map, "LineSelector", "Line3");
  }
  telegram::Response r(request.code(), 109);
  r.putText(4, signal.name, 24);
  // The four words fill bytes 100 to 107, after the 24-byte name at offset 4.
  for (int i = 0; i < 4; ++i) r.putU16(100 + 2 * static_cast<std::size_t>(i), signal.words[i]);
  r.send(kPrefix, out);
  return declineCommand(kPrefix, request);
}

}  // namespace gcbridge::handlers
