// Shared set-up of the camera library tests: a fresh simulation, the manual clock and a few
// helpers that go only through the exported functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace tq5test {

// 2024-05-06 07:08:09.123456 UTC.
inline constexpr std::int64_t kEpochNs = 1714979289LL * 1'000'000'000LL + 123'456'000LL;
inline constexpr std::uint64_t kMs = 1'000'000;
inline constexpr int kRamW = 32, kRamH = 8;
// How long a wait for the library may take before the test fails: only a fault takes this long.
inline constexpr auto kWaitMs = static_cast<std::uint32_t>(wek::testsupport::kWaitLimit.count());

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
    power_cycle();
  }
  // Every simulated camera back to how it powers up (a camera keeps its settings when closed),
  // GigE cameras among them.
  static void power_cycle() {
    WEK_Sim_Reset();
    WEK_Sim_RouteInterface(WEK_INTERFACE_GIGE, nullptr, nullptr);
    WEK_Sim_SetManualClock(1, kEpochNs);
  }
  void TearDown() override { WEK_Sim_Reset(); }

  // The description of a profile, to change and add.
  static WEK_SimCamera describe(const char* profile) {
    WEK_SimCamera c{};
    c.size = sizeof c;
    EXPECT_EQ(WEK_Sim_DescribeProfile(profile, &c), 0u);
    return c;
  }

  // Makes a described camera the only one and opens it.
  HANDLE open_described(const WEK_SimCamera& c) {
    WEK_Sim_ClearCameras();
    std::uint16_t iface = 0, number = 0;
    EXPECT_EQ(WEK_Sim_AddDescribedCamera(&c, &iface, &number), 0u);
    return open(iface, number);
  }

  // Opens the n-th camera of an interface.
  HANDLE open(std::uint16_t iface, std::uint16_t number = 0, std::uint32_t ip = 0) {
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = iface;
    os.cameraNumber = number;
    os.ipAddress = ip;
    HANDLE h = nullptr;
    EXPECT_EQ(WEK_OpenCameraByStruct(&h, &os), 0u);
    return h;
  }

  // The Camera Link camera with camera RAM, a kRamW x kRamH image (one RAM page per image), a
  // 1 ms frame period and segments of 3 and 5 images.
  HANDLE ram_camera() {
    HANDLE cam = open(WEK_INTERFACE_CAMERALINK);
    EXPECT_EQ(WEK_SetROI(cam, 1, 1, kRamW, kRamH), 0u);
    EXPECT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 1, 1), 0u);
    const std::uint32_t sizes[4] = {3, 5, 0, 0};
    EXPECT_EQ(WEK_SetCameraSegmentSize(cam, sizes), 0u);
    return cam;
  }

  // A camera with a small image and a 1 ms frame period, armed.
  HANDLE small_camera(std::uint16_t iface = WEK_INTERFACE_GIGE, std::uint16_t w = 64,
                      std::uint16_t h = 16) {
    HANDLE cam = open(iface);
    EXPECT_EQ(WEK_SetROI(cam, 1, 1, w, h), 0u);
    EXPECT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 1, 1), 0u);
    EXPECT_EQ(WEK_ArmCamera(cam), 0u);
    return cam;
  }

  wek::testsupport::ScopedEnv tz_{"TZ", "UTC"};

 public:
  // A copy of the camera's live record, taken under the camera's lock.
  static wek::tq5::CameraSettingsRecord record(HANDLE h) {
    wek::tq5::CameraSettingsRecord r{};
    EXPECT_EQ(WEK_CopyCameraSettingsRecord(h, &r, sizeof r), 0u);
    return r;
  }
  template <class T>
  static T field(HANDLE h, std::size_t off) {
    return wek::tq5::rec_get<T>(record(h), off);
  }
};

// A caller's buffer with guard bytes after its given size.
struct GuardedBuffer {
  explicit GuardedBuffer(std::size_t n) : size(n), bytes(n + 64, 0xEE) {}
  void* data() { return bytes.data(); }
  bool guard_intact() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
  std::uint16_t word(std::size_t i) const {
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  std::size_t size;
  std::vector<std::uint8_t> bytes;
};

// A caller's live buffer with its event and status word.
struct Live {
  explicit Live(std::size_t n) : buf(n), ev(wek::platform::create_event(true, false)) {}
  ~Live() { wek::platform::close_event(ev); }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;
  std::uint32_t queue(HANDLE cam) {
    wek::platform::reset_event(ev);
    return WEK_AddBufferExtern(cam, ev, 1, 0, 0, 0, buf.data(), static_cast<std::uint32_t>(buf.size), &status);
  }
  bool done() const { return wek::platform::wait_for(ev, 0) == wek::platform::WaitResult::signaled; }
  GuardedBuffer buf;
  HANDLE ev;
  std::uint32_t status = 0;
};

// The image number kept in the first pixels of the last row.
inline std::uint32_t image_number16(const GuardedBuffer& b, int w, int h, int shift) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(b.word(static_cast<std::size_t>(h - 1) * w + i) >> shift) << (8 * i);
  return n;
}

}  // namespace tq5test
