// Identity, status and sensor telegrams against the simulated cameras' descriptions: one
// table of telegrams and their responses, then the cases with their own set-up (region of
// interest, camera-supplied texts and counts, cameras without optional features).
#include <gtest/gtest.h>

#include "codes.h"
#include "handlers.h"
#include "sim_camera.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;

namespace {

// One expected value in an answer. The width picks the reader: 1 reads a byte, 2 reads an unsigned
// 16-bit value, -2 reads a signed 16-bit value, and the default branch reads 32 bits. A width of
// 4, or any other width, is therefore checked as a u32.
struct Field {
  std::size_t offset;
  int width;  // 1, 2, 4 unsigned; -2 signed 16 bits
  std::int64_t value;
};

// One telegram with everything expected back. The response code is read from bytes 0-1 and the
// size from bytes 2-3. After those come the field checks and the 40-byte text checks. texts
// defaults to empty, so rows that only check numbers can leave it out.
struct Row {
  const char* name;
  Telegram request;
  std::uint32_t result;
  std::uint16_t code;   // response code
  std::uint16_t size;   // response size
  std::vector<Field> fields;
  std::vector<std::pair<std::size_t, std::string>> texts = {};
};

// Sends the row's request once and checks the header, the checksum, each field and each text. Rows
// share the device, so a SET row changes what later GET rows and the final register checks see.
void checkRow(Device& device, const Row& row) {
  SCOPED_TRACE(row.name);
  const Answer a = exchange(device, row.request);
  EXPECT_EQ(a.result, row.result);
  EXPECT_EQ(a.u16(0), row.code);
  EXPECT_EQ(a.u16(2), row.size);
  EXPECT_TRUE(a.checksumHolds());
  // The byte just past the response must still be 0xEE, the value refused requests leave at
  // out[0]. For GET_CAMERA_TYPE the size is 23, so out[23] is checked; a handler that wrote one
  // byte too many would fail here.
  EXPECT_EQ(a.out[row.size], 0xEE) << "nothing beyond the response";
  for (const Field& f : row.fields) {
    SCOPED_TRACE(::testing::Message() << "offset " << f.offset);
    switch (f.width) {
      case 1: EXPECT_EQ(a.out[f.offset], f.value); break;
      case 2: EXPECT_EQ(a.u16(f.offset), f.value); break;
      case -2: EXPECT_EQ(a.s16(f.offset), f.value); break;
      default: EXPECT_EQ(a.u32(f.offset), f.value); break;
    }
  }
  for (const auto& [offset, text] : row.texts) EXPECT_EQ(a.text(offset, 40), text) << "offset " << offset;
}

// Each test gets its own IsolatedEnvironment, which is built before the test body runs and
// destroyed after it.
class GcbridgeIdentityHandlers : public ::testing::Test {
 protected:
  wek::testsupport::IsolatedEnvironment env;
};

// The set point of 15 is given before the first telegram, so both GET_COOLING_SETPOINT_TEMPERATURE
// and the description's offset 106 answer 15.
TEST_F(GcbridgeIdentityHandlers, AnswerFromTheCamerasFeatures) {
  SimCameraDevice device("mono");
  device.setCoolingSetPoint(15);
  // The order matters: GET_BINNING sees 1 before SET_BINNING writes 2. GET_TEMPERATURE gives the
  // first value in tenths (25.5 becomes 255) and the others in whole degrees (41.25 becomes 41).
  // Firmware entries are 20-byte slots from offset 6: a 16-byte name, a zero byte, the major at
  // +17 and the variant at +18. Signal descriptions hold four 24-byte names from offset 4 and four
  // u16 values from offset 100. INFO_STRING 9 keeps the response code and size but returns an
  // empty text. A refused SET_SENSOR_FORMAT 1 answers 0x15D1 instead of 0x1591 and reports format
  // 0.
  const Row rows[] = {
      {"GET_CAMERA_TYPE", Telegram(0x0110), kOk, 0x0190, 23,
       {{4, 2, 0x1A00}, {6, 2, 1}, {8, 4, 1234}, {12, 4, 2}, {16, 4, 1}, {20, 2, 6}}},
      {"GET_CAMERA_HEALTH_STATUS", Telegram(0x0210), kOk, 0x0290, 17, {{4, 4, 0}, {8, 4, 0}, {12, 4, 1}}},
      // Sensor list first (Img-Sen 20.5, Backend 35, Hum-Sen 40), then the selector's
      // entries overwrite them (Sensor 25.5, Coreboard 38, Power 41.25).
      {"GET_TEMPERATURE", Telegram(0x0610), kOk, 0x0690, 11, {{4, -2, 255}, {6, -2, 38}, {8, -2, 41}}},
      {"GET_HARDWARE_VERSIONS", Telegram(0x0710), kOk, 0x0790, 227,
       {{4, 2, 1}, {22, 2, 0}, {24, 2, 2}, {26, 4, 0}, {222, 4, 0}}, {{6, "WEKSIM mono"}}},
      {"GET_FIRMWARE_VERSIONS", Telegram(0x0810), kOk, 0x0890, 207,
       {{4, 2, 2}, {6 + 16, 1, 0}, {6 + 17, 1, 1}, {6 + 18, 2, 4}, {26 + 17, 1, 2}, {26 + 18, 2, 7}, {46, 4, 0}},
       {{6, "Bootloader"}, {26, "Application"}, {46, ""}}},
      {"GET_CAMERA_NAME", Telegram(0x0910), kOk, 0x0990, 45, {}, {{4, "WEKSIM-1234"}}},
      {"GET_INFO_STRING 1", Telegram(0x0A10, 9).u32(4, 1), kOk, 0x0A90, 45, {}, {{4, "WEKSIM-1234"}}},
      {"GET_INFO_STRING 2", Telegram(0x0A10, 9).u32(4, 2), kOk, 0x0A90, 45, {}, {{4, "Sony IMX990"}}},
      {"GET_INFO_STRING 3", Telegram(0x0A10, 9).u32(4, 3), kOk, 0x0A90, 45, {}, {{4, "WEK-1234"}}},
      {"GET_INFO_STRING 4", Telegram(0x0A10, 9).u32(4, 4), kOk, 0x0A90, 45, {}, {{4, "1,6,0,0"}}},
      {"GET_INFO_STRING 9", Telegram(0x0A10, 9).u32(4, 9), 0x8000101E, 0x0A90, 45, {}, {{4, ""}}},
      {"GET_CAMERA_DESCRIPTION", Telegram(0x0111), kOk, 0x0191, 153,
       {{4, 2, 0x70},      {8, 2, 2048},       {10, 2, 2048},     {12, 2, 2048},        {14, 2, 2048},
        {16, 2, 16},       {18, 2, 2},         {20, 2, 1},        {22, 2, 2},           {24, 2, 1},
        {26, 2, 16},       {28, 2, 1},         {30, 2, 1},        {48, 4, 100},         {62, 4, 2000},
        {66, 4, 1000},     {70, 4, 10000},     {74, 4, 10000},    {78, 4, 1000},        {82, 4, 0},
        {86, 4, 0xFC579C00}, {90, 4, 1000000}, {94, 4, 0xFC579C00}, {102, -2, -40},     {104, -2, 30},
        {106, 2, 15},      {118, 4, 0x201000}, {122, 4, 0}}},
      {"GET_ROI", Telegram(0x0211), kOk, 0x0291, 13, {{4, 2, 1}, {6, 2, 1}, {8, 2, 1024}, {10, 2, 1024}}},
      {"GET_BINNING", Telegram(0x0411), kOk, 0x0491, 9, {{4, 2, 1}, {6, 2, 1}}},
      {"SET_BINNING", Telegram(0x0511, 7).u16(4, 2), kOk, 0x0591, 9, {{4, 2, 2}, {6, 2, 2}}},
      {"GET_COOLING_SETPOINT_TEMPERATURE", Telegram(0x1011), kOk, 0x1091, 7, {{4, -2, 15}}},
      {"SET_COOLING_SETPOINT_TEMPERATURE", Telegram(0x1111, 7).u16(4, static_cast<std::uint16_t>(-12)), kOk, 0x1191,
       7, {{4, -2, -12}}},
      {"GET_SENSOR_FORMAT", Telegram(0x1411), kOk, 0x1491, 7, {{4, 2, 0}}},
      {"SET_SENSOR_FORMAT 0", Telegram(0x1511, 7).u16(4, 0), kOk, 0x1591, 7, {{4, 2, 0}}},
      {"SET_SENSOR_FORMAT 1", Telegram(0x1511, 7).u16(4, 1), 0xA0000001, 0x15D1, 7, {{4, 2, 0}}},
      {"GET_NUMBER_HW_IO_SIGNALS", Telegram(0x2511), kErrUnknownCommand, 0x2591, 7, {{4, 2, 4}}},
      {"GET_HW_IO_SIGNAL_DESCRIPTION 0", Telegram(0x2611, 7).u16(4, 0), kErrUnknownCommand, 0x2691, 109,
       {{100, 2, 1}, {102, 2, 1}, {104, 2, 4}, {106, 2, 0}}, {{4, "Exposure Trigger"}, {28, ""}, {52, ""}, {76, ""}}},
      {"GET_HW_IO_SIGNAL_DESCRIPTION 1", Telegram(0x2611, 7).u16(4, 1), kErrUnknownCommand, 0x2691, 109,
       {{100, 2, 1}, {102, 2, 1}, {104, 2, 1}, {106, 2, 0}}, {{4, "Acquire Enable"}}},
      // Line2 is a TTL line on the simulated camera.
      {"GET_HW_IO_SIGNAL_DESCRIPTION 2", Telegram(0x2611, 7).u16(4, 2), kErrUnknownCommand, 0x2691, 109,
       {{100, 2, 3}, {102, 2, 1}, {104, 2, 1}, {106, 2, 0}}, {{4, "Status Busy"}}},
      {"GET_HW_IO_SIGNAL_DESCRIPTION 3", Telegram(0x2611, 7).u16(4, 3), kErrUnknownCommand, 0x2691, 109,
       {{100, 2, 3}, {102, 2, 0}, {104, 2, 1}, {106, 2, 0}}, {{4, "Status Expos"}}},
  };
  // All rows run in table order on the one device.
  for (const Row& row : rows) checkRow(device, row);
  // SET_COOLING_SETPOINT_TEMPERATURE with -12 lands in the register as a double.
  EXPECT_EQ(device.regs.f64(simreg::CoolingAutomaticValue), -12.0);
  // The last row asked for signal 3, and the selector is left where that query put it.
  EXPECT_EQ(device.regs.u32(simreg::LineSelector), 3u) << "signal 3 selects Line3";
  // GET_TEMPERATURE walked the sensor list through this id but restored the value it found, 0.
  EXPECT_EQ(device.regs.u32(simreg::TempSensorId), 0u) << "the sensor id is set back";
}

// Offset 4 of the health answer is 8 with the cooling warning set. Offset 12 is 3 while recording
// and armed, and 1 once the stream is disarmed but still recording.
TEST_F(GcbridgeIdentityHandlers, HealthStatusFollowsTheRecordingProtocol) {
  SimCameraDevice device("mono");
  device.regs.setU32(simreg::CoolingWarning, 1);
  device.stream->armCamera();
  device.stream->setRecordingState(1);
  Answer a = exchange(device, Telegram(0x0210));
  EXPECT_EQ(a.u32(4), 8u) << "cooling warning";
  EXPECT_EQ(a.u32(12), 3u) << "recording and armed";
  device.stream->disarmCamera();
  EXPECT_EQ(exchange(device, Telegram(0x0210)).u32(12), 1u) << "recording, not armed";
}

// Each of these is refused with kErrWrongParameter. out[0] keeps its 0xEE, so nothing is written
// to the answer, and no register changes.
TEST_F(GcbridgeIdentityHandlers, RefusedRequestsWriteNothing) {
  SimCameraDevice device("mono");
  // OffsetX starts at 32, so a refused ROI that still wrote the offset would show up in the check
  // after the loop.
  device.regs.setU32(simreg::OffsetX, 32);
  struct Case {
    const char* name;
    Telegram request;
  } cases[] = {
      {"signal 4", Telegram(0x2611, 7).u16(4, 4)},
      {"ROI x0 0", Telegram(0x0311, 13).u16(4, 0).u16(6, 1).u16(8, 100).u16(10, 100)},
      {"ROI y0 0", Telegram(0x0311, 13).u16(4, 1).u16(6, 0).u16(8, 100).u16(10, 100)},
      {"ROI x1 before x0", Telegram(0x0311, 13).u16(4, 200).u16(6, 1).u16(8, 100).u16(10, 100)},
      {"ROI y1 before y0", Telegram(0x0311, 13).u16(4, 1).u16(6, 50).u16(8, 100).u16(10, 49)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = exchange(device, c.request);
    EXPECT_EQ(a.result, kErrWrongParameter);
    EXPECT_EQ(a.out[0], 0xEE);
  }
  EXPECT_EQ(device.regs.u32(simreg::Width), 1024u);
  EXPECT_EQ(device.regs.u32(simreg::OffsetX), 32u);
}

// Arming first shows that a successful SET_ROI leaves the stream disarmed and the parameters
// unlocked.
TEST_F(GcbridgeIdentityHandlers, SetRoiRoundsToTheFeatureStepsAndDisarms) {
  SimCameraDevice device("mono");
  device.stream->armCamera();
  ASSERT_EQ(device.regs.u32(simreg::TLParamsLocked), 1u);
  struct Case {
    std::uint16_t x0, y0, x1, y1;
    std::uint32_t width, offsetX, height, offsetY;
  } cases[] = {
      {1, 1, 1000, 1000, 1008, 0, 1000, 0},       // 1000 rounded to the nearest multiple of 16
      {17, 11, 528, 110, 512, 16, 100, 10},
      {1025, 1, 2048, 2048, 1024, 1024, 2048, 0},  // offset 0 first: the height would not fit beside 10
      {9, 1, 24, 1, 16, 16, 1, 0},                 // origin rounded to the offset's step of 16
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "-" << c.x1 << " " << c.y0 << "-" << c.y1);
    const Answer a = exchange(device, Telegram(0x0311, 13).u16(4, c.x0).u16(6, c.y0).u16(8, c.x1).u16(10, c.y1));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x0391);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(device.regs.u32(simreg::Width), c.width);
    EXPECT_EQ(device.regs.u32(simreg::OffsetX), c.offsetX);
    EXPECT_EQ(device.regs.u32(simreg::Height), c.height);
    EXPECT_EQ(device.regs.u32(simreg::OffsetY), c.offsetY);
    // The answer is read back: one-based and inclusive.
    EXPECT_EQ(a.u16(4), c.offsetX + 1);
    EXPECT_EQ(a.u16(8), c.offsetX + c.width);
    EXPECT_EQ(a.u16(6), c.offsetY + 1);
    EXPECT_EQ(a.u16(10), c.offsetY + c.height);
  }
  EXPECT_FALSE(device.stream->isArmed());
  EXPECT_EQ(device.regs.u32(simreg::TLParamsLocked), 0u);
}

// Each case uses a fresh device so its firmware text is read without earlier state. Parts count
// only when a slash ends them: "1.2/3.4" gives one entry. Names follow the position of the part. A
// major that is not a number becomes 0, as does a missing or non-numeric variant. The major is cut
// to one byte (300 & 0xFF) and the variant to two (70000 & 0xFFFF). At most nine entries are
// filled.
TEST_F(GcbridgeIdentityHandlers, FirmwareTextsOfTheCamera) {
  struct Entry {
    const char* name;
    int major, variant;
  };
  struct Case {
    std::string text;
    std::uint16_t count;
    std::vector<Entry> entries;
  } cases[] = {
      {"1.2/3.4/", 2, {{"Bootloader", 1, 2}, {"Application", 3, 4}, {"", 0, 0}}},
      {"1.2/3.4", 1, {{"Bootloader", 1, 2}, {"", 0, 0}}},
      {"", 0, {{"", 0, 0}}},
      {"x.2/3.4/", 2, {{"Bootloader", 0, 0}, {"Application", 3, 4}}},
      {"7/1.x/300.70000/", 3, {{"Bootloader", 7, 0}, {"Application", 1, 0}, {"FPGA", 300 & 0xFF, 70000 & 0xFFFF}}},
      {"1/2/3/4/5/", 5, {{"Bootloader", 1, 0}, {"Application", 2, 0}, {"FPGA", 3, 0}, {"Unknown", 4, 0}, {"??", 5, 0}}},
      // More parts than the response holds: nine entries, nothing beyond.
      {"1/1/1/1/1/1/1/1/1/1/1/1/1", 9, {{"Bootloader", 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SimCameraDevice device("mono");
    device.regs.setText(simreg::DeviceFirmwareVersion, 32, c.text);
    const Answer a = exchange(device, Telegram(0x0810));
    ASSERT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(4), c.count);
    for (std::size_t e = 0; e < c.entries.size(); ++e) {
      const std::size_t o = 6 + 20 * e;
      EXPECT_EQ(a.text(o, 16), c.entries[e].name) << "entry " << e;
      EXPECT_EQ(a.out[o + 17], c.entries[e].major) << "entry " << e;
      EXPECT_EQ(a.u16(o + 18), c.entries[e].variant) << "entry " << e;
    }
    // Nine 20-byte slots from offset 6 end at 186. Bytes 186 to 205 must stay zero even when the
    // text has 13 parts, and out[207] is the guard after the 207-byte response.
    for (std::size_t i = 186; i < 206; ++i) EXPECT_EQ(a.out[i], 0) << i;
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(a.out[207], 0xEE);
  }
}

// Leading digits are parsed ("12abc" gives 12). A single letter gives its character code ('B'). No
// digits, or a number too long to fit, gives 0. The result appears as a u32 in the camera type
// and, cut to 16 bits, in the hardware versions.
TEST_F(GcbridgeIdentityHandlers, VersionNumbersFromTexts) {
  struct Case {
    const char* version;
    std::uint32_t number;
  } cases[] = {{"2", 2}, {"B", 'B'}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"99999999999999999999999", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    SimCameraDevice device("mono");
    device.regs.setText(simreg::DeviceVersion, 32, c.version);
    EXPECT_EQ(exchange(device, Telegram(0x0110)).u32(12), c.number);
    EXPECT_EQ(exchange(device, Telegram(0x0710)).u16(24), static_cast<std::uint16_t>(c.number));
  }
}

// Without the selector only the sensor list fills the answer. The three doubles are 8 bytes apart:
// the second goes to offset 8 and the third to offset 6. -5.3 gives -52, 1e9 is clamped to 32767,
// and NaN gives 0.
TEST_F(GcbridgeIdentityHandlers, TemperaturesRoundAndStayInTheirFields) {
  // Only the sensor list: a camera without the temperature selector.
  SimCameraDevice device("mono", withoutFeature("DeviceTemperatureSelector"));
  device.regs.setF64(simreg::TempSensorValue, -5.3);
  device.regs.setF64(simreg::TempSensorValue + 8, 1e9);                      // beyond 16 bits
  device.regs.setF64(simreg::TempSensorValue + 16, std::nan(""));
  const Answer a = exchange(device, Telegram(0x0610));
  EXPECT_EQ(a.s16(4), -52);
  EXPECT_EQ(a.s16(8), 32767);
  EXPECT_EQ(a.s16(6), 0) << "NaN gives 0";
  EXPECT_TRUE(a.checksumHolds());
}

// The description's Max for the sensor id is replaced by the largest 64-bit value. The query must
// still succeed, and the id preset to 1 must be restored to 1, not to 0.
TEST_F(GcbridgeIdentityHandlers, ATemperatureSensorCountFromTheCameraIsBounded) {
  SimCameraDevice device("mono", [](std::string xml) {
    return replaceAll(xml, "<pValue>TempSensorIdReg</pValue>\n      <Min>0</Min>\n      <Max>2</Max>",
                      "<pValue>TempSensorIdReg</pValue>\n      <Min>0</Min>\n      <Max>9223372036854775807</Max>");
  });
  device.regs.setU32(simreg::TempSensorId, 1);
  const Answer a = exchange(device, Telegram(0x0610));
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(device.regs.u32(simreg::TempSensorId), 1u) << "set back";
}

// Three devices in their own scopes, each missing something. Without SensorWidth, offsets 8 and 12
// both report 2048.
TEST_F(GcbridgeIdentityHandlers, CamerasWithoutOptionalFeatures) {
  {
    SimCameraDevice device("mono", withoutFeature("SensorWidth"));
    const Answer a = exchange(device, Telegram(0x0111));
    EXPECT_EQ(a.u16(8), 2048);
    EXPECT_EQ(a.u16(12), 2048) << "WidthMax stands in";
  }
  {
    // Without the binning features, offsets 18 to 24 read 1, 0, 1, 0 instead of 2, 1, 2, 1.
    // Without the cooling value, offset 106 is 0 while GET_COOLING_SETPOINT_TEMPERATURE still
    // answers -7. The hardware versions body is all zero with the model name redirected.
    SimCameraDevice device("mono", [](std::string xml) {
      for (const char* f : {"BinningHorizontal", "BinningVertical", "CoolingAutomaticValue", "ExposureMode",
                            "TriggerSelector", "CoolingWarning", "DeviceModelName", "InfoName"})
        xml = withoutFeature(f)(xml);
      return replaceAll(xml, "<pValue>DeviceModelName</pValue>", "<pValue>DeviceFamilyName</pValue>");
    });
    device.setCoolingSetPoint(-7);
    Answer a = exchange(device, Telegram(0x0111));
    EXPECT_EQ(a.u16(18), 1);
    EXPECT_EQ(a.u16(20), 0);
    EXPECT_EQ(a.u16(22), 1);
    EXPECT_EQ(a.u16(24), 0);
    EXPECT_EQ(a.u16(106), 0) << "no set point without the cooling feature";
    EXPECT_EQ(a.u32(118), 0x1000u | 0x80u | 0x200u);
    a = exchange(device, Telegram(0x0411));
    EXPECT_EQ(a.u16(4), 1);
    EXPECT_EQ(a.u16(6), 1);
    EXPECT_EQ(exchange(device, Telegram(0x1011)).s16(4), -7) << "the set point read at open";
    a = exchange(device, Telegram(0x0710));
    for (std::size_t i = 4; i < 226; ++i) ASSERT_EQ(a.out[i], 0) << i;
    EXPECT_TRUE(a.checksumHolds());
  }
  {
    SimCameraDevice device("mono");
    // Without a stream, the bit depth is fixed at 16 and health offset 12 reads 1.
    device.dropStream();
    const Answer a = exchange(device, Telegram(0x0111));
    EXPECT_EQ(a.u16(16), 16) << "fixed bit depth without a stream";
    EXPECT_EQ(exchange(device, Telegram(0x0210)).u32(12), 1u);
  }
}

// With an output of only 10 bytes, the answer is the first 10 bytes of the full answer and the
// result is still kOk.
TEST_F(GcbridgeIdentityHandlers, SmallOutputGetsTheFirstBytes) {
  SimCameraDevice device("mono");
  const Answer full = exchange(device, Telegram(0x0210));
  const Answer cut = exchange(device, Telegram(0x0210), 10);
  EXPECT_EQ(cut.result, kOk);
  EXPECT_TRUE(std::equal(cut.out.begin(), cut.out.end(), full.out.begin()));
}

}  // namespace
