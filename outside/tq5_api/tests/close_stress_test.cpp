// One camera opened and closed again and again by one thread while others call setters,
// getters, queue and cancel buffers and use the library's own buffers on whatever handle they
// last saw. Every call must either work or refuse the handle; a caller's buffer is freed as soon
// as WEK_CancelImages returns (whatever it returned), so any later write into it is a
// use after free that AddressSanitizer or ThreadSanitizer reports.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "sim_fixture.h"

using namespace tq5test;
namespace plat = wek::platform;

namespace {

constexpr int kOpenCloseRounds = 150;

bool ok_or_closed(std::uint32_t r) { return r == 0 || r == WEK_ERROR_INVALIDHANDLE; }

// The handle the opener published last (null while closed).
struct SharedHandle {
  std::atomic<HANDLE> handle{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};

  void check(bool ok, int line = __builtin_LINE()) {
    if (!ok && unexpected++ == 0) first_line = line;
  }
  std::atomic<int> first_line{0};
};

void setters_and_getters(SharedHandle& s) {
  for (int i = 0; !s.done.load(); ++i) {
    HANDLE cam = s.handle.load();
    std::uint16_t w, h, mw, mh, st, mode;
    std::uint32_t wa, er, stat, rate, sec, ns;
    std::int16_t t1, t2, t3;
    s.check(ok_or_closed(WEK_GetSizes(cam, &w, &h, &mw, &mh)));
    s.check(ok_or_closed(WEK_GetRecordingState(cam, &st)));
    s.check(ok_or_closed(WEK_GetCameraHealthStatus(cam, &wa, &er, &stat)));
    s.check(ok_or_closed(WEK_GetTemperature(cam, &t1, &t2, &t3)));
    s.check(ok_or_closed(WEK_GetPixelRate(cam, &rate)));
    s.check(ok_or_closed(WEK_GetCOCRuntime(cam, &sec, &ns)));
    s.check(ok_or_closed(WEK_GetTriggerMode(cam, &mode)));
    // Exposure may change while recording; the others are refused while the camera records.
    s.check(ok_or_closed(WEK_SetDelayExposureTime(cam, 0, 200 + i % 50, 1, 1)));
    std::uint32_t r = WEK_SetTriggerMode(cam, 0);
    s.check(ok_or_closed(r) || r == WEK_ERROR_SDK_RECORDING);
    WEK_CameraType type{};
    type.size = sizeof type;
    s.check(ok_or_closed(WEK_GetCameraType(cam, &type)));
    // The test control and the record copy take the same handles.
    auto record = std::make_unique<wek::tq5::CameraSettingsRecord>();
    s.check(ok_or_closed(WEK_CopyCameraSettingsRecord(cam, record.get(), sizeof *record)));
    std::uint32_t n;
    s.check(ok_or_closed(WEK_Sim_GetQueuedBufferCount(cam, &n)));
    s.check(ok_or_closed(WEK_Sim_SetTemperature(cam, 300, 40, 40)));
    s.check(ok_or_closed(WEK_Sim_SetScene(cam, WEK_SIM_SCENE_UNIFORM, i % 100, 0)));
    s.check(ok_or_closed(WEK_Sim_SetImagesWaitForBuffers(cam, i % 2)));
  }
}

// Read-backs from camera RAM that never finish or come late, cancelled and freed at once.
void read_backs(SharedHandle& s) {
  for (int i = 0; !s.done.load(); ++i) {
    HANDLE cam = s.handle.load();
    const std::uint32_t fault = i % 2 ? WEK_SIM_READBACK_NEVER : WEK_SIM_READBACK_LATE;
    s.check(ok_or_closed(WEK_Sim_SetReadBackFault(cam, fault, 0, 100'000, 1)));
    auto pixels = std::make_unique<std::uint8_t[]>(kRamW * kRamH * 2);
    auto status = std::make_unique<std::uint32_t>(0);
    const std::uint32_t r = WEK_AddBufferExtern(cam, nullptr, 1, 1, 1, 0, pixels.get(),
                                                kRamW * kRamH * 2, status.get());
    s.check(ok_or_closed(r) || r == WEK_ERROR_SDK_IMAGE_NOT_IN_RAM);
    std::this_thread::yield();
    s.check(ok_or_closed(WEK_CancelImages(cam)));
  }
}

void caller_buffers(SharedHandle& s) {
  HANDLE ev = plat::create_event(true, false);
  while (!s.done.load()) {
    HANDLE cam = s.handle.load();
    const std::uint32_t size = 4 * 64 * 16 * 2;  // room for a block of four
    auto pixels = std::make_unique<std::uint8_t[]>(size);
    auto status = std::make_unique<std::uint32_t[]>(4);
    plat::reset_event(ev);
    std::uint32_t r = WEK_AddBufferExtern(cam, ev, 1, 0, 0, WEK_BUFFER_MODE_SINGLE, pixels.get(),
                                          size, status.get());
    s.check(ok_or_closed(r) || r == WEK_ERROR_SDK_QUEUE_FULL);
    r = WEK_AddBufferExtern(cam, ev, 1, 0, 4, WEK_BUFFER_MODE_BLOCK, pixels.get(), size,
                            status.get());
    s.check(ok_or_closed(r) || r == WEK_ERROR_SDK_QUEUE_FULL);
    std::this_thread::yield();
    s.check(ok_or_closed(WEK_CancelImages(cam)));
    // Freed here: the library must not touch them any more.
  }
  plat::close_event(ev);
}

// A buffer number may be unknown when the camera was closed (and its buffers freed) and opened
// again at the same handle since the allocation.
void library_buffers(SharedHandle& s) {
  auto ok = [](std::uint32_t r, std::uint32_t also) {
    return ok_or_closed(r) || r == WEK_ERROR_SDK_BUFFER_NUMBER || r == also;
  };
  while (!s.done.load()) {
    HANDLE cam = s.handle.load();
    std::int16_t number = -1;
    std::uint16_t* address = nullptr;
    HANDLE ev = nullptr;
    std::uint32_t r = WEK_AllocateImageBuffer(cam, &number, 64 * 16 * 2, &address, &ev);
    s.check(ok(r, 0));
    if (r != 0) continue;
    s.check(ok(WEK_QueueImageBuffer(cam, 0, 0, number), WEK_ERROR_SDK_QUEUE_FULL));
    std::uint32_t flags, status;
    s.check(ok(WEK_GetImageBufferStatus(cam, number, &flags, &status), 0));
    s.check(ok_or_closed(WEK_CancelImages(cam)));
    s.check(ok(WEK_FreeImageBuffer(cam, number), WEK_ERROR_SDK_BUFFERS_QUEUED));
  }
}

}  // namespace

class Tq5CloseStressTest : public SimTest {
 protected:
  // Runs the workers while this thread opens the camera `open_camera` gives, lets it record on
  // the real clock, publishes its handle and closes it again, round after round.
  template <class Open>
  void open_close_against(std::initializer_list<void (*)(SharedHandle&)> workers, Open open_camera) {
    WEK_Sim_SetManualClock(0, 0);  // the camera's own thread makes images meanwhile
    SharedHandle shared;
    std::vector<std::thread> threads;
    for (auto worker : workers) threads.emplace_back(worker, std::ref(shared));
    for (int round = 0; round < kOpenCloseRounds; ++round) {
      HANDLE cam = open_camera();
      shared.check(WEK_SetDelayExposureTime(cam, 0, 200, 1, 1) == 0);
      shared.check(WEK_ArmCamera(cam) == 0);
      // Another thread's trigger-mode change may disarm the camera in between.
      const std::uint32_t r = WEK_SetRecordingState(cam, 1);
      shared.check(r == 0 || r == WEK_ERROR_FIRMWARE_NOT_ARMED);
      shared.handle.store(cam);
      std::this_thread::yield();
      shared.check(WEK_CloseCamera(cam) == 0);
    }
    shared.done.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.unexpected.load(), 0) << "first at line " << shared.first_line.load();
  }
};

TEST_F(Tq5CloseStressTest, OpenCloseAgainstSettersAndBuffers) {
  open_close_against({setters_and_getters, setters_and_getters, caller_buffers, caller_buffers,
                      library_buffers},
                     [this] {
                       HANDLE cam = open(WEK_INTERFACE_GIGE);
                       EXPECT_EQ(WEK_SetROI(cam, 1, 1, 64, 16), 0u);
                       return cam;
                     });
}

// The camera RAM camera, recording into its RAM, against read-backs.
TEST_F(Tq5CloseStressTest, OpenCloseAgainstReadBacks) {
  open_close_against({read_backs, read_backs, setters_and_getters}, [this] { return ram_camera(); });
}

// Two threads close the same handle while a third cancels: exactly one close succeeds.
TEST_F(Tq5CloseStressTest, ConcurrentClosesOfOneHandle) {
  for (int round = 0; round < 50; ++round) {
    HANDLE cam = open(WEK_INTERFACE_GIGE);
    std::atomic<int> closed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&] {
        std::uint32_t r = WEK_CloseCamera(cam);
        if (r == 0) ++closed;
        EXPECT_TRUE(ok_or_closed(r));
      });
    }
    threads.emplace_back([&] { EXPECT_TRUE(ok_or_closed(WEK_CancelImages(cam))); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(closed.load(), 1);
  }
}
