// Setters keep the camera's settings record up to date; arming and recording rules.
#include <cstring>
#include <functional>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;

namespace {

// One row of kSetters: a fresh camera of `iface` is opened, `call` must return 0, and the record
// field at `offset`, read `width` bytes wide, must equal `expected`.
struct SetterCase {
  const char* name;
  std::uint16_t iface;                 // camera that has the feature
  std::function<std::uint32_t(HANDLE)> call;
  std::size_t offset;                  // record field the call writes
  int width;                           // 2 or 4 bytes
  // Compared after zero extension from 2 or 4 bytes, so a negative setting must be given as its
  // unsigned bit pattern, e.g. -15 in a 2-byte field as 0xFFF1.
  std::int64_t expected;
};

// Any width other than 2 reads 4 bytes. Each call takes a fresh copy of the whole record through
// SimTest::field, so it always sees the state after the preceding call.
std::int64_t read_field(HANDLE h, std::size_t off, int width) {
  return width == 2 ? static_cast<std::int64_t>(SimTest::field<std::uint16_t>(h, off))
                    : static_cast<std::int64_t>(SimTest::field<std::uint32_t>(h, off));
}

constexpr std::uint16_t CL = WEK_INTERFACE_CAMERALINK;  // first Camera Link camera: camera RAM

// Several rows run the same call and check different fields; this works because each row starts
// from a power-cycled camera. Worked numbers: binning 2 halves the 1392-pixel sensor width to an
// roiX1 of 696; -15 °C lands as 0xFFF1 and a monitor offset of -200 as 0xFFFFFF38; segmentSizes +
// 12 is the fourth 4-byte size, 40. The alternate double image row needs the CLHS camera, not the
// Camera Link one.
const SetterCase kSetters[] = {
    {"sensor format", CL, [](HANDLE h) { return WEK_SetSensorFormat(h, 1); }, rec::sensorFormat, 2, 1},
    {"sensor format resets ROI", CL, [](HANDLE h) { return WEK_SetSensorFormat(h, 1); }, rec::roiX1, 2, 1600},
    {"roi x0", CL, [](HANDLE h) { return WEK_SetROI(h, 9, 1, 520, 100); }, rec::roiX0, 2, 9},
    {"roi y1", CL, [](HANDLE h) { return WEK_SetROI(h, 9, 1, 520, 100); }, rec::roiY1, 2, 100},
    {"binning", CL, [](HANDLE h) { return WEK_SetBinning(h, 2, 4); }, rec::binVert, 2, 4},
    {"binning shrinks ROI", CL, [](HANDLE h) { return WEK_SetBinning(h, 2, 4); }, rec::roiX1, 2, 696},
    {"pixel rate", CL, [](HANDLE h) { return WEK_SetPixelRate(h, 40'000'000); }, rec::pixelRate, 4, 40'000'000},
    {"conversion factor", CL, [](HANDLE h) { return WEK_SetConversionFactor(h, 150); }, rec::conversionFactor, 2, 150},
    {"double image", CL, [](HANDLE h) { return WEK_SetDoubleImageMode(h, 1); }, rec::doubleImageMode, 2, 1},
    {"adc", CL, [](HANDLE h) { return WEK_SetADCOperation(h, 2); }, rec::adcOperation, 2, 2},
    {"ir", CL, [](HANDLE h) { return WEK_SetIRSensitivity(h, 1); }, rec::irSensitivity, 2, 1},
    {"cooling", CL, [](HANDLE h) { return WEK_SetCoolingSetpointTemperature(h, -15); }, rec::coolingSetpoint, 2, 0xFFF1},
    {"offset", CL, [](HANDLE h) { return WEK_SetOffsetMode(h, 1); }, rec::offsetMode, 2, 1},
    {"noise filter", CL, [](HANDLE h) { return WEK_SetNoiseFilterMode(h, 0x101); }, rec::noiseFilterMode, 2, 0x101},
    {"delay", CL, [](HANDLE h) { return WEK_SetDelayExposureTime(h, 7, 250, 1, 2); }, rec::delayTime, 4, 7},
    {"exposure", CL, [](HANDLE h) { return WEK_SetDelayExposureTime(h, 7, 250, 1, 2); }, rec::exposureTime, 4, 250},
    {"exposure base", CL, [](HANDLE h) { return WEK_SetDelayExposureTime(h, 7, 250, 1, 2); }, rec::exposureTimebase, 2, 2},
    {"trigger", CL, [](HANDLE h) { return WEK_SetTriggerMode(h, 4); }, rec::triggerMode, 2, 4},
    {"modulation", CL, [](HANDLE h) { return WEK_SetModulationMode(h, 1, 50, 1, 3, -200); }, rec::numberOfExposures, 4, 3},
    {"modulation offset", CL, [](HANDLE h) { return WEK_SetModulationMode(h, 1, 50, 1, 3, -200); }, rec::monitorOffset, 4, 0xFFFFFF38},
    {"sync", CL, [](HANDLE h) { return WEK_SetCameraSynchMode(h, 2); }, rec::cameraSyncMode, 2, 2},
    {"active segment", CL, [](HANDLE h) { return WEK_SetActiveRamSegment(h, 2); }, rec::activeSegment, 2, 2},
    {"segment sizes", CL, [](HANDLE h) { std::uint32_t s[4] = {10, 20, 30, 40}; return WEK_SetCameraSegmentSize(h, s); }, rec::segmentSizes + 12, 4, 40},
    {"storage", CL, [](HANDLE h) { return WEK_SetStorageMode(h, 1); }, rec::storageMode, 2, 1},
    {"submode", CL, [](HANDLE h) { return WEK_SetRecorderSubmode(h, 1); }, rec::recorderSubmode, 2, 1},
    {"acquire", CL, [](HANDLE h) { return WEK_SetAcquireMode(h, 2); }, rec::acquireMode, 2, 2},
    {"time stamp", CL, [](HANDLE h) { return WEK_SetTimestampMode(h, 2); }, rec::timestampMode, 2, 2},
    {"sequence trigger", CL, [](HANDLE h) { return WEK_SetSequenceTriggerMode(h, 1, 12); }, rec::sequenceTriggerDelay, 4, 12},
    {"alignment", CL, [](HANDLE h) { return WEK_SetBitAlignment(h, 0); }, rec::bitAlignment, 2, 0},
    {"hwio", CL, [](HANDLE h) { WEK_HWIOSignal s{}; s.enabled = 0; s.type = 2; s.polarity = 2; s.filter = 4; s.selected = 1; return WEK_SetHWIOSignal(h, 1, &s); }, rec::hwioSignals + 60 + 12, 2, 1},
    {"transfer", CL, [](HANDLE h) { WEK_TransferParams t{38400, 80'000'000, 3, 2, 1}; return WEK_SetTransferParameter(h, &t, 20); }, rec::transferParams, 4, 38400},
    {"alt double image", WEK_INTERFACE_CLHS, [](HANDLE h) { return WEK_SetAltDoubleImageMode(h, 1); }, rec::doubleImageMode2, 2, 1},
};

// One row of kRefused: `result` is the exact error code the call must return. The record must stay
// byte-identical and the camera must stay armed.
struct RefusedCase {
  const char* name;
  std::uint16_t iface;
  std::function<std::uint32_t(HANDLE)> call;
  std::uint32_t result;
};

// Rows probe each limit just past a value accepted elsewhere. For example, x1 = 1393 is one beyond
// the 1392-pixel width, and x0 = 2 is refused where 1 and 9 pass. 262144 + 1 images exceed the
// RAM, and a transfer record of 16 bytes is shorter than the 20 that kSetters passes.
const RefusedCase kRefused[] = {
    {"roi beyond sensor", CL, [](HANDLE h) { return WEK_SetROI(h, 1, 1, 1393, 100); }, WEK_ERROR_WRONGVALUE},
    {"roi off step", CL, [](HANDLE h) { return WEK_SetROI(h, 2, 1, 520, 100); }, WEK_ERROR_WRONGVALUE},
    {"roi too narrow", CL, [](HANDLE h) { return WEK_SetROI(h, 1, 1, 16, 100); }, WEK_ERROR_WRONGVALUE},
    {"roi reversed", CL, [](HANDLE h) { return WEK_SetROI(h, 100, 1, 9, 100); }, WEK_ERROR_WRONGVALUE},
    {"binning 3 of doubling camera", WEK_INTERFACE_CLHS, [](HANDLE h) { return WEK_SetBinning(h, 3, 1); }, WEK_ERROR_WRONGVALUE},
    {"pixel rate not offered", CL, [](HANDLE h) { return WEK_SetPixelRate(h, 12345); }, WEK_ERROR_WRONGVALUE},
    {"cooling out of range", CL, [](HANDLE h) { return WEK_SetCoolingSetpointTemperature(h, 30); }, WEK_ERROR_WRONGVALUE},
    {"cooling on uncooled", WEK_INTERFACE_GIGE, [](HANDLE h) { return WEK_SetCoolingSetpointTemperature(h, 0); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"double image unavailable", WEK_INTERFACE_GIGE, [](HANDLE h) { return WEK_SetDoubleImageMode(h, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"exposure below minimum", CL, [](HANDLE h) { return WEK_SetDelayExposureTime(h, 0, 1, 0, 0); }, WEK_ERROR_WRONGVALUE},
    {"exposure base 3", CL, [](HANDLE h) { return WEK_SetDelayExposureTime(h, 0, 10, 0, 3); }, WEK_ERROR_WRONGVALUE},
    {"trigger 5", CL, [](HANDLE h) { return WEK_SetTriggerMode(h, 5); }, WEK_ERROR_WRONGVALUE},
    {"ext exposure control excluded", WEK_INTERFACE_USB, [](HANDLE h) { return WEK_SetTriggerMode(h, 3); }, WEK_ERROR_WRONGVALUE},
    {"segments above RAM", CL, [](HANDLE h) { std::uint32_t s[4] = {262144, 1, 0, 0}; return WEK_SetCameraSegmentSize(h, s); }, WEK_ERROR_WRONGVALUE},
    {"segment without RAM", WEK_INTERFACE_GIGE, [](HANDLE h) { return WEK_SetActiveRamSegment(h, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"empty segment", CL, [](HANDLE h) { return WEK_SetActiveRamSegment(h, 3); }, WEK_ERROR_WRONGVALUE},
    {"time stamp without", WEK_INTERFACE_USB, [](HANDLE h) { return WEK_SetTimestampMode(h, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"modulation without", WEK_INTERFACE_GIGE, [](HANDLE h) { return WEK_SetModulationMode(h, 1, 50, 1, 3, 0); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"frame rate without", WEK_INTERFACE_GIGE, [](HANDLE h) { std::uint16_t st; std::uint32_t r = 1000, e = 1000; return WEK_SetFrameRate(h, &st, 0, &r, &e); }, WEK_ERROR_SDK_NOT_SUPPORTED},
    {"hwio index", CL, [](HANDLE h) { WEK_HWIOSignal s{}; return WEK_SetHWIOSignal(h, 4, &s); }, WEK_ERROR_WRONGVALUE},
    {"hwio type not offered", CL, [](HANDLE h) { WEK_HWIOSignal s{}; s.type = 0x8; return WEK_SetHWIOSignal(h, 0, &s); }, WEK_ERROR_WRONGVALUE},
    {"baud rate", CL, [](HANDLE h) { WEK_TransferParams t{1200, 0, 0, 1, 0}; return WEK_SetTransferParameter(h, &t, 20); }, WEK_ERROR_WRONGVALUE},
    {"short transfer record", CL, [](HANDLE h) { WEK_TransferParams t{9600, 0, 0, 1, 0}; return WEK_SetTransferParameter(h, &t, 16); }, WEK_ERROR_WRONGVALUE},
};

}  // namespace

using Tq5SettingsTest = SimTest;

// Each row's call must succeed and write exactly its field, starting from power-up values.
TEST_F(Tq5SettingsTest, EverySetterWritesItsRecordField) {
  for (const SetterCase& c : kSetters) {
    SCOPED_TRACE(c.name);
    // Cameras keep their settings when closed, so without this one row would leak into the next.
    // For example, binning would leave roiX1 at 696 for the sensor format row.
    power_cycle();  // each case on a camera as it powers up
    HANDLE h = open(c.iface);
    // ASSERT inside the loop ends the whole test at the first failing row, and SCOPED_TRACE names
    // that row in the report.
    ASSERT_EQ(c.call(h), 0u);
    EXPECT_EQ(read_field(h, c.offset, c.width), c.expected);
    // Closed before the next power_cycle, so the next open gets a camera that is not already open.
    ASSERT_EQ(WEK_CloseCamera(h), 0u);
  }
}

// No power_cycle between rows, since a refused call is meant to change nothing. Any leaked change
// would therefore also surface in a later row's byte comparison.
TEST_F(Tq5SettingsTest, RefusedValuesLeaveTheRecordUnchanged) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.name);
    HANDLE h = open(c.iface);
    const wek::tq5::CameraSettingsRecord copy = record(h);
    // Copied out as raw bytes, so the comparison covers every field, including ones no getter
    // exposes.
    std::vector<std::uint8_t> before(copy.bytes, copy.bytes + sizeof copy.bytes);
    // Armed first, so the health check after the refusal can show that arming survived it.
    ASSERT_EQ(WEK_ArmCamera(h), 0u);
    EXPECT_EQ(c.call(h), c.result);
    // A second record copy, compared byte for byte with the first.
    EXPECT_EQ(0, std::memcmp(before.data(), record(h).bytes, before.size()));
    // A refused setter does not disarm.
    std::uint32_t w, e, s;
    // Only the status word s is checked; w and e are read but not used.
    ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
    EXPECT_TRUE(s & WEK_STATUS_ARMED);
    ASSERT_EQ(WEK_CloseCamera(h), 0u);
  }
}

// Binning 2×2 makes the largest image 696 × 520. ROI x 9..400 gives 400 − 9 + 1 = 392 pixels, and
// y 3..300 gives 298 rows.
TEST_F(Tq5SettingsTest, ReadBackThroughGettersMatchesTheRecord) {
  HANDLE h = open(CL);
  ASSERT_EQ(WEK_SetBinning(h, 2, 2), 0u);
  ASSERT_EQ(WEK_SetROI(h, 9, 3, 400, 300), 0u);
  std::uint16_t x0, y0, x1, y1, w, hh, mw, mh, bx, by;
  ASSERT_EQ(WEK_GetROI(h, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x0, 9);
  EXPECT_EQ(y1, 300);
  ASSERT_EQ(WEK_GetSizes(h, &w, &hh, &mw, &mh), 0u);
  EXPECT_EQ(w, 392);
  EXPECT_EQ(hh, 298);
  EXPECT_EQ(mw, 696);
  EXPECT_EQ(mh, 520);
  ASSERT_EQ(WEK_GetBinning(h, &bx, &by), 0u);
  EXPECT_EQ(bx, 2);
  // Double image mode delivers both images in one, twice as high.
  ASSERT_EQ(WEK_SetDoubleImageMode(h, 1), 0u);
  ASSERT_EQ(WEK_GetSizes(h, &w, &hh, &mw, &mh), 0u);
  // Double image mode makes the height 2 × 298 = 596.
  EXPECT_EQ(hh, 596);

  std::uint32_t d, e;
  std::uint16_t db, eb;
  // With these bases, delay 5 counts as 5 ns and exposure 20 as 20 ms, as the 20'000'000 ns
  // exposure and the 20'000'005 ns lower bound below show.
  ASSERT_EQ(WEK_SetDelayExposureTime(h, 5, 20, 0, 2), 0u);
  ASSERT_EQ(WEK_GetDelayExposureTime(h, &d, &e, &db, &eb), 0u);
  EXPECT_EQ(d, 5u);
  EXPECT_EQ(e, 20u);
  EXPECT_EQ(eb, 2);
  // The cycle time is at least delay plus exposure.
  std::uint32_t s, ns;
  ASSERT_EQ(WEK_GetCOCRuntime(h, &s, &ns), 0u);
  // The runtime comes as seconds plus nanoseconds and is joined into nanoseconds in 64 bits before
  // comparing.
  EXPECT_GE(s * 1'000'000'000ull + ns, 20'000'005ull);
  std::uint16_t status;
  std::uint32_t rate, exp;
  ASSERT_EQ(WEK_GetFrameRate(h, &status, &rate, &exp), 0u);
  EXPECT_EQ(exp, 20'000'000u);
  // The frame rate is in millihertz: 10^12 divided by the period in ns, rounded down. For example,
  // a 20'000'005 ns period gives 49999.
  EXPECT_EQ(rate, static_cast<std::uint32_t>(1'000'000'000'000ull / (s * 1'000'000'000ull + ns)));
}

TEST_F(Tq5SettingsTest, FrameRateTimingTrimsWhatTheCameraCannotReach) {
  // The cameraType check below confirms that number 1 really is that profile before the rest
  // relies on it.
  HANDLE h = open(CL, 1);  // the second Camera Link camera has frame-rate timing
  ASSERT_EQ(field<std::uint16_t>(h, rec::cameraType), 0x1300);
  // Preset to 9 so the test can tell that the call wrote the status.
  std::uint16_t st = 9;
  std::uint32_t rate = 10'000'000, exp = 1'000'000'000;  // 10000 fps with 1 s exposure
  // A 1 s exposure cannot fit in a 0.1 ms frame, so the library must trim. Status 3 reports that,
  // the rate comes back below the request, and the exposure fits one period (10^12 / rate ns).
  ASSERT_EQ(WEK_SetFrameRate(h, &st, 1, &rate, &exp), 0u);
  EXPECT_EQ(st, 3);
  EXPECT_LT(rate, 10'000'000u);
  EXPECT_LE(exp, 1'000'000'000'000ull / rate);
  EXPECT_EQ(field<std::uint32_t>(h, rec::frameRate), rate);
  EXPECT_EQ(field<std::uint16_t>(h, rec::fpsBased), 1);
  EXPECT_EQ(field<std::uint16_t>(h, rec::frameRateStatus), 3);
  std::uint32_t s, ns;
  ASSERT_EQ(WEK_GetCOCRuntime(h, &s, &ns), 0u);
  // The cycle time equals exactly the period of the trimmed rate, not just at least it.
  EXPECT_EQ(s * 1'000'000'000ull + ns, 1'000'000'000'000ull / rate);

  std::uint32_t fps_exp = 0;
  // The exposure is passed by pointer and filled in by the call; the test only requires it to be
  // nonzero and to match the getter and the record.
  ASSERT_EQ(WEK_SetFpsExposureMode(h, 1, &fps_exp), 0u);
  EXPECT_GT(fps_exp, 0u);
  std::uint16_t mode;
  std::uint32_t got;
  ASSERT_EQ(WEK_GetFpsExposureMode(h, &mode, &got), 0u);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(got, fps_exp);
  EXPECT_EQ(field<std::uint32_t>(h, rec::fpsExposureTime), fps_exp);
}

TEST_F(Tq5SettingsTest, RecordingNeedsArmingAndSettersDisarm) {
  HANDLE h = open(WEK_INTERFACE_GIGE);
  std::uint32_t w, e, s;
  ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
  EXPECT_FALSE(s & WEK_STATUS_ARMED);
  // Refused before arming, and the record's recordingState stays 0.
  EXPECT_EQ(WEK_SetRecordingState(h, 1), WEK_ERROR_FIRMWARE_NOT_ARMED);
  EXPECT_EQ(field<std::uint16_t>(h, rec::recordingState), 0);

  ASSERT_EQ(WEK_ArmCamera(h), 0u);
  ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
  EXPECT_TRUE(s & WEK_STATUS_ARMED);
  // Any successful setter of this kind clears the armed bit, so recording is refused again until
  // the next arm.
  ASSERT_EQ(WEK_SetTriggerMode(h, 1), 0u);  // a setter disarms
  ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
  EXPECT_FALSE(s & WEK_STATUS_ARMED);
  EXPECT_EQ(WEK_SetRecordingState(h, 1), WEK_ERROR_FIRMWARE_NOT_ARMED);

  ASSERT_EQ(WEK_ArmCamera(h), 0u);
  ASSERT_EQ(WEK_SetRecordingState(h, 1), 0u);
  std::uint16_t state = 0;
  ASSERT_EQ(WEK_GetRecordingState(h, &state), 0u);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(field<std::uint16_t>(h, rec::recordingState), 1);
  // Switching recording on while it is already on succeeds instead of failing.
  EXPECT_EQ(WEK_SetRecordingState(h, 1), 0u);  // already on

  // While recording: no arming, no settings but exposure.
  EXPECT_EQ(WEK_ArmCamera(h), WEK_ERROR_FIRMWARE_ARM_WHILE_RECORDING);
  // Format settings and bit alignment are refused while recording with SDK_RECORDING, while
  // exposure is accepted and the camera stays armed.
  EXPECT_EQ(WEK_SetROI(h, 1, 1, 64, 16), WEK_ERROR_SDK_RECORDING);
  EXPECT_EQ(WEK_SetBitAlignment(h, 0), WEK_ERROR_SDK_RECORDING);
  EXPECT_EQ(WEK_SetDelayExposureTime(h, 0, 2000, 0, 1), 0u);
  ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
  EXPECT_TRUE(s & WEK_STATUS_ARMED);

  ASSERT_EQ(WEK_SetRecordingState(h, 0), 0u);
  EXPECT_EQ(field<std::uint16_t>(h, rec::recordingState), 0);
  // Still armed after stopping: recording may start again at once.
  EXPECT_EQ(WEK_SetRecordingState(h, 1), 0u);
  // Only 0 and 1 are valid recording states; 2 is refused.
  EXPECT_EQ(WEK_SetRecordingState(h, 2), WEK_ERROR_WRONGVALUE);
}

// One handle for all rows; each row arms first, so a previous row's disarming cannot affect the
// next. Timing, stamp, filter and cooling settings keep the armed bit; format, trigger, RAM and
// pixel-rate settings clear it.
TEST_F(Tq5SettingsTest, FormatTriggerAndRamSettingsDisarmTimingSettingsDoNot) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(HANDLE)> call;
    bool stays_armed;
  } cases[] = {
      {"exposure", [](HANDLE h) { return WEK_SetDelayExposureTime(h, 0, 3, 0, 2); }, true},
      {"time stamp", [](HANDLE h) { return WEK_SetTimestampMode(h, 1); }, true},
      {"noise filter", [](HANDLE h) { return WEK_SetNoiseFilterMode(h, 1); }, true},
      {"cooling", [](HANDLE h) { return WEK_SetCoolingSetpointTemperature(h, -5); }, true},
      {"roi", [](HANDLE h) { return WEK_SetROI(h, 1, 1, 64, 16); }, false},
      {"binning", [](HANDLE h) { return WEK_SetBinning(h, 2, 2); }, false},
      {"alignment", [](HANDLE h) { return WEK_SetBitAlignment(h, 0); }, false},
      {"acquire mode", [](HANDLE h) { return WEK_SetAcquireMode(h, 1); }, false},
      {"active segment", [](HANDLE h) { return WEK_SetActiveRamSegment(h, 2); }, false},
      {"pixel rate", [](HANDLE h) { return WEK_SetPixelRate(h, 40'000'000); }, false},
  };
  HANDLE h = open(CL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WEK_ArmCamera(h), 0u);
    ASSERT_EQ(c.call(h), 0u);
    std::uint32_t w, e, s;
    ASSERT_EQ(WEK_GetCameraHealthStatus(h, &w, &e, &s), 0u);
    // The armed bit is turned into a bool so it can be compared with stays_armed.
    EXPECT_EQ((s & WEK_STATUS_ARMED) != 0, c.stays_armed);
  }
}
