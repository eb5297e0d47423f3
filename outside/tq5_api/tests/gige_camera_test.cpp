// A GigE camera through the library's exports: the GigE driver, loaded by the library by file
// name, and the camera emulator in a network namespace of its own. Opened by its address,
// set, and recorded byte for byte; what the camera does not describe, or answers otherwise
// than asked, is refused; an emulator that ends mid-recording ends the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulated_gige_camera.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

using wek::platform::WaitResult;
using wek::testsupport::NetnsHarness;

constexpr std::uint16_t kW = 320, kH = 60;
constexpr std::size_t kImageBytes = std::size_t{kW} * kH * 2;
// Only a fault makes a wait this long.
constexpr auto kGenerousMs = static_cast<std::uint32_t>(wek::testsupport::kWaitLimit.count());

// The number of the emulator's picture in the buffer (its pixels are x + 3 y + 7 n, 16 bits
// little-endian), or 0 when the buffer holds no such picture whole.
std::uint32_t picture_number(const std::vector<std::uint8_t>& b) {
  const std::uint32_t first = b[0] | (b[1] << 8);
  if (first % 7 != 0) return 0;
  const std::uint32_t n = first / 7;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::uint16_t want = static_cast<std::uint16_t>(x + 3 * y + 7 * n);
      const std::size_t i = (std::size_t{y} * kW + x) * 2;
      if (b[i] != static_cast<std::uint8_t>(want) || b[i + 1] != static_cast<std::uint8_t>(want >> 8)) return 0;
    }
  return n;
}

struct Buffer {
  Buffer() : data(kImageBytes, 0xEE), event(wek::platform::create_event(true, false)) {}
  ~Buffer() { wek::platform::close_event(event); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::uint32_t queue(HANDLE cam) {
    wek::platform::reset_event(event);
    return WEK_AddBufferExtern(cam, event, 0, 0, 0, 0, data.data(), static_cast<std::uint32_t>(data.size()), &status);
  }
  ::testing::AssertionResult wait() {
    if (wek::platform::wait_for(event, kGenerousMs) == WaitResult::signaled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << kGenerousMs << " ms for the buffer's event; its status is "
                                         << status;
  }
  std::vector<std::uint8_t> data;
  std::uint32_t status = 0;
  HANDLE event;
};

class GigeCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = wek::testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<NetnsHarness>();
    camera_ = tq5test::open_emulated_gige_camera(*harness_, extra_arguments_, cam_);
    ASSERT_NE(cam_, nullptr);
  }
  void TearDown() override {
    if (cam_ != nullptr) { EXPECT_EQ(WEK_CloseCamera(cam_), 0u); }
    WEK_Sim_Reset();
  }
  void start_recording(std::uint32_t image_timeout_ms) {
    ASSERT_EQ(WEK_SetROI(cam_, 1, 1, kW, kH), 0u);
    ASSERT_EQ(WEK_SetDelayExposureTime(cam_, 0, 2000, 1, 1), 0u);
    std::uint32_t timeouts[3] = {2000, image_timeout_ms, 2000};
    ASSERT_EQ(WEK_SetTimeouts(cam_, timeouts, sizeof timeouts), 0u);
    ASSERT_EQ(WEK_ArmCamera(cam_), 0u);
    ASSERT_EQ(WEK_SetRecordingState(cam_, 1), 0u);
  }

  wek::tq5::CameraSettingsRecord record() {
    wek::tq5::CameraSettingsRecord r{};
    EXPECT_EQ(WEK_CopyCameraSettingsRecord(cam_, &r, sizeof r), 0u);
    return r;
  }

  std::vector<std::string> extra_arguments_;  // the emulator's, beyond identity and heartbeat
  wek::testsupport::IsolatedEnvironment env_;
  std::unique_ptr<NetnsHarness> harness_;
  int camera_ = -1;
  HANDLE cam_ = nullptr;
};

TEST_F(GigeCamera, OpensByAddressWithTheRecordFromItsAnswers) {
  WEK_CameraType type{};
  type.size = sizeof type;
  ASSERT_EQ(WEK_GetCameraType(cam_, &type), 0u);
  EXPECT_EQ(type.serialNumber, 500u);
  EXPECT_EQ(type.interfaceType, WEK_INTERFACE_GIGE);
  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam_, &d), 0u);
  EXPECT_EQ(d.dynamicResolution, 16);
  EXPECT_GT(d.maxWidthStd, kW);

  ASSERT_EQ(WEK_SetROI(cam_, 1, 1, kW, kH), 0u);
  std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
  ASSERT_EQ(WEK_GetSizes(cam_, &w, &h, &mw, &mh), 0u);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  ASSERT_EQ(WEK_SetDelayExposureTime(cam_, 0, 2000, 1, 1), 0u);
  std::uint32_t delay = 1, exposure = 0;
  std::uint16_t db = 0, eb = 0;
  ASSERT_EQ(WEK_GetDelayExposureTime(cam_, &delay, &exposure, &db, &eb), 0u);
  EXPECT_EQ(exposure, 2000u);
  EXPECT_EQ(eb, 1);
}

// The camera describes what it lacks (camera RAM, time stamps, acquire modes, an extended
// sensor format), and the library refuses each of them, leaving the record as it was.
TEST_F(GigeCamera, WhatTheCameraDoesNotDescribeIsRefused) {
  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam_, &d), 0u);
  EXPECT_EQ(d.generalCaps & 0x1300u, 0x1300u) << std::hex << d.generalCaps;  // no time stamp, acquire fixed, no RAM
  EXPECT_EQ(d.maxWidthExt, 0);
  EXPECT_EQ(d.maxHeightExt, 0);
  struct Case {
    const char* name;
    std::uint32_t (*set)(HANDLE);
    std::uint32_t result;
  };
  const Case cases[] = {
      {"extended sensor format", [](HANDLE c) { return WEK_SetSensorFormat(c, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
      {"binary time stamp", [](HANDLE c) { return WEK_SetTimestampMode(c, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
      {"binary and ASCII time stamp", [](HANDLE c) { return WEK_SetTimestampMode(c, 2); }, WEK_ERROR_SDK_NOT_SUPPORTED},
      {"external acquire", [](HANDLE c) { return WEK_SetAcquireMode(c, 1); }, WEK_ERROR_WRONGVALUE},
      {"ring buffer", [](HANDLE c) { return WEK_SetRecorderSubmode(c, 1); }, WEK_ERROR_SDK_NOT_SUPPORTED},
      {"camera RAM segment", [](HANDLE c) { return WEK_SetActiveRamSegment(c, 2); }, WEK_ERROR_SDK_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = record();
    EXPECT_EQ(c.set(cam_), c.result);
    const auto after = record();
    EXPECT_EQ(std::memcmp(before.bytes, after.bytes, sizeof before.bytes), 0);
  }
  std::uint16_t mode = 9;
  EXPECT_EQ(WEK_GetTimestampMode(cam_, &mode), WEK_ERROR_SDK_NOT_SUPPORTED);
}

// A camera whose description promises an extended sensor format that it answers as the
// standard one: the caller learns that the camera did not take it, and the region stays.
class GigeCameraPromisingExtendedFormat : public GigeCamera {
 protected:
  GigeCameraPromisingExtendedFormat() { extra_arguments_ = {"--describe-extended", "1"}; }
};

TEST_F(GigeCameraPromisingExtendedFormat, AFormatTheCameraAnswersOtherwiseIsAnError) {
  ASSERT_EQ(WEK_SetROI(cam_, 1, 1, kW, kH), 0u);
  const auto before = record();
  EXPECT_EQ(WEK_SetSensorFormat(cam_, 1), WEK_ERROR_SDK_NOT_SUPPORTED);
  const auto after = record();
  EXPECT_EQ(std::memcmp(before.bytes, after.bytes, sizeof before.bytes), 0);
  std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
  ASSERT_EQ(WEK_GetSizes(cam_, &w, &h, &mw, &mh), 0u);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  // What the camera does take still goes through.
  EXPECT_EQ(WEK_SetSensorFormat(cam_, 0), 0u);
  EXPECT_EQ(WEK_SetBitAlignment(cam_, 0), 0u);
}

TEST_F(GigeCamera, RecordsOneHundredImagesByteForByte) {
  start_recording(kGenerousMs);
  constexpr int kImages = 100, kQueued = 8;
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (int i = 0; i < kQueued; ++i) {
    buffers.push_back(std::make_unique<Buffer>());
    ASSERT_EQ(buffers.back()->queue(cam_), 0u);
  }
  std::uint32_t previous = 0;
  for (int i = 0; i < kImages; ++i) {
    Buffer& b = *buffers[i % kQueued];
    ASSERT_TRUE(b.wait()) << "image " << i;
    ASSERT_EQ(b.status, 0u) << "image " << i;
    const std::uint32_t n = picture_number(b.data);
    ASSERT_NE(n, 0u) << "image " << i << " is not one of the camera's pictures";
    // In order and never twice; a picture may be skipped when the driver asks again for an image
    // that a busy host did not take in time (the camera then sends its next one).
    if (previous != 0) { EXPECT_GT(n, previous) << "image " << i; }
    previous = n;
    if (i + kQueued < kImages) { ASSERT_EQ(b.queue(cam_), 0u); }
  }
}

TEST_F(GigeCamera, CameraThatDisappearsEndsItsBuffersWithAnError) {
  start_recording(1000);
  Buffer first;
  ASSERT_EQ(first.queue(cam_), 0u);
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(first.status, 0u);
  harness_->stopCamera(camera_);
  // Whichever gives up first, the driver's image time-out or the library's, every buffer ends
  // with an error status.
  Buffer a, b;
  ASSERT_EQ(a.queue(cam_), 0u);
  ASSERT_EQ(b.queue(cam_), 0u);
  ASSERT_TRUE(a.wait());
  ASSERT_TRUE(b.wait());
  EXPECT_NE(a.status, 0u);
  EXPECT_NE(b.status, 0u);
  EXPECT_NE(a.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  EXPECT_NE(b.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
}

}  // namespace
