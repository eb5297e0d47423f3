// Camera-RAM recorder handles used from several threads while images are read back from the
// camera (some of them late) and one thread deletes the recorder or resets the library: every
// call works on a live recorder or is refused, and no thread is left waiting.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_fixture.h"

namespace capture_test {
namespace {

using CamRamStressTest = ExportTest;

constexpr int kCycles = 8;
constexpr int kUsers = 3;
constexpr int kCallBound = 100000;
constexpr std::uint16_t kW = 64, kH = 16;

bool expected(std::uint32_t r) {
  switch (r) {
    case 0:
    case WEK_CAPTURE_ERR_NOT_AVAILABLE:  // image address, compressed copy without a table
    case WEK_CAPTURE_ERR_RUNNING:        // average or cleanup during a run
    case WEK_CAPTURE_ERR_NO_IMAGE:       // no live image yet, nothing recorded
    case WEK_CAPTURE_ERR_RANGE:          // an index other than the latest during a run
    case WEK_CAPTURE_ERR_INDEX:          // beyond the images of a run cut short
    case WEK_CAPTURE_ERR_DECLINED:       // a start withdrawn by another thread's stop
      return true;
    default:
      return refused(r);
  }
}

struct Shared {
  std::atomic<int> started{0};
  std::atomic<bool> starting{true};
  std::atomic<int> quiet{0};
  std::atomic<int> bad{0};
};

void use(void* rec, HANDLE cam, int user, Shared& shared) {
  bool counted = false, quiet = false;
  std::vector<std::uint16_t> image(std::size_t(kW) * kH);
  std::vector<std::uint8_t> bytes(std::size_t(kW) * kH);
  for (int i = 0; i < kCallBound; ++i) {
    const bool may_start = shared.starting.load();
    if (!may_start && !quiet) {
      quiet = true;
      shared.quiet.fetch_add(1);
    }
    std::uint32_t number = 0;
    std::uint16_t* address = nullptr;
    const std::uint32_t index = static_cast<std::uint32_t>((i + user) % 9);
    std::uint32_t results[] = {
        WEK_CaptureCopyImage(rec, cam, index, 1, 1, kW, kH, image.data(), &number, nullptr,
                             nullptr),
        WEK_CaptureCopyImage(rec, cam, 0xFFFFFFFF, 3, 2, 10, 4, image.data(), &number, nullptr,
                             nullptr),
        WEK_CaptureCopyAverageImage(rec, cam, 0, 2, 1, 1, kW, kH, image.data()),
        WEK_CaptureCopyImageCompressed(rec, cam, 1, 1, 1, kW, kH, bytes.data(), nullptr, nullptr,
                                       nullptr),
        WEK_CaptureGetImageAddress(rec, cam, 0, &address, nullptr, nullptr, nullptr),
        WEK_CaptureGetStatus(rec, cam, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
        may_start && i % 16 == user ? WEK_CaptureStartRecord(rec, cam) : WEK_CAPTURE_ERR_HANDLE,
        i % 16 == 8 ? WEK_CaptureStopRecord(rec, nullptr) : WEK_CAPTURE_ERR_HANDLE,
    };
    bool all_refused = true;
    for (const std::uint32_t& r : results) {
      if (!refused(r)) all_refused = false;
      if (!expected(r)) {
        shared.bad.fetch_add(1);
        ADD_FAILURE() << "call " << (&r - results) << " answered " << std::hex << r;
      }
    }
    if (!counted) {
      shared.started.fetch_add(1);
      counted = true;
    }
    if (all_refused) return;
  }
}

TEST_F(CamRamStressTest, DeleteAndResetDuringReadOut) {
  WEK_SimCamera c{};
  c.size = sizeof c;
  ASSERT_EQ(WEK_Sim_DescribeProfile("cl_ram_mono14", &c), 0u);
  c.ramSizePages = 1024;
  c.pageSize = 256;
  c.segmentSizes[0] = 32;  // 8 images
  c.segmentSizes[1] = c.segmentSizes[2] = c.segmentSizes[3] = 0;
  c.activeSegment = 1;
  HANDLE cam = add(c, kW, kH);
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 1), 0u);
  const std::uint64_t p = period(cam);
  Shared shared;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* rec = create({cam}, WEK_CAPTURE_MODE_CAMRAM);
    ASSERT_NE(rec, nullptr);
    std::uint32_t required[1] = {8};
    const std::uint16_t type =
        cycle % 2 ? WEK_CAPTURE_CAMRAM_SEQUENTIAL : WEK_CAPTURE_CAMRAM_SINGLE_IMAGE;
    ASSERT_EQ(WEK_CaptureInit(rec, required, 1, type, 0, nullptr, nullptr), 0u);
    ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
    for (int i = 0; i < 9; ++i) WEK_Sim_AdvanceClock(p);
    wait_stopped(rec, cam);
    // Read-backs come late: the clock moved below lets them arrive.
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_LATE, 0, p, 1000), 0u);
    shared.started.store(0);
    shared.quiet.store(0);
    shared.starting.store(true);
    // The camera's clock runs all through, so late read-backs arrive whoever waits for them.
    std::atomic<bool> ticking{true};
    wek::testsupport::BoundedThread clock("the camera clock's steps to end", [&] {
      while (ticking.load()) WEK_Sim_AdvanceClock(p);
    });
    std::vector<wek::testsupport::BoundedThread> users;
    for (int u = 0; u < kUsers; ++u)
      users.emplace_back("user " + std::to_string(u) + " to end its calls",
                         [&, u] { use(rec, cam, u, shared); });
    // The users run on the recorder's handle: the test cannot leave them behind.
    wait_or_end([&] { return shared.started.load() >= kUsers; }, "every user's first calls",
                [&] { return std::to_string(shared.started.load()) + " users started"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared.starting.store(false);
    wait_or_end([&] { return shared.quiet.load() >= kUsers; }, "every user to stop starting",
                [&] { return std::to_string(shared.quiet.load()) + " users quiet"; });
    EXPECT_EQ(WEK_CaptureStopRecord(rec, nullptr), 0u);
    if (cycle % 2 == 0) {
      EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    } else {
      EXPECT_EQ(WEK_CaptureResetLib(true), 0u);
    }
    for (auto& t : users) t.join();
    ticking.store(false);
    clock.join();
    EXPECT_EQ(WEK_CaptureDelete(rec), WEK_CAPTURE_ERR_NO_RECORDER);
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_NORMAL, 0, 0, 0), 0u);
  }
  EXPECT_EQ(shared.bad.load(), 0);
}

}  // namespace
}  // namespace capture_test
