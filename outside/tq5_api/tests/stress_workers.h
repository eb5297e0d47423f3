// The workers of the open/close stress programs: threads that call setters, getters, queue
// and cancel buffers and use the library's own buffers on whatever handle they last saw, while
// one thread opens and closes the camera. Every call must either work or refuse the handle; a
// caller's buffer is freed as soon as WEK_CancelImages returns (whatever it returned), so any
// later write into it is a use after free that AddressSanitizer or ThreadSanitizer reports.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "wek/platform/event.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"
#include "wek/testsupport/bounded_wait.h"

namespace tq5test {
namespace stress {
namespace plat = wek::platform;

inline constexpr int kOpenCloseRounds = 150;
inline constexpr std::uint32_t kReadBackBytes = 32 * 8 * 2;  // one image of the RAM camera

inline bool ok_or_closed(std::uint32_t r) { return r == 0 || r == WEK_ERROR_INVALIDHANDLE; }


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

inline void setters_and_getters(SharedHandle& s) {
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
inline void read_backs(SharedHandle& s) {
  for (int i = 0; !s.done.load(); ++i) {
    HANDLE cam = s.handle.load();
    const std::uint32_t fault = i % 2 ? WEK_SIM_READBACK_NEVER : WEK_SIM_READBACK_LATE;
    s.check(ok_or_closed(WEK_Sim_SetReadBackFault(cam, fault, 0, 100'000, 1)));
    auto pixels = std::make_unique<std::uint8_t[]>(kReadBackBytes);
    auto status = std::make_unique<std::uint32_t>(0);
    const std::uint32_t r = WEK_AddBufferExtern(cam, nullptr, 1, 1, 1, 0, pixels.get(),
                                                kReadBackBytes, status.get());
    s.check(ok_or_closed(r) || r == WEK_ERROR_SDK_IMAGE_NOT_IN_RAM);
    std::this_thread::yield();
    s.check(ok_or_closed(WEK_CancelImages(cam)));
  }
}

inline void caller_buffers(SharedHandle& s) {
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
inline void library_buffers(SharedHandle& s) {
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

// Runs the workers while this thread opens the camera `open_camera` gives, lets it record,
// publishes its handle and closes it again, round after round.
template <class Open>
void open_close_against(std::initializer_list<void (*)(SharedHandle&)> workers, Open open_camera) {
  SharedHandle shared;
  std::vector<wek::testsupport::BoundedThread> threads;
  for (auto worker : workers)
    threads.emplace_back("a stress worker to stop after the last close", [worker, &shared] { worker(shared); });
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

}  // namespace stress
}  // namespace tq5test
