// Discovery changes the device map while other threads list it, look handles up in it and
// readdress a camera, and a camera goes silent in the middle; built and run under
// AddressSanitizer and ThreadSanitizer. Every answer must be one the call may give.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <vector>

#include "emulated_camera.h"
#include "wek/gvlink/device_info.h"
#include "wek/ifdrv/driver_harness.h"
#include "wek/platform/event.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::gvlink::DeviceInfo;
using wek::gvlink::kDeviceInfoSize;
using wek::testsupport::NetnsHarness;

using PGet_Device_List = std::uint32_t (*)(void*, std::uint64_t*);
using PForce_Device_IP = std::uint32_t (*)(std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t);

TEST(GvlinkStress, DiscoveryAgainstListsLookupsAndAddressChanges) {
  if (auto why = wek::testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  wek::testsupport::IsolatedEnvironment env;
  NetnsHarness harness;
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  std::vector<int> cameras;
  for (int i = 1; i <= 3; ++i) {
    cameras.push_back(wek::gvlink::test::startCamera(
        harness, adapter, wek::gvlink::test::cameraAddress(i),
        {"--mac", "00:0b:2a:00:00:5" + std::to_string(i), "--serial", std::to_string(i)}));
  }

  wek::ifdrv::testing::DriverHarness driver;
  ASSERT_TRUE(driver.load(wek::testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error();
  auto getDeviceList = driver.function<PGet_Device_List>("Get_Device_List");
  auto forceDeviceIp = driver.function<PForce_Device_IP>("Force_Device_IP");
  ASSERT_TRUE(getDeviceList && forceDeviceIp);

  std::atomic<int> listersLeft{2};
  std::atomic<int> wrong{0};
  auto lister = [&] {
    for (int round = 0; round < 4; ++round) {
      std::vector<DeviceInfo> records(8);
      std::uint64_t size = records.size() * kDeviceInfoSize;
      const std::uint32_t r = getDeviceList(records.data(), &size);
      if (r != 0 || size % kDeviceInfoSize != 0 || size > 3 * kDeviceInfoSize) ++wrong;
      for (std::uint64_t i = 0; i < size / kDeviceInfoSize; ++i)
        if (records[i].key < 0x2A000051 || records[i].key > 0x2A000053) ++wrong;
    }
    --listersLeft;
  };
  auto looker = [&] {
    const std::set<std::uint32_t> allowed = {0x80322006, 0x80002006};
    while (listersLeft > 0) {
      for (std::uintptr_t key = 0x2A000051; key <= 0x2A000053; ++key) {
        std::uint32_t count = 0;
        std::uint32_t timeouts[3] = {100, 200, 300};
        HANDLE h = reinterpret_cast<HANDLE>(key);
        if (!allowed.count(driver.Get_Generation_Count(h, &count))) ++wrong;
        if (!allowed.count(driver.Set_Timeouts(h, timeouts, sizeof timeouts))) ++wrong;
        if (!allowed.count(driver.Close_Cam(&h))) ++wrong;
      }
      std::this_thread::yield();
    }
  };
  auto readdresser = [&] {
    const std::set<std::uint32_t> allowed = {0, 0x80322006};
    for (int round = 0; round < 2; ++round)
      if (!allowed.count(forceDeviceIp(0x2A000052, inet_addr(round ? "192.0.2.12" : "192.0.2.42"),
                                       inet_addr("255.255.255.0"), 0)))
        ++wrong;
  };
  std::vector<wek::testsupport::BoundedThread> threads;
  threads.emplace_back("the first lister's rounds", lister);
  threads.emplace_back("the second lister's rounds", lister);
  threads.emplace_back("the looker to stop after the listers", looker);
  threads.emplace_back("the readdresser's rounds", readdresser);
  harness.stopCamera(cameras[0]);
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  driver.unload();
}

// One camera opened and closed again and again while other threads send it telegrams,
// change its time-outs, queue buffers, ask for it and close it: every call either works on
// the open camera or is refused, and nothing a call uses goes away under it. Also while the
// camera freezes for a while in the middle: closes of the silent camera still release it.
void openAndCloseWhileOtherThreadsUseTheCamera(bool freezes) {
  if (auto why = wek::testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  wek::testsupport::IsolatedEnvironment env;
  NetnsHarness harness;
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  const int camera =
      wek::gvlink::test::startCamera(harness, adapter, "192.0.2.20", {"--mac", "00:0b:2a:00:00:81", "--serial", "81"});

  wek::ifdrv::testing::DriverHarness driver;
  ASSERT_TRUE(driver.load(wek::testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error();
  const HANDLE key = reinterpret_cast<HANDLE>(std::uintptr_t{0x2A000081});
  constexpr std::uint32_t kUnknown = 0x80322006, kNoAccess = 0x80002006;

  std::atomic<bool> done{false};
  std::atomic<int> opened{0};
  std::atomic<int> wrong{0};
  const auto expect = [&](std::uint32_t r, std::initializer_list<std::uint32_t> allowed) {
    if (std::find(allowed.begin(), allowed.end(), r) == allowed.end()) {
      ++wrong;
      ADD_FAILURE() << std::hex << "result 0x" << r;
    }
  };
  auto opener = [&] {
    for (int round = 0; round < 4; ++round) {
      HANDLE h = nullptr;
      const std::uint32_t r = driver.Open_Cam(0, &h);
      expect(r, {0, kUnknown, kNoAccess, 0x80322001});
      if (r == 0) ++opened;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (h) expect(driver.Close_Cam(&h), {0, kUnknown, kNoAccess});
    }
    done = true;
  };
  auto telegrams = [&] {
    const std::uint8_t request[5] = {0x16, 0x12, 0x05, 0x00, 0x2D};
    while (!done) {
      std::uint8_t answer[33];
      // 0x8032200C: a frozen camera answers, once it goes on, the requests whose exchanges
      // already gave up (the open's among them); a late answer to another command that comes
      // after an exchange's last send is judged as its response and reported as the wrong one.
      const std::uint32_t r = driver.Control_Command(key, const_cast<std::uint8_t*>(request), 5, answer, sizeof answer);
      if (freezes) expect(r, {0, kUnknown, kNoAccess, 0xA0322005, 0xA0320005, 0x8032200C});
      else expect(r, {0, kUnknown, kNoAccess, 0xA0322005, 0xA0320005});
      std::uint32_t count = 0;
      expect(driver.Get_Generation_Count(key, &count), {0, kUnknown, kNoAccess});
    }
  };
  auto settings = [&] {
    HANDLE event = wek::platform::create_event(true, false);
    while (!done) {
      std::uint32_t timeouts[1] = {1000};
      expect(driver.Set_Timeouts(key, timeouts, sizeof timeouts), {0, kUnknown, kNoAccess});
      std::uint32_t status = 0;
      std::uint16_t pixels[16];
      wek::platform::reset_event(event);
      const std::uint32_t r = driver.Set_Image_Buffer(key, event, 0, 0, 0, 0, pixels, sizeof pixels, &status);
      expect(r, {0, 0x80322020, kUnknown, kNoAccess});
      if (r == 0x80322020 && status != 0x80322020) ++wrong;  // ended at once, never left waiting
      // A queued buffer of the wrong size ends at once, or with the stream when a close
      // stops it; either way its event is set before its memory goes.
      if (r == 0 && wek::platform::wait_for(event, 20000) != wek::platform::WaitResult::signaled) ++wrong;
      std::uint32_t pending = 0;
      expect(driver.Get_Pending_Buffer(key, &pending), {0, kUnknown, kNoAccess});
      expect(driver.Check_Device_Availability(0), {0, kUnknown, kNoAccess});
    }
    wek::platform::close_event(event);
  };
  auto closer = [&] {
    while (!done) {
      HANDLE h = key;
      expect(driver.Close_Cam(&h), {0, kUnknown, kNoAccess});
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  };
  auto freezer = [&] {
    const pid_t pid = harness.camera(camera).pid;
    if (!wek::testsupport::wait_until([&] { return done || opened.load() > 0; }, wek::testsupport::kWaitLimit,
                                      std::chrono::milliseconds(20))) {
      ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count()
                    << " ms for the opener's first open, to freeze the camera behind it; none came";
      return;
    }
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGCONT);
  };
  std::vector<wek::testsupport::BoundedThread> threads;
  threads.emplace_back("the opener's rounds", opener);
  threads.emplace_back("the first telegram thread to stop", telegrams);
  threads.emplace_back("the second telegram thread to stop", telegrams);
  threads.emplace_back("the settings thread to stop (a queued buffer ends within 20 s)", settings);
  threads.emplace_back("the closer to stop", closer);
  if (freezes) threads.emplace_back("the freezer to let the camera go on", freezer);
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(opened.load(), 0);
  driver.unload();
}

TEST(GvlinkStress, OpenAndCloseWhileOtherThreadsUseTheCamera) { openAndCloseWhileOtherThreadsUseTheCamera(false); }

TEST(GvlinkStress, OpenAndCloseWhileTheCameraFreezesForAWhile) { openAndCloseWhileOtherThreadsUseTheCamera(true); }

}  // namespace
