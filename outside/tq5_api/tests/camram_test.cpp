// Camera RAM: segments sized in pages, recording into the active segment, read-back of image n.
#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;
namespace plat = wek::platform;

namespace {

constexpr int kW = kRamW, kH = kRamH;

class Tq5CamRamTest : public SimTest {
 protected:
  // Reads stored image n of a segment; returns the status word, and the image number in *n_out.
  std::uint32_t read_back(HANDLE cam, std::uint16_t segment, std::uint32_t n, std::uint32_t* n_out) {
    // Two bytes per pixel. The guard lets guard_intact detect any write past the image.
    GuardedBuffer buf(kW * kH * 2);
    HANDLE ev = plat::create_event(true, false);
    // All ones, so a status word the library never wrote cannot pass for success.
    std::uint32_t status = 0xFFFFFFFF;
    // First and last image are both n: exactly one stored image is read back from the segment.
    std::uint32_t r = WEK_AddBufferExtern(cam, ev, segment, n, n, 0, buf.data(), kW * kH * 2, &status);
    if (r == 0) {
      // A zero timeout: the read-back is expected to have completed before WEK_AddBufferExtern
      // returned.
      EXPECT_EQ(plat::wait_for(ev, 0), plat::WaitResult::signaled);
      EXPECT_TRUE(buf.guard_intact());
      *n_out = image_number16(buf, kW, kH, 0);
      // On success the buffer's status word becomes the result, so callers see per-image errors.
      r = status;
    }
    plat::close_event(ev);
    return r;
  }

  // ASSERT inside a helper only returns from the helper; the calling test carries on.
  void images_in(HANDLE cam, std::uint16_t segment, std::uint32_t* valid, std::uint32_t* max) {
    ASSERT_EQ(WEK_GetNumberOfImagesInSegment(cam, segment, valid, max), 0u);
  }
};

}  // namespace

TEST_F(Tq5CamRamTest, SequenceStopsWhenTheSegmentIsFull) {
  HANDLE cam = ram_camera();
  std::uint32_t sizes[4];
  ASSERT_EQ(WEK_GetCameraSegmentSize(cam, sizes), 0u);
  EXPECT_EQ(sizes[0], 3u);
  EXPECT_EQ(sizes[1], 5u);
  // The second u32 of the record's segment sizes matches sizes[1].
  EXPECT_EQ(field<std::uint32_t>(cam, rec::segmentSizes + 4), 5u);
  std::uint32_t valid, max;
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(max, 3u);

  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Two milliseconds yield two images in segment 1, while the recording is still running.
  WEK_Sim_AdvanceClock(2 * kMs);
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 2u);
  std::uint16_t state;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  EXPECT_EQ(state, 1);
  // Five more milliseconds overrun the 3-image segment. In this mode the camera stops by itself at
  // 3 images.
  WEK_Sim_AdvanceClock(5 * kMs);
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 3u);
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  EXPECT_EQ(state, 0);  // the camera stopped by itself
  EXPECT_EQ(field<std::uint16_t>(cam, rec::recordingState), 0);

  std::uint32_t n = 0;
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(read_back(cam, 1, i, &n), 0u);
    EXPECT_EQ(n, i);
  }
  // Image 4 is past the 3 valid ones, and segment 2 holds none, so both are not in RAM. Segment 5
  // lies outside the four segments and is a wrong value.
  EXPECT_EQ(read_back(cam, 1, 4, &n), WEK_ERROR_SDK_IMAGE_NOT_IN_RAM);
  EXPECT_EQ(read_back(cam, 2, 1, &n), WEK_ERROR_SDK_IMAGE_NOT_IN_RAM);
  EXPECT_EQ(read_back(cam, 5, 1, &n), WEK_ERROR_WRONGVALUE);
}

TEST_F(Tq5CamRamTest, RingOverwritesTheOldestImages) {
  HANDLE cam = ram_camera();
  ASSERT_EQ(WEK_SetActiveRamSegment(cam, 2), 0u);
  // Submode 1 makes segment 2 a ring, so recording continues past its 5 images.
  ASSERT_EQ(WEK_SetRecorderSubmode(cam, 1), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Eight images into 5 slots overwrite the oldest three. Slot 1 then holds image 4, and slot 5
  // holds image 8.
  WEK_Sim_AdvanceClock(8 * kMs);
  std::uint16_t state;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  std::uint32_t valid, max;
  images_in(cam, 2, &valid, &max);
  EXPECT_EQ(valid, 5u);
  EXPECT_EQ(max, 5u);
  std::uint32_t n = 0;
  ASSERT_EQ(read_back(cam, 2, 1, &n), 0u);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(read_back(cam, 2, 5, &n), 0u);
  EXPECT_EQ(n, 8u);
  // Segment 1 was not recorded into.
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 0u);
}

TEST_F(Tq5CamRamTest, LiveBuffersReceiveImagesWhileTheCameraRecordsIntoRam) {
  HANDLE cam = ram_camera();
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  GuardedBuffer buf(kW * kH * 2);
  HANDLE ev = plat::create_event(true, false);
  std::uint32_t status = 0;
  // Image numbers 0, 0 make this a live buffer rather than a read-back, filled as images are
  // recorded.
  ASSERT_EQ(WEK_AddBufferExtern(cam, ev, 1, 0, 0, 0, buf.data(), kW * kH * 2, &status), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(image_number16(buf, kW, kH, 0), 1u);
  plat::close_event(ev);
}

TEST_F(Tq5CamRamTest, NewRecordingOrNewSegmentSizesDiscardStoredImages) {
  HANDLE cam = ram_camera();
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(2 * kMs);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  std::uint32_t valid, max;
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 2u);
  // Switching recording on again starts a new sequence and empties the segment, as the count of 0
  // shows.
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);  // still armed: a new sequence
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 0u);
  WEK_Sim_AdvanceClock(kMs);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  std::uint32_t n = 0;
  ASSERT_EQ(read_back(cam, 1, 1, &n), 0u);
  EXPECT_EQ(n, 1u);

  const std::uint32_t sizes[4] = {4, 4, 0, 0};
  // New segment sizes also discard stored images; the maximum follows the new size of 4.
  ASSERT_EQ(WEK_SetCameraSegmentSize(cam, sizes), 0u);
  images_in(cam, 1, &valid, &max);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(max, 4u);
}

TEST_F(Tq5CamRamTest, FifoModeHoldsImagesUntilBuffersTakeThem) {
  HANDLE cam = ram_camera();
  // Storage mode 1 turns segment 1 into a FIFO that holds images until buffers take them.
  ASSERT_EQ(WEK_SetStorageMode(cam, 1), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(5 * kMs);  // five images, the FIFO (segment 1) holds three
  // The FIFO keeps images 1 to 3. Images 4 and 5 found it full, so the next image made is 6. Its
  // buffer is queued before the clock advances.
  for (std::uint32_t expected : {1u, 2u, 3u, 6u}) {
    GuardedBuffer buf(kW * kH * 2);
    HANDLE ev = plat::create_event(true, false);
    std::uint32_t status = 0xFFFFFFFF;
    ASSERT_EQ(WEK_AddBufferExtern(cam, ev, 1, 0, 0, 0, buf.data(), kW * kH * 2, &status), 0u);
    if (expected == 6) WEK_Sim_AdvanceClock(kMs);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(image_number16(buf, kW, kH, 0), expected);
    plat::close_event(ev);
  }
}

TEST_F(Tq5CamRamTest, CamerasWithoutRamRefuseRamCalls) {
  // A GigE camera has no camera RAM, so every RAM call is refused.
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  std::uint32_t sizes[4], valid, max;
  std::uint16_t seg;
  EXPECT_EQ(WEK_GetCameraSegmentSize(cam, sizes), WEK_ERROR_SDK_NOT_SUPPORTED);
  EXPECT_EQ(WEK_GetActiveRamSegment(cam, &seg), WEK_ERROR_SDK_NOT_SUPPORTED);
  EXPECT_EQ(WEK_GetNumberOfImagesInSegment(cam, 1, &valid, &max), WEK_ERROR_SDK_NOT_SUPPORTED);
}
