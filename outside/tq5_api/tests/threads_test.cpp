// Many threads on the same cameras at once: setters, getters, buffers and cancels while the
// real clock makes images. Run under ThreadSanitizer as well.
#include <atomic>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "wek/testsupport/bounded_wait.h"

using namespace tq5test;
namespace plat = wek::platform;
using wek::testsupport::BoundedThread;

using Tq5ThreadTest = SimTest;

// Eight threads share two cameras, four each by t % 2, for 200 rounds while a ninth thread opens
// and closes a third camera; bad counts failed calls and wrong sizes.
TEST_F(Tq5ThreadTest, ConcurrentCallsOnSharedCamerasStayConsistent) {
  WEK_Sim_SetManualClock(0, 0);
  HANDLE cams[2] = {small_camera(WEK_INTERFACE_GIGE), small_camera(WEK_INTERFACE_USB3)};
  for (HANDLE c : cams) ASSERT_EQ(WEK_SetRecordingState(c, 1), 0u);

  std::atomic<int> bad{0};
  std::atomic<int> not_done{0};
  std::vector<BoundedThread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back("a thread calling setters, getters, buffers and cancels", [&, t] {
      HANDLE cam = cams[t % 2];
      // 64 * 18 * 2 = 2304 bytes, more than the 2048 the second test gives one small camera.
      std::vector<std::uint8_t> buf(64 * 18 * 2);
      std::uint32_t status = 0;
      HANDLE ev = plat::create_event(true, false);
      for (int i = 0; i < 200; ++i) {
        std::uint16_t w, h, mw, mh, st;
        if (WEK_GetSizes(cam, &w, &h, &mw, &mh) != 0 || w != 64 || h != 16) ++bad;
        if (WEK_GetRecordingState(cam, &st) != 0) ++bad;
        // The call kind rotates with t + i, so on one camera threads t and t + 4 make the same
        // kind of call while the camera's other two threads make another.
        switch ((t + i) % 4) {
          case 0:
            if (WEK_SetDelayExposureTime(cam, 0, 1000 + i % 7, 1, 1) != 0) ++bad;
            break;
          case 1: {
            // One event serves every buffer of this thread, so it is cleared before each add; a
            // signal left from the previous buffer would end the wait at once.
            plat::reset_event(ev);
            std::uint32_t r = WEK_AddBufferExtern(cam, ev, 1, 0, 0, 0, buf.data(),
                                                  static_cast<std::uint32_t>(buf.size()), &status);
            // Several threads queue buffers on the same camera, so a full queue is an expected
            // answer.
            if (r != 0 && r != WEK_ERROR_SDK_QUEUE_FULL) ++bad;
            // The buffer must be done before it is reused or freed.
            if (r == 0 && plat::wait_for(ev, kWaitMs) != plat::WaitResult::signaled) ++not_done;
            break;
          }
          case 2:
            if (WEK_CancelImages(cam) != 0) ++bad;
            break;
          default: {
            std::uint32_t wa, er, stt;
            if (WEK_GetCameraHealthStatus(cam, &wa, &er, &stt) != 0) ++bad;
          }
        }
      }
      plat::close_event(ev);
    });
  }
  // Meanwhile another thread opens and closes a third camera.
  threads.emplace_back("a thread opening and closing a third camera", [&] {
    for (int i = 0; i < 20; ++i) {
      WEK_OpenStruct os{};
      os.size = sizeof os;
      os.interfaceType = WEK_INTERFACE_CLHS;
      HANDLE h = nullptr;
      // A failed open counts once and, through ||, skips the close of a handle that is still null.
      if (WEK_OpenCameraByStruct(&h, &os) != 0 || WEK_CloseCamera(h) != 0) ++bad;
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(not_done.load(), 0) << "buffers whose event was not signalled within " << kWaitMs << " ms";
  for (HANDLE c : cams) {
    ASSERT_EQ(WEK_SetRecordingState(c, 0), 0u);
    ASSERT_EQ(WEK_CloseCamera(c), 0u);
  }
}

TEST_F(Tq5ThreadTest, CloseWhileAnotherThreadWaitsEndsItsBuffers) {
  WEK_Sim_SetManualClock(0, 0);
  HANDLE cam = small_camera();
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 500, 0, 2), 0u);  // 500 ms: no image in time
  std::vector<std::uint8_t> buf(2048);
  std::uint32_t status = 0;
  HANDLE ev = plat::create_event(true, false);
  ASSERT_EQ(WEK_AddBufferExtern(cam, ev, 1, 0, 0, 0, buf.data(), 2048, &status), 0u);
  // The waiter blocks on the buffer's event; with the 500 ms exposure no image ends the buffer, so
  // only the close on this thread can signal it.
  BoundedThread waiter("the waiting thread to see its buffer ended", [&] {
    EXPECT_EQ(plat::wait_for(ev, kWaitMs), plat::WaitResult::signaled)
        << "waited " << kWaitMs << " ms for the close to end the buffer";
  });
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  waiter.join();
  // Read after the close returned and the waiter was joined: the close ends the queued buffer with
  // the cancelled status.
  EXPECT_EQ(status, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  plat::close_event(ev);
}
