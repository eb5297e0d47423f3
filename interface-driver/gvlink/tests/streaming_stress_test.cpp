// Streaming from one camera while other threads cancel, change the stream settings, and
// close and open the camera again: every call either works or is refused with a clear
// result, every image that is reported complete is whole, and nothing a call uses goes
// away under it. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "emulated_camera.h"
#include "wek/ifdrv/driver_harness.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::testsupport::NetnsHarness;

// The image is 256 x 64 pixels of two bytes each, so one image fills 32768 bytes; the takers'
// buffers and the row offsets are built from these two numbers.
constexpr std::uint32_t kWidth = 256, kHeight = 64;

TEST(GvlinkStreamingStress, ImagesWhileOthersCancelSetAndReopen) {
  // The test needs network namespaces for the emulated camera and is skipped, with the reason,
  // where they cannot be made.
  if (auto why = wek::testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  wek::testsupport::IsolatedEnvironment env;
  NetnsHarness harness;
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  wek::gvlink::test::startCamera(harness, adapter, "192.0.2.30",
                                 {"--mac", "00:0b:2a:00:00:91", "--serial", "91", "--heartbeat-ms", "600000",
                                  "--loss-percent", "2"});

  wek::ifdrv::testing::DriverHarness driver;
  ASSERT_TRUE(driver.load(wek::testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error();
  // All threads use this fixed handle, not the one Open_Cam returns, so they keep addressing the
  // camera across the reopener's closes and opens.
  const HANDLE key = reinterpret_cast<HANDLE>(std::uintptr_t{0x2A000091});
  HANDLE opened = nullptr;
  ASSERT_EQ(driver.Open_Cam(0, &opened), 0u);
  wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
  ASSERT_EQ(driver.Set_Image_Parameters(key, &size, sizeof size), 0u);

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, complete{0};
  // Counts and reports any result outside the list allowed for that call, so one thread's failure
  // shows in the final count.
  const auto expect = [&](const char* what, std::uint32_t r, std::initializer_list<std::uint32_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), r) == allowed.end()) {
      ++wrong;
      ADD_FAILURE() << what << std::hex << " result 0x" << r;
    }
  };
  // Each thread accepts these two results on every call, because a reopen may close the camera
  // under it at any moment.
  constexpr std::uint32_t kUnknown = 0x80322006, kNoAccess = 0x80002006;
  auto taker = [&] {
    // The buffer holds exactly one image, so no result for a short buffer is expected unless the
    // size changes under the call.
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    while (!done) {
      const std::uint32_t r = driver.Get_Image_Queued(key, 3000, 0, 0, 0, 0, image.data(),
                                                      static_cast<std::uint32_t>(image.size()));
      // Complete, cancelled while filled or queued, refused before streaming, time-out,
      // a size that changed under it, the camera closed.
      expect("Get_Image_Queued", r,
             {0, 0x80002010, 0x80322010, 0x80322020, 0xA0322005, 0x80002018, 0x8032200C, kUnknown, kNoAccess});
      if (r == 0) {
        ++complete;
        // The emulator's pixel is x + 3 y + 7 seed, so at x = 0, y = 0 it is 7 seed. A first pixel
        // of 35 gives seed 5.
        const std::uint32_t seed = (image[0] | (image[1] << 8)) / 7;
        // Only the first pixel of every seventh row is checked. With seed 5, row 7 must hold 21 +
        // 35 = 56, stored as bytes 56 and 0.
        for (std::uint32_t y = 0; y < kHeight; y += 7) {
          const std::uint32_t v = 3 * y + 7 * seed;
          // Each row is 256 pixels of 2 bytes, so row 7 starts at byte 3584.
          const std::size_t at = std::size_t{y} * kWidth * 2;
          if (image[at] != static_cast<std::uint8_t>(v) || image[at + 1] != static_cast<std::uint8_t>(v >> 8)) {
            ++wrong;
            ADD_FAILURE() << "image not whole";
            break;
          }
        }
      }
    }
  };
  auto canceller = [&] {
    while (!done) {
      expect("Cancel_Images", driver.Cancel_Images(key), {0, kUnknown, kNoAccess});
      std::uint32_t pending = 0;
      expect("Get_Pending_Buffer", driver.Get_Pending_Buffer(key, &pending), {0, kUnknown, kNoAccess});
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  };
  auto settings = [&] {
    while (!done) {
      std::uint8_t record[32] = {};
      // The record that was read is written back unchanged, so a refusal can only come from the
      // stream's state and not from its content.
      expect("Get_Transfer_Parameters", driver.Get_Transfer_Parameters(key, record, sizeof record), {0, kUnknown, kNoAccess});
      expect("Set_Transfer_Parameters", driver.Set_Transfer_Parameters(key, record, sizeof record),
             {0, 0x80322033, 0xA0320001, kUnknown, kNoAccess});
      expect("Set_Image_Parameters", driver.Set_Image_Parameters(key, &size, sizeof size),
             {0, 0x80322033, kUnknown, kNoAccess});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  };
  // Three rounds 700 ms apart. After them, and 500 ms later, done stops the takers, the canceller
  // and the settings thread.
  auto reopener = [&] {
    for (int round = 0; round < 3; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      // Close_Cam takes a handle by address and key is const, so a copy is passed.
      HANDLE h = key;
      expect("Close_Cam", driver.Close_Cam(&h), {0, kUnknown, kNoAccess});
      HANDLE again = nullptr;
      expect("Open_Cam", driver.Open_Cam(0, &again), {0, kUnknown, kNoAccess});
      // The image size is set again after every reopen so the takers' buffers keep matching.
      expect("Set_Image_Parameters", driver.Set_Image_Parameters(key, &size, sizeof size),
             {0, 0x80322033, kUnknown, kNoAccess});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
  };
  // Joined in this order: the reopener's rounds end the others.
  std::vector<wek::testsupport::BoundedThread> threads;
  // The reopener is joined first. Only its end sets done, so the loops of the other threads end
  // only after it.
  threads.emplace_back("the reopener's rounds", reopener);
  threads.emplace_back("the first image taker to stop", taker);
  threads.emplace_back("the second image taker to stop", taker);
  threads.emplace_back("the canceller to stop", canceller);
  threads.emplace_back("the settings thread to stop", settings);
  for (auto& t : threads) t.join();
  // Closes the camera the last round opened. Its result is not checked.
  HANDLE h = key;
  driver.Close_Cam(&h);
  EXPECT_EQ(wrong.load(), 0);
  // Unloads the driver only after every thread has been joined and the camera is closed, so no
  // call is still inside it.
  driver.unload();
}

}  // namespace
