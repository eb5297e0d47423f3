// A device whose node map is a simulated camera's own description (the GenTL stand-in's
// XML files) over plain register memory, for telegram tests without a producer. The
// registers start as the stand-in's cameras start; the swir model's save commands write
// the reference file named by its path register, as the stand-in's camera does.
#pragma once

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device.h"
#include "telegram.h"

namespace gcbridge::testing {

namespace simreg {
// Builds a `Device` whose GenApi node map is loaded from the simulated camera's XML description
// files in the source tree, connected to 64 KiB of plain register memory, so telegram handlers can
// run through `callTeleJumpFnc` without a producer. `simCameraXml` composes the base description
// with a model's fragment, and `withoutFeature` can edit the result. `SimCameraDevice` seeds the
// registers, loads and connects the map, and registers one stream, "Stream0". For the swir model,
// a write to the command register runs `nucCommand`, which checks or writes reference files and
// updates the status bits. `Telegram` builds request bytes with the checksum resealed after every
// field write, and `exchange` returns an `Answer` over a 0xEE-filled output buffer. These are byte
// addresses into `RegisterMemory`, and every field must lie below 0x10000.
constexpr std::uint64_t DeviceModelName = 0x0020, DeviceVersion = 0x0040, DeviceFirmwareVersion = 0x0060;
constexpr std::uint64_t DeviceSerialNumber = 0x0080, MaterialNumber = 0x00A0, InfoHardwareRev = 0x00E0;
constexpr std::uint64_t Width = 0x0100, Height = 0x0104, OffsetX = 0x0108, OffsetY = 0x010C;
constexpr std::uint64_t SensorWidth = 0x0118, SensorHeight = 0x011C;
constexpr std::uint64_t BinningHorizontal = 0x0120, BinningVertical = 0x0124, PixelFormat = 0x0128;
constexpr std::uint64_t AcquisitionStart = 0x0144, AcquisitionStop = 0x0148;
constexpr std::uint64_t AcquisitionFrameRate = 0x0150, AcquisitionFrameRateEnable = 0x0158;
constexpr std::uint64_t AcquisitionBurstFrameCount = 0x015C, ExposureTime = 0x0180, ExposureMode = 0x0188;
constexpr std::uint64_t TriggerSelector = 0x01A0, TriggerMode = 0x01B0, TriggerSource = 0x01C0;
constexpr std::uint64_t TriggerSoftware = 0x01D0, LineSelector = 0x0200, LineFormat = 0x0230;
constexpr std::uint64_t TLParamsLocked = 0x0260, DeviceTemperature = 0x0288, TempSensorId = 0x02C0;
constexpr std::uint64_t TempSensorValue = 0x02C8, TempSensorName = 0x0300;
constexpr std::uint64_t CoolingAutomaticValue = 0x0348, CoolingWarning = 0x0350, WEKTimestamp = 0x0400;
constexpr std::uint64_t NUCBlackReferencePath = 0x0500, NUCWhiteReferencePath = 0x0600;
constexpr std::uint64_t NUCCommand = 0x0700, NUCMode = 0x0704, NUCStatus = 0x0708;
}  // namespace simreg

inline std::string readSourceFile(const std::string& relative) {
  // The path is relative to `WEK_SOURCE_DIR`; a missing file throws rather than giving an empty
  // description.
  std::ifstream in(std::string(WEK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing " + relative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // matched again.
  for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// The description of a model as the stand-in composes it.
inline std::string simCameraXml(const std::string& model) {
  std::string xml = readSourceFile("outside/gentl/xml/camera_base.xml");
  std::string features, categories;
  // Keeps everything from the first `<Group` on; a fragment without one adds nothing.
  const auto fragment = [](const std::string& f) {
    const auto g = f.find("<Group");
    return g == std::string::npos ? std::string() : f.substr(g);
  };
  // Only "timestamp" and "swir" add features; any other model gets the base description with both
  // markers emptied.
  if (model == "timestamp") {
    features = fragment(readSourceFile("outside/gentl/xml/timestamp_features.xml"));
    categories = "<pFeature>TimestampControl</pFeature>";
  } else if (model == "swir") {
    features = fragment(readSourceFile("outside/gentl/xml/swir_features.xml"));
    categories = "<pFeature>CorrectionControl</pFeature>";
  }
  xml = replaceAll(xml, "<!--@MODEL_FEATURES@-->", features);
  return replaceAll(xml, "<!--@MODEL_CATEGORIES@-->", categories);
}

// The description without a feature: its node is renamed, so lookups by name miss it.
inline std::function<std::string(std::string)> withoutFeature(const std::string& name) {
  return [name](std::string xml) {
    // Drops the feature from its categories and renames its node, e.g. "Width" becomes
    // "WidthGone".
    xml = replaceAll(xml, "<pFeature>" + name + "</pFeature>", "");
    return replaceAll(xml, "Name=\"" + name + "\"", "Name=\"" + name + "Gone\"");
  };
}

class RegisterMemory : public GenApi::IPort {
 public:
  // 64 KiB of registers, all starting at zero.
  RegisterMemory() : mem(0x10000, 0) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    // Rejects any range outside the memory by throwing `std::out_of_range`, which GenApi sees as a
    // failed access.
    check(address, length);
    std::memcpy(buffer, &mem[static_cast<std::size_t>(address)], static_cast<std::size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    check(address, length);
    std::memcpy(&mem[static_cast<std::size_t>(address)], buffer, static_cast<std::size_t>(length));
    // Only a write that starts exactly at `NUCCommand` runs a command; the command is read back
    // from the memory just written.
    if (swir && address == static_cast<int64_t>(simreg::NUCCommand)) nucCommand(u32(simreg::NUCCommand));
  }

  // These test helpers copy in host byte order and skip the bounds check that `Read` and `Write`
  // do.
  std::uint32_t u32(std::uint64_t a) const {
    std::uint32_t v;
    std::memcpy(&v, &mem[a], 4);
    return v;
  }
  void setU32(std::uint64_t a, std::uint32_t v) { std::memcpy(&mem[a], &v, 4); }
  double f64(std::uint64_t a) const {
    double v;
    std::memcpy(&v, &mem[a], 8);
    return v;
  }
  void setF64(std::uint64_t a, double v) { std::memcpy(&mem[a], &v, 8); }
  std::string text(std::uint64_t a, std::size_t n) const {
    std::string s(reinterpret_cast<const char*>(&mem[a]), n);
    // Ends at the first NUL; a field filled to all `n` bytes comes back whole.
    return s.substr(0, s.find('\0'));
  }
  void setText(std::uint64_t a, std::size_t n, const std::string& s) {
    // The field is zeroed first, so a shorter text leaves no old bytes behind; a text of `n` or
    // more bytes fills it without a NUL.
    std::memset(&mem[a], 0, n);
    std::memcpy(&mem[a], s.data(), std::min(n, s.size()));
  }

  std::vector<std::uint8_t> mem;
  bool swir = false;
  // When set, save commands write nothing and leave their status bit as it was.
  bool noSave = false;

 private:
  static void check(int64_t address, int64_t length) {
    if (address < 0 || length < 0 || address + length > 0x10000) throw std::out_of_range("register");
  }
  void nucCommand(std::uint32_t cmd) {
    std::uint32_t status = u32(simreg::NUCStatus);
    const std::string black = text(simreg::NUCBlackReferencePath, 256), white = text(simreg::NUCWhiteReferencePath, 256);
    const auto exists = [](const std::string& p) { return !p.empty() && std::ifstream(p).good(); };
    const auto save = [&](const std::string& p) {
      if (noSave || p.empty()) return false;
      std::ofstream(p) << "reference\n";
      return true;
    };
    // Commands 1 and 2 set or clear bit 0 or bit 1 by whether the black or white file exists.
    // Commands 5 and 6 write that file and set the bit. With status 0 and a black path set,
    // command 5 leaves status 1, and any other command rewrites status unchanged.
    if (cmd == 1) status = exists(black) ? (status | 1u) : (status & ~1u);
    if (cmd == 2) status = exists(white) ? (status | 2u) : (status & ~2u);
    if (cmd == 5 && save(black)) status |= 1u;
    if (cmd == 6 && save(white)) status |= 2u;
    setU32(simreg::NUCStatus, status);
  }
};

// A device over a simulated camera's description and register memory, with one active
// data stream.
class SimCameraDevice : public Device {
 public:
  // `edit` changes the description first (a camera without a feature, other limits).
  explicit SimCameraDevice(const std::string& model,
                           const std::function<std::string(std::string)>& edit = {})
      : Device("WEKSIM-1234", nullptr, "WEKSIM-1234", "1.0") {
    regs.swir = model == "swir";
    initRegisters(model);
    auto map = std::make_shared<NodeMap>();
    // `edit` receives the fully composed description, markers already replaced.
    const std::string xml = edit ? edit(simCameraXml(model)) : simCameraXml(model);
    map->_LoadXMLFromString(xml.c_str());
    // A map that fails to connect to the registers throws and leaves no device behind.
    if (!map->_Connect(&regs)) throw std::runtime_error("connect");
    nodeMap_ = map;
    stream = std::make_shared<DataStream>("Stream0", map);
    streams_["Stream0"] = stream;
    activeStreamId_ = "Stream0";
  }
  // The streams, built over the map, are released before the map is destroyed.
  ~SimCameraDevice() override {
    streams_.clear();
    if (nodeMap_) nodeMap_->_Destroy();
  }
  void setCoolingSetPoint(std::int32_t v) { coolingSetPoint_ = v; }
  // Device state without a stream.
  void dropStream() {
    // Afterwards there is no active stream id, and the `stream` member is null.
    streams_.clear();
    activeStreamId_.clear();
    stream.reset();
  }

  RegisterMemory regs;
  std::shared_ptr<DataStream> stream;

 private:
  void initRegisters(const std::string& model) {
    using namespace simreg;
    regs.setText(DeviceModelName, 32, model == "swir" ? "WEKSIM SWIR" : "WEKSIM " + model);
    regs.setText(DeviceVersion, 32, "2");
    regs.setText(DeviceFirmwareVersion, 32, "1.4/2.7/3.1");
    regs.setText(DeviceSerialNumber, 16, "1234");
    regs.setText(MaterialNumber, 16, "WEK-1234");
    regs.setText(InfoHardwareRev, 16, "3");
    regs.setU32(SensorWidth, 2048);
    regs.setU32(SensorHeight, 2048);
    regs.setU32(Width, 1024);
    regs.setU32(Height, 1024);
    regs.setU32(BinningHorizontal, 1);
    regs.setU32(BinningVertical, 1);
    regs.setU32(PixelFormat, 0x01100005);  // Mono12
    regs.setF64(AcquisitionFrameRate, 30.0);
    regs.setU32(AcquisitionBurstFrameCount, 1);
    regs.setF64(ExposureTime, 10000.0);
    regs.setU32(ExposureMode, 1);
    for (std::uint64_t line = 0; line < 4; ++line) regs.setU32(LineFormat + 4 * line, line < 2 ? 1 : 0);
    // Three temperatures as doubles at an 8-byte stride.
    regs.setF64(DeviceTemperature + 0, 25.5);
    regs.setF64(DeviceTemperature + 8, 38.0);
    regs.setF64(DeviceTemperature + 16, 41.25);
    const char* names[] = {"Img-Sen", "Backend", "Hum-Sen"};
    const double values[] = {20.5, 35.0, 40.0};
    for (int i = 0; i < 3; ++i) {
      // Sensor names take 16 bytes each and their values 8 bytes each, indexed alike.
      regs.setText(TempSensorName + 16 * static_cast<std::uint64_t>(i), 16, names[i]);
      regs.setF64(TempSensorValue + 8 * static_cast<std::uint64_t>(i), values[i]);
    }
    regs.setF64(CoolingAutomaticValue, 15.0);
  }
};

// A telegram with fields written at their offsets and the checksum behind them.
struct Telegram {
  // The default size 5 holds the code at 0, the size at 2 and the checksum as the last byte.
  // Fields written later must lie before that byte, or `seal` overwrites them.
  explicit Telegram(std::uint16_t code, std::uint16_t size = 5) : bytes(size, 0) {
    telegram::putU16(bytes.data(), code);
    telegram::putU16(bytes.data() + 2, size);
    seal();
  }
  Telegram& u16(std::size_t offset, std::uint16_t v) {
    telegram::putU16(bytes.data() + offset, v);
    seal();
    return *this;
  }
  Telegram& u32(std::size_t offset, std::uint32_t v) {
    telegram::putU32(bytes.data() + offset, v);
    seal();
    return *this;
  }
  // The checksum covers every byte before the last one, so it is recomputed after each field
  // write.
  void seal() { bytes.back() = telegram::checksum({bytes.data(), bytes.size() - 1}); }
  std::vector<std::uint8_t> bytes;
};

// One exchange through the dispatch table.
struct Answer {
  std::uint32_t result = 0;
  std::vector<std::uint8_t> out;
  std::uint16_t u16(std::size_t o) const { return telegram::getU16(out.data() + o); }
  std::int16_t s16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::uint32_t u32(std::size_t o) const { return telegram::getU32(out.data() + o); }
  std::string text(std::size_t o, std::size_t n) const {
    std::string s(reinterpret_cast<const char*>(out.data() + o), n);
    return s.substr(0, s.find('\0'));
  }
  // The response's own checksum property: its last byte is the sum of the bytes before it.
  bool checksumHolds() const {
    const std::uint16_t size = u16(2);
    // The size is taken from bytes 2–3 of the answer and must be at least 5 and fit inside `out`
    // before the last byte is checked.
    return size >= 5 && size <= out.size() && out[size - 1] == telegram::checksum({out.data(), size - 1u});
  }
};

inline Answer exchange(Device& device, const Telegram& t, std::uint32_t sizeOut = 512) {
  Answer a;
  // Filled with 0xEE so bytes the handler never wrote can be told apart.
  a.out.assign(sizeOut, 0xEE);
  a.result = telegram::callTeleJumpFnc(device, {t.bytes.data(), static_cast<std::uint32_t>(t.bytes.size())},
                                       {a.out.data(), sizeOut});
  return a;
}

}  // namespace gcbridge::testing
