// The test control: injected results, failed and dropped images, health bits, the call log and
// the real clock; and the whole road a caller takes, through the exported functions only.
#include <cstring>
#include <string>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;
namespace plat = wek::platform;

using Tq5ControlTest = SimTest;


TEST_F(Tq5ControlTest, InjectedResultStandsInForTheNextCalls) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  // The count of 2 makes exactly the next two WEK_ArmCamera calls return the injected code.
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_ArmCamera", 0x80001234, 2), 0u);
  EXPECT_EQ(WEK_ArmCamera(cam), 0x80001234u);
  EXPECT_EQ(WEK_ArmCamera(cam), 0x80001234u);
  std::uint32_t w, e, s;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &w, &e, &s), 0u);
  // Injected calls skip the real function, so the camera was never armed.
  EXPECT_FALSE(s & WEK_STATUS_ARMED);  // the injected calls did nothing
  EXPECT_EQ(WEK_ArmCamera(cam), 0u);

  // Other functions are not affected; a count of 0 withdraws an injection.
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetSizes", WEK_ERROR_TIMEOUT, 5), 0u);
  std::uint16_t a, b, c, d;
  EXPECT_EQ(WEK_GetSizes(cam, &a, &b, &c, &d), WEK_ERROR_TIMEOUT);
  EXPECT_EQ(WEK_GetROI(cam, &a, &b, &c, &d), 0u);
  // A count of 0 withdraws the injection, and WEK_GetSizes works again.
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetSizes", 0, 0), 0u);
  EXPECT_EQ(WEK_GetSizes(cam, &a, &b, &c, &d), 0u);
  EXPECT_EQ(WEK_Sim_InjectResult(nullptr, 0, 1), WEK_ERROR_WRONGVALUE);
}

TEST_F(Tq5ControlTest, FailedAndDroppedImages) {
  HANDLE cam = small_camera();
  ASSERT_EQ(WEK_Sim_FailImage(cam, 2, 0), 0u);
  ASSERT_EQ(WEK_Sim_FailImage(cam, 3, 0x80002020), 0u);
  // The dropped image goes to no buffer, so each later buffer receives the next image number.
  ASSERT_EQ(WEK_Sim_DropImage(cam, 4), 0u);
  // 2048 bytes hold one 64 x 16 image at 2 bytes per pixel.
  Live l[4] = {Live(2048), Live(2048), Live(2048), Live(2048)};
  for (Live& x : l) ASSERT_EQ(x.queue(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(5 * kMs);
  EXPECT_EQ(l[0].status, 0u);
  EXPECT_EQ(l[1].status, WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE);
  EXPECT_EQ(l[2].status, 0x80002020u);
  EXPECT_EQ(plat::wait_for(l[1].ev, 0), plat::WaitResult::signaled);
  // Image 4 never came: the fourth buffer holds image 5.
  EXPECT_EQ(l[3].status, 0u);
  EXPECT_EQ(image_number16(l[3].buf, 64, 16, 0), 5u);
}

TEST_F(Tq5ControlTest, HealthBitsAreReportedWithTheArmedBit) {
  HANDLE cam = small_camera();
  ASSERT_EQ(WEK_Sim_SetHealth(cam, 0x1, 0x10000, 0x80), 0u);
  std::uint32_t w, e, s;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &w, &e, &s), 0u);
  EXPECT_EQ(w, 0x1u);
  EXPECT_EQ(e, 0x10000u);
  // The simulated status bits come back with the armed bit added, since small_camera is armed.
  EXPECT_EQ(s, 0x80u | WEK_STATUS_ARMED);
  EXPECT_EQ(WEK_Sim_SetHealth(nullptr, 0, 0, 0), WEK_ERROR_INVALIDHANDLE);
}

TEST_F(Tq5ControlTest, CallLogNamesEveryCallWithItsResult) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  WEK_Sim_ClearCallLog();
  std::uint16_t st;
  ASSERT_EQ(WEK_GetRecordingState(cam, &st), 0u);
  EXPECT_EQ(WEK_SetRecordingState(cam, 1), WEK_ERROR_FIRMWARE_NOT_ARMED);
  // A null buffer of size 0 only asks for the log's length.
  const std::uint32_t len = WEK_Sim_GetCallLog(nullptr, 0);
  // One extra byte for the terminating zero.
  std::string log(len + 1, '\0');
  EXPECT_EQ(WEK_Sim_GetCallLog(log.data(), len + 1), len);
  log.resize(len);
  EXPECT_NE(log.find("WEK_GetRecordingState"), std::string::npos);
  EXPECT_NE(log.find("WEK_SetRecordingState"), std::string::npos);
  EXPECT_NE(log.find("0x80001021"), std::string::npos);
  EXPECT_LT(log.find("WEK_GetRecordingState"), log.find("WEK_SetRecordingState"));
  char small[8];
  // An 8-byte buffer receives 7 characters and the terminator, yet the full length is still
  // returned.
  EXPECT_EQ(WEK_Sim_GetCallLog(small, sizeof small), len);
  EXPECT_EQ(std::strlen(small), 7u);
}

TEST_F(Tq5ControlTest, RealClockDeliversImagesOnItsOwn) {
  // Arguments 0, 0 switch to the real clock, so the camera's own thread makes images.
  WEK_Sim_SetManualClock(0, 0);
  HANDLE cam = small_camera();
  Live l(2048);
  ASSERT_EQ(l.queue(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Generous: the period is 1 ms; the wait only bounds a hang.
  ASSERT_EQ(plat::wait_for(l.ev, kWaitMs), plat::WaitResult::signaled)
      << "waited " << kWaitMs << " ms for the real clock's first image; status " << l.status;
  EXPECT_EQ(l.status, 0u);
  EXPECT_EQ(image_number16(l.buf, 64, 16, 0), 1u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
}

TEST_F(Tq5ControlTest, BrightnessFollowsExposureSoAutoExposureConverges) {
  HANDLE cam = small_camera();
  // Brightness grows with exposure up to saturation at 8 ms. Half of full scale is therefore
  // reached near 4 ms.
  ASSERT_EQ(WEK_Sim_SetSaturationExposure(cam, 8 * kMs), 0u);
  // A simple controller aiming at half of full scale, as an auto exposure would.
  std::uint32_t exposure_us = 100;
  double mean = 0;
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, exposure_us, 1, 1), 0u);
    ASSERT_EQ(WEK_ArmCamera(cam), 0u);
    Live l(2048);
    ASSERT_EQ(l.queue(cam), 0u);
    ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    // Microseconds times 1000 advance the clock by exactly one exposure in its nanoseconds.
    WEK_Sim_AdvanceClock(exposure_us * 1000ull);
    ASSERT_EQ(l.status, 0u);
    double sum = 0;
    // The sum skips the first and last of the 16 rows, covering 64 x 14 pixels.
    for (int i = 64; i < 64 * 15; ++i) sum += l.buf.word(i);
    mean = sum / (64 * 14);
    ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
    // The exposure is scaled by target over mean; max(mean, 1) avoids a division by zero on a
    // black image. For example, a mean of 500 at 100 us gives 100 * 2047 / 500 = 409 us for the
    // next round.
    exposure_us = static_cast<std::uint32_t>(exposure_us * (2047.0 / std::max(mean, 1.0)));
  }
  EXPECT_NEAR(mean, 2047, 60);
  EXPECT_NEAR(exposure_us, 4000, 200);
}

// The road a caller takes: open a simulated camera, change its settings, arm it, record into
// queued buffers and read the images back from camera RAM; exported functions only.
TEST_F(Tq5ControlTest, OpenSetArmRecordAndReadBackFromCameraRam) {
  WEK_OpenStruct os{};
  // The size field must be set for the library to accept the struct.
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_CAMERALINK;
  HANDLE cam = nullptr;
  ASSERT_EQ(WEK_OpenCameraByStruct(&cam, &os), 0u);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 64, 16), 0u);
  // Exposure 2 with base 2 means milliseconds, so each image takes 2 ms.
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 2, 0, 2), 0u);  // 2 ms
  ASSERT_EQ(WEK_SetTimestampMode(cam, 1), 0u);
  const std::uint32_t sizes[4] = {10, 10, 0, 0};
  ASSERT_EQ(WEK_SetCameraSegmentSize(cam, sizes), 0u);
  ASSERT_EQ(WEK_SetActiveRamSegment(cam, 2), 0u);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::activeSegment), 2);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::timestampMode), 1);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);

  Live l[2] = {Live(64 * 16 * 2), Live(64 * 16 * 2)};
  for (Live& x : l) ASSERT_EQ(x.queue(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // 4 ms at 2 ms per image fill both queued buffers.
  WEK_Sim_AdvanceClock(4 * kMs);
  HANDLE evs[2] = {l[0].ev, l[1].ev};
  auto any = plat::wait_for_any(std::span<const HANDLE>(evs, 2), 0);
  ASSERT_EQ(any.result, plat::WaitResult::signaled);
  EXPECT_EQ(l[0].status, 0u);
  EXPECT_EQ(l[1].status, 0u);
  EXPECT_EQ(l[1].buf.word(3), 0x02);  // BCD counter of image 2
  // Ten milliseconds in all give the 5 images counted in segment 2.
  WEK_Sim_AdvanceClock(6 * kMs);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);

  std::uint32_t valid = 0, max = 0;
  ASSERT_EQ(WEK_GetNumberOfImagesInSegment(cam, 2, &valid, &max), 0u);
  EXPECT_EQ(valid, 5u);
  Live back(64 * 16 * 2);
  // Resetting the event makes the wait below see only this read-back.
  plat::reset_event(back.ev);
  // First and last image 4 read stored image 4 back from segment 2.
  ASSERT_EQ(WEK_AddBufferExtern(cam, back.ev, 2, 4, 4, 0, back.buf.data(), 64 * 16 * 2, &back.status), 0u);
  ASSERT_EQ(plat::wait_for(back.ev, 0), plat::WaitResult::signaled);
  EXPECT_EQ(back.status, 0u);
  EXPECT_EQ(image_number16(back.buf, 64, 16, 0), 4u);
  EXPECT_EQ(back.buf.word(3), 0x04);
  EXPECT_TRUE(back.buf.guard_intact());
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}
