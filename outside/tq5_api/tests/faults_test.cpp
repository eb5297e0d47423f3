// What a recorder has to cope with: read-backs that fail, never finish or come late, a transfer
// mode other than the standard one, scenes for auto exposure, buffers at their edges and
// stepping image by image on the manual clock.
#include <cstring>
#include <memory>
#include <vector>

#include "sim_fixture.h"

using namespace tq5test;
namespace plat = wek::platform;

namespace {

constexpr int kW = kRamW, kH = kRamH;
constexpr std::uint32_t kBytes = kW * kH * 2;

class Tq5FaultTest : public SimTest {
 protected:
  // The camera RAM camera with 3 images recorded into segment 1.
  HANDLE recorded_camera() {
    HANDLE cam = ram_camera();
    EXPECT_EQ(WEK_ArmCamera(cam), 0u);
    EXPECT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    WEK_Sim_AdvanceClock(3 * kMs);  // the sequence is full and stops
    return cam;
  }

  static std::uint32_t queued(HANDLE cam) {
    std::uint32_t n = 99;
    EXPECT_EQ(WEK_Sim_GetQueuedBufferCount(cam, &n), 0u);
    return n;
  }
};

}  // namespace

TEST_F(Tq5FaultTest, ReadBackFaults) {
  struct Case {
    const char* name;
    std::uint32_t fault, status;
    std::uint64_t delay_ns;
    bool done_at_once;
    std::uint32_t first_status;  // status word right after the request
  };
  const Case cases[] = {
      {"fails with its status", WEK_SIM_READBACK_FAIL, 0x80002020, 0, true, 0x80002020},
      {"fails, default status", WEK_SIM_READBACK_FAIL, 0, 0, true, WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE},
      {"never finishes", WEK_SIM_READBACK_NEVER, 0, 0, false, WEK_ERROR_DRIVER_BUFFER_PENDING},
      {"comes late", WEK_SIM_READBACK_LATE, 0, 5 * kMs, false, WEK_ERROR_DRIVER_BUFFER_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_cycle();
    HANDLE cam = recorded_camera();
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, c.fault, c.status, c.delay_ns, 1), 0u);
    Live back(kBytes);
    std::memset(back.buf.data(), 0xAB, kBytes);
    ASSERT_EQ(WEK_AddBufferExtern(cam, back.ev, 1, 2, 2, 0, back.buf.data(), kBytes, &back.status), 0u);
    EXPECT_EQ(back.status, c.first_status);
    EXPECT_EQ(back.done(), c.done_at_once);
    EXPECT_EQ(queued(cam), c.done_at_once ? 0u : 1u);
    if (c.fault == WEK_SIM_READBACK_LATE) {
      WEK_Sim_AdvanceClock(c.delay_ns - 1);
      EXPECT_FALSE(back.done());
      WEK_Sim_AdvanceClock(1);
      EXPECT_TRUE(back.done());
      EXPECT_EQ(back.status, 0u);
      EXPECT_EQ(image_number16(back.buf, kW, kH, 0), 2u);
    } else if (c.fault == WEK_SIM_READBACK_NEVER) {
      WEK_Sim_AdvanceClock(1000 * kMs);
      EXPECT_FALSE(back.done());
      ASSERT_EQ(WEK_CancelImages(cam), 0u);
      EXPECT_TRUE(back.done());
      EXPECT_EQ(back.status, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
    }
    if (c.fault != WEK_SIM_READBACK_LATE) {
      for (std::uint32_t i = 0; i < kBytes; ++i) ASSERT_EQ(back.buf.bytes[i], 0xAB) << i;
    }
    EXPECT_EQ(queued(cam), 0u);
    // The fault was for one read-back: the next one is done at once.
    Live next(kBytes);
    ASSERT_EQ(WEK_AddBufferExtern(cam, next.ev, 1, 3, 3, 0, next.buf.data(), kBytes, &next.status), 0u);
    EXPECT_TRUE(next.done());
    EXPECT_EQ(next.status, 0u);
    EXPECT_EQ(image_number16(next.buf, kW, kH, 0), 3u);
    ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  }
  EXPECT_EQ(WEK_Sim_SetReadBackFault(nullptr, WEK_SIM_READBACK_FAIL, 0, 0, 1), WEK_ERROR_INVALIDHANDLE);
}

TEST_F(Tq5FaultTest, ReadBacksThatNeverFinishFillTheQueueUntilCancelled) {
  HANDLE cam = recorded_camera();
  ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_NEVER, 0, 0, 1000), 0u);
  std::vector<std::uint8_t> pixels(kBytes);
  std::vector<std::uint32_t> status(65);
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(WEK_AddBufferExtern(cam, nullptr, 1, 1, 1, 0, pixels.data(), kBytes, &status[i]), 0u);
  EXPECT_EQ(WEK_AddBufferExtern(cam, nullptr, 1, 1, 1, 0, pixels.data(), kBytes, &status[64]),
            WEK_ERROR_SDK_QUEUE_FULL);
  EXPECT_EQ(queued(cam), 64u);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  EXPECT_EQ(queued(cam), 0u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(status[i], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

TEST_F(Tq5FaultTest, LateReadBackOnTheRealClockArrivesByItself) {
  HANDLE cam = recorded_camera();  // on the manual clock
  WEK_Sim_SetManualClock(0, 0);
  ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_LATE, 0, 2 * kMs, 1), 0u);
  Live back(kBytes);
  ASSERT_EQ(WEK_AddBufferExtern(cam, back.ev, 1, 1, 1, 0, back.buf.data(), kBytes, &back.status), 0u);
  // Generous: the wait only bounds a hang.
  ASSERT_EQ(plat::wait_for(back.ev, kWaitMs), plat::WaitResult::signaled)
      << "waited " << kWaitMs << " ms for the late read-back; status " << back.status;
  EXPECT_EQ(back.status, 0u);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

TEST_F(Tq5FaultTest, NonStandardTransferMode) {
  WEK_SimCamera d = describe("usb3_colour12");
  d.imageTransferMode = 3;
  HANDLE cam = open_described(d);
  WEK_ImageTransferMode m{};
  m.size = sizeof m;
  ASSERT_EQ(WEK_GetImageTransferMode(cam, &m, sizeof m), 0u);
  EXPECT_EQ(m.mode, 3);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

TEST_F(Tq5FaultTest, ScenesForAutoExposure) {
  struct Case {
    const char* name;
    std::uint32_t scene, level1, level2;
    std::uint16_t left, right;  // pixel values in the middle row (12-bit camera)
  };
  const Case cases[] = {
      {"black", WEK_SIM_SCENE_UNIFORM, 0, 0, 0, 0},
      {"saturated", WEK_SIM_SCENE_UNIFORM, 100000, 0, 4095, 4095},
      {"cold and hot halves", WEK_SIM_SCENE_SPLIT, 100, 4000, 100, 4000},
      // Exposure 1 ms of a 10 ms saturation exposure: a tenth of the levels.
      {"following the exposure", WEK_SIM_SCENE_SPLIT | WEK_SIM_SCENE_FOLLOWS_EXPOSURE, 1000, 4000, 100, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_cycle();
    HANDLE cam = small_camera();
    ASSERT_EQ(WEK_Sim_SetScene(cam, c.scene, c.level1, c.level2), 0u);
    Live l(64 * 16 * 2);
    ASSERT_EQ(l.queue(cam), 0u);
    ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    WEK_Sim_AdvanceClock(kMs);
    ASSERT_TRUE(l.done());
    ASSERT_EQ(l.status, 0u);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(l.buf.word(8 * 64 + x), x < 32 ? c.left : c.right) << x;
    // Only the image number stands apart, in the first pixels of the last row.
    EXPECT_EQ(image_number16(l.buf, 64, 16, 0), 1u);
    ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  }
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  EXPECT_EQ(WEK_Sim_SetScene(cam, 3, 0, 0), WEK_ERROR_WRONGVALUE);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

TEST_F(Tq5FaultTest, CancelledBuffersKeepTheirPixelsAndNothingComesAfterCancel) {
  for (std::uint32_t mode : {WEK_BUFFER_MODE_SINGLE, WEK_BUFFER_MODE_BLOCK, WEK_BUFFER_MODE_BLOCK_EX}) {
    SCOPED_TRACE(mode);
    power_cycle();
    HANDLE cam = small_camera();
    const std::uint32_t images = mode == WEK_BUFFER_MODE_SINGLE ? 1 : 3;
    const std::uint32_t stride = 64 * 16 * 2;
    // One buffer that takes an image first (for a block: one of its three).
    GuardedBuffer first(stride * images);
    std::vector<std::uint32_t> first_status(images, 7);
    GuardedBuffer second(stride * images);
    std::vector<std::uint32_t> second_status(images, 7);
    std::memset(second.data(), 0x5A, second.size);
    const std::uint32_t last = mode == WEK_BUFFER_MODE_SINGLE ? 0 : images;
    HANDLE ev1 = plat::create_event(true, false), ev2 = plat::create_event(true, false);
    ASSERT_EQ(WEK_AddBufferExtern(cam, ev1, 1, 0, last, mode, first.data(), stride * images, first_status.data()), 0u);
    ASSERT_EQ(WEK_AddBufferExtern(cam, ev2, 1, 0, last, mode, second.data(), stride * images, second_status.data()), 0u);
    for (std::uint32_t s : second_status) EXPECT_EQ(s, WEK_ERROR_DRIVER_BUFFER_PENDING);
    ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    WEK_Sim_AdvanceClock(kMs);
    EXPECT_EQ(first_status[0], 0u);
    ASSERT_EQ(WEK_CancelImages(cam), 0u);
    EXPECT_EQ(plat::wait_for(ev1, 0), plat::WaitResult::signaled);
    EXPECT_EQ(plat::wait_for(ev2, 0), plat::WaitResult::signaled);
    for (std::uint32_t i = 1; i < images; ++i) EXPECT_EQ(first_status[i], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
    for (std::uint32_t s : second_status) EXPECT_EQ(s, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
    // The camera goes on recording; nothing more lands in the cancelled buffers.
    const std::vector<std::uint8_t> after_first = first.bytes;
    WEK_Sim_AdvanceClock(10 * kMs);
    EXPECT_EQ(first.bytes, after_first);
    for (std::size_t i = 0; i < second.size; ++i) ASSERT_EQ(second.bytes[i], 0x5A) << i;
    EXPECT_TRUE(second.guard_intact());
    EXPECT_EQ(first_status[0], 0u);
    plat::close_event(ev1);
    plat::close_event(ev2);
    ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  }
}

// A recorder-like loop on the manual clock: four buffers queued, one image at a time, each
// buffer queued again only after it was looked at, sometimes late; with images waiting for
// buffers none is lost and they come in order.
TEST_F(Tq5FaultTest, SteppingImageByImageLosesNothingWhenImagesWaitForBuffers) {
  HANDLE cam = small_camera();
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 1), 0u);
  std::vector<std::unique_ptr<Live>> slots;
  for (int k = 0; k < 4; ++k) {
    slots.push_back(std::make_unique<Live>(64 * 16 * 2));
    ASSERT_EQ(slots.back()->queue(cam), 0u);
  }
  EXPECT_EQ(queued(cam), 4u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);

  std::uint32_t expected = 1;
  for (int step = 0; step < 40; ++step) {
    WEK_Sim_AdvanceClock(kMs);  // one frame period: one image
    // Every fifth step the recorder is slow: it looks at its buffers only two images later.
    if (step % 5 == 4) WEK_Sim_AdvanceClock(2 * kMs);
    for (int look = 0; look < 4; ++look) {
      Live& l = *slots[(expected - 1) % 4];
      if (!l.done()) break;
      ASSERT_EQ(l.status, 0u);
      ASSERT_EQ(image_number16(l.buf, 64, 16, 0), expected);
      ++expected;
      ASSERT_EQ(l.queue(cam), 0u);
    }
    std::uint32_t made = 0;
    ASSERT_EQ(WEK_Sim_GetImageCount(cam, &made), 0u);
    EXPECT_EQ(expected - 1, made);  // every image made has been taken
    EXPECT_EQ(queued(cam), 4u);
  }

  // Without the option, images due while no buffer is queued are lost.
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 0), 0u);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  EXPECT_EQ(queued(cam), 0u);
  WEK_Sim_AdvanceClock(3 * kMs);
  Live l(64 * 16 * 2);
  ASSERT_EQ(l.queue(cam), 0u);
  EXPECT_FALSE(l.done());
  EXPECT_EQ(queued(cam), 1u);
  WEK_Sim_AdvanceClock(kMs);
  ASSERT_TRUE(l.done());
  std::uint32_t made = 0;
  ASSERT_EQ(WEK_Sim_GetImageCount(cam, &made), 0u);
  EXPECT_EQ(image_number16(l.buf, 64, 16, 0), made);
  EXPECT_EQ(made, expected - 1 + 4);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}
