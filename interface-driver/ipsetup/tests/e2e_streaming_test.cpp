// The streaming test end to end: two emulated GigE cameras in network namespaces on one
// adapter, reached through the camera library, which sends GigE opens to the GigE driver.
// One camera drops a packet of every image: the driver's resend recovers it, and without
// resend (the adapter's flags in the driver's settings file) its images are lost.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "model/driver_settings.h"
#include "model/streaming_test.h"
#include "wek/ifdrv/driver_harness.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::ipsetup {
namespace {

class LastText : public TestProgress {
 public:
  void report(int value, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value <= last_) return;
    last_ = value;
    text_ = text;
  }
  bool canceled() const override { return false; }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  int last_ = -1;
  std::string text_;
};

TEST(IpsetupEndToEnd, TwoEmulatedCamerasWithAndWithoutResendOfADroppedPacket) {
  if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  testsupport::IsolatedEnvironment env;
  testsupport::NetnsHarness harness;
  const int a = harness.addAdapter({"192.0.2.1", 24, 1500});
  constexpr std::uint64_t kImageBytes = 320 * 240 * 2;
  for (auto [ip, mac, serial] : {std::tuple{"192.0.2.10", "00:0b:2a:00:00:0a", "10"},
                                 std::tuple{"192.0.2.11", "00:0b:2a:00:00:0b", "11"}}) {
    testsupport::NetnsHarness::Camera c;
    c.program = std::string(WEK_BIN_DIR) + "/wek_gige_camera";
    c.adapters = {a};
    c.addresses = {ip};
    c.arguments = {"--mac", mac, "--serial", serial, "--width", "320", "--height", "240"};
    if (std::string(serial) == "11") c.arguments.insert(c.arguments.end(), {"--drop", "3"});
    harness.addCamera(c);
  }
  ifdrv::testing::DriverHarness driver;
  ASSERT_TRUE(driver.load(testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error();
  DriverApi api;
  api.getDeviceList = driver.function<decltype(api.getDeviceList)>("Get_Device_List");
  WEK_Sim_Reset();  // GigE opens go to the GigE driver, as the camera library has it by default
  const AdapterDevices devices = groupByAdapter(readDeviceList(api));
  ASSERT_EQ(devices.size(), 1u);
  ASSERT_EQ(devices.begin()->second.size(), 2u);

  DriverSettings settings(driverSettingsPath());
  struct Case {
    std::uint32_t flags;  // bit 0 resend, bit 4 synchronised
    bool lost;
    const char* verdict;
  } cases[] = {{17, false, "Test succeed."}, {16, true, "Test failed."}};
  for (const auto& c : cases) {
    settings.writeULong(devices.begin()->first, kKeyFlags, c.flags);
    LastText progress;
    const auto results = runStreamingTest(devices, 2, progress);
    ASSERT_TRUE(results);
    const TestResult& r = results->begin()->second;
    EXPECT_EQ(r.errorCode, 0u) << c.flags;
    EXPECT_EQ(r.lostImages != 0, c.lost) << c.flags << ": " << r.lostImages;
    // The clean camera's images count in both cases, whole images only.
    EXPECT_GT(r.bytes, 0u) << c.flags;
    EXPECT_EQ(r.bytes % kImageBytes, 0u) << c.flags;
    EXPECT_GE(r.milliseconds, 2000u) << c.flags;
    EXPECT_EQ(progress.text(), c.verdict) << c.flags;
  }
  WEK_Sim_Reset();
}

}  // namespace
}  // namespace wek::ipsetup
