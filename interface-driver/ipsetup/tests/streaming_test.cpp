// The streaming test's runner against the camera library's simulated GigE cameras.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "model/streaming_test.h"
#include "sim_cameras.h"

namespace wek::ipsetup {
namespace {

using testing::addSimCamera;
using testing::kSimImageBytes;
using testing::tryOpenSim;
using testing::whileOpen;

// Collects reports under the rising-value rule the GUI's promise applies; cancels once the
// predicate says so.
class RecordingProgress : public TestProgress {
 public:
  // Consulted on every report, including reports that are dropped for not rising, so any text can
  // trigger the cancel.
  std::function<bool(const std::string&)> cancelWhen;

  // Under the lock, the cancel is decided before the rising check, and only values above the last
  // kept one are stored. For example, 101, 101, 105 keeps 101 and 105.
  void report(int value, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelWhen && cancelWhen(text)) cancel_ = true;
    if (value <= last_) return;
    last_ = value;
    reports_.emplace_back(value, text);
  }
  // Reads the atomic flag without the lock, so the runner can poll it while reports are being
  // written.
  bool canceled() const override { return cancel_; }
  // Returns a copy taken under the lock, so a caller may read it while the runner still reports.
  std::vector<std::pair<int, std::string>> reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  mutable std::mutex mutex_;
  // Starting at -1 lets a first report of 0 be kept.
  int last_ = -1;
  std::vector<std::pair<int, std::string>> reports_;
  std::atomic<bool> cancel_{false};
};

class IpsetupStreaming : public ::testing::Test {
 protected:
  // Each test starts from a reset simulation with no cameras and adds only the cameras it needs.
  void SetUp() override {
    WEK_Sim_Reset();
    WEK_Sim_ClearCameras();
  }
  void TearDown() override { WEK_Sim_Reset(); }

  // Open again and closed: the test left the camera closed.
  static bool closedAfterwards(const char* address) {
    HANDLE h = nullptr;
    if (tryOpenSim(address, &h) != 0) return false;
    std::uint16_t state = 1;
    WEK_GetRecordingState(h, &state);
    std::uint32_t queued = 99;
    WEK_Sim_GetQueuedBufferCount(h, &queued);
    WEK_CloseCamera(h);
    return state == 0 && queued == 0;
  }
  static std::vector<DeviceInfo> cameras(std::initializer_list<const char*> addresses) {
    std::vector<DeviceInfo> v;
    for (const char* a : addresses) {
      DeviceInfo d;
      // Keys follow list order, starting at 1.
      d.key = v.size() + 1;
      // Network byte order, the same form the tests compare against failedCamera.
      d.deviceAddress = inet_addr(a);
      v.push_back(d);
    }
    return v;
  }
  // The first call, with no buffer, yields the log's length. The second call gets one extra byte
  // for the terminator, which resize then drops.
  static std::string callLog() {
    const std::uint32_t size = WEK_Sim_GetCallLog(nullptr, 0);
    std::string text(size + 1, '\0');
    WEK_Sim_GetCallLog(text.data(), size + 1);
    text.resize(size);
    return text;
  }
};

TEST_F(IpsetupStreaming, TwoCamerasOfOneAdapterCountOnlyGoodImages) {
  addSimCamera("192.0.2.10", 10);
  addSimCamera("192.0.2.11", 11);
  RecordingProgress clean;
  // A duration of 1 gives a run of at least 1000 ms, as the check below expects. Index 0 keeps its
  // reports at or below 100.
  const TestResult good = testAdapter(0, cameras({"192.0.2.10", "192.0.2.11"}), 1, clean);
  EXPECT_EQ(good.errorCode, 0u);
  EXPECT_EQ(good.failedCamera, 0u);
  EXPECT_EQ(good.lostImages, 0u);
  EXPECT_GT(good.bytes, 0u);
  // Only whole images count as bytes, so the total is a multiple of one image.
  EXPECT_EQ(good.bytes % kSimImageBytes, 0u);
  EXPECT_GE(good.milliseconds, 1000u);
  EXPECT_TRUE(closedAfterwards("192.0.2.10"));
  EXPECT_TRUE(closedAfterwards("192.0.2.11"));

  // Two failed images on one camera: lost, and not counted as transferred bytes.
  whileOpen("192.0.2.11", [](HANDLE h) {
    // Images 2 and 3 of this camera fail, which accounts for the two lost images expected below.
    EXPECT_EQ(WEK_Sim_FailImage(h, 2, 0), 0u);
    EXPECT_EQ(WEK_Sim_FailImage(h, 3, 0), 0u);
  });
  RecordingProgress progress;
  const TestResult lost = testAdapter(1, cameras({"192.0.2.10", "192.0.2.11"}), 1, progress);
  EXPECT_EQ(lost.errorCode, 0u);
  EXPECT_EQ(lost.lostImages, 2u);
  std::uint32_t made10 = 0, made11 = 0;
  whileOpen("192.0.2.10", [&](HANDLE h) { WEK_Sim_GetImageCount(h, &made10); });
  whileOpen("192.0.2.11", [&](HANDLE h) { WEK_Sim_GetImageCount(h, &made11); });
  // Each good image is one image's bytes, at most what the cameras made minus the failures.
  EXPECT_LE(lost.bytes / kSimImageBytes, std::uint64_t{made10} + made11 - 2);
  EXPECT_GT(lost.bytes, 0u);

  // The reports of adapter 1 stay in (100, 200]; the texts tell which camera, and the end.
  const auto reports = progress.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().second, "Open device: 192.0.2.10, No.: 1");
  for (const auto& [value, text] : reports) {
    EXPECT_GT(value, 100) << text;
    EXPECT_LE(value, 200) << text;
  }
  EXPECT_EQ(reports.back(), std::make_pair(200, std::string("Test failed.")));
  EXPECT_EQ(clean.reports().back(), std::make_pair(100, std::string("Test succeed.")));
}

TEST_F(IpsetupStreaming, ACameraWithoutImagesFailsTheAdapter) {
  addSimCamera("192.0.2.10", 10);
  // No image arrives within the one-second run. The adapter times out, and this camera is named as
  // the one that failed.
  addSimCamera("192.0.2.11", 11, 60000);  // its first image would come after a minute
  RecordingProgress progress;
  const TestResult r = testAdapter(0, cameras({"192.0.2.10", "192.0.2.11"}), 1, progress);
  EXPECT_EQ(r.errorCode, kResultTimeout);
  EXPECT_EQ(r.failedCamera, inet_addr("192.0.2.11"));
  EXPECT_EQ(r.lostImages, 0u);
  EXPECT_GT(r.bytes, 0u);  // the other camera's images still count
  EXPECT_TRUE(closedAfterwards("192.0.2.11"));
}

// Each case names the code that testAdapter must return and the camera it must blame. In every
// case, nothing streams and nothing stays open.
TEST_F(IpsetupStreaming, ASetUpFailureClosesEveryCameraAndNoneStreams) {
  struct Case {
    const char* what;
    std::function<void()> inject;
    const char* secondAddress;
    std::uint32_t code;
    const char* failedCamera;
  } cases[] = {
      {"second camera not found", [] {}, "192.0.2.99", 0x80003001, "192.0.2.99"},
      {"second camera unhealthy",
       [] { whileOpen("192.0.2.11", [](HANDLE h) { EXPECT_EQ(WEK_Sim_SetHealth(h, 0, 0x4, 0), 0u); }); },
       "192.0.2.11", 0x4, "192.0.2.11"},
      {"first camera's buffers refused", [] { WEK_Sim_InjectResult("WEK_AllocateImageBuffer", 0x80003021, 1); },
       "192.0.2.11", 0x80003021, "192.0.2.10"},
  };
  for (const auto& c : cases) {
    // Each case starts from a reset simulation and fresh cameras, since a health setting or
    // injected result would otherwise carry over.
    WEK_Sim_Reset();
    WEK_Sim_ClearCameras();
    addSimCamera("192.0.2.10", 10);
    addSimCamera("192.0.2.11", 11);
    c.inject();
    // Cleared after the set-up opens, so the log holds only testAdapter's calls. No queued buffer
    // in it means streaming never began.
    WEK_Sim_ClearCallLog();
    RecordingProgress progress;
    const TestResult r = testAdapter(0, cameras({"192.0.2.10", c.secondAddress}), 1, progress);
    EXPECT_EQ(r.errorCode, c.code) << c.what;
    EXPECT_EQ(r.failedCamera, inet_addr(c.failedCamera)) << c.what;
    EXPECT_EQ(r.lostImages, 0u) << c.what;
    EXPECT_EQ(r.bytes, 0u) << c.what;
    EXPECT_EQ(r.milliseconds, 0u) << c.what;
    const std::string log = callLog();
    EXPECT_EQ(log.find("WEK_QueueImageBuffer"), std::string::npos) << c.what;
    // Health goes back to 0 before the checks below reopen the camera.
    whileOpen("192.0.2.11", [](HANDLE h) { WEK_Sim_SetHealth(h, 0, 0, 0); });
    EXPECT_TRUE(closedAfterwards("192.0.2.10")) << c.what;
    EXPECT_TRUE(closedAfterwards("192.0.2.11")) << c.what;
  }
}

TEST_F(IpsetupStreaming, CancelStopsEveryCameraAndTheTestGivesNoResult) {
  addSimCamera("192.0.2.10", 10);
  addSimCamera("192.0.2.11", 11);
  addSimCamera("198.51.100.10", 20);
  RecordingProgress progress;
  // rfind at 0 tests for a prefix. The first text starting with "Recorded images" cancels the run.
  progress.cancelWhen = [](const std::string& text) { return text.rfind("Recorded images", 0) == 0; };
  AdapterDevices selection{{"0xa", cameras({"192.0.2.10", "192.0.2.11"})}, {"0xb", cameras({"198.51.100.10"})}};
  WEK_Sim_ClearCallLog();
  // A duration no test reaches: only the cancel ends it.
  EXPECT_FALSE(runStreamingTest(selection, 3600, progress));
  // The second adapter's camera was never opened.
  const std::string log = callLog();
  std::size_t opens = 0;
  for (std::size_t at = log.find("WEK_OpenCameraByStruct"); at != std::string::npos;
       at = log.find("WEK_OpenCameraByStruct", at + 1))
    ++opens;
  // Only the first adapter's two cameras were opened.
  EXPECT_EQ(opens, 2u);
  EXPECT_TRUE(closedAfterwards("192.0.2.10"));
  EXPECT_TRUE(closedAfterwards("192.0.2.11"));
  // Every report stays within the first adapter's range.
  for (const auto& [value, text] : progress.reports()) EXPECT_LE(value, 100) << text;
}

TEST_F(IpsetupStreaming, AdaptersInKeyOrderAnEmptyOneHasNothingToReport) {
  addSimCamera("198.51.100.10", 20);
  RecordingProgress progress;
  // The empty adapter is keyed first, yet it still gets a result with zero bytes and time.
  AdapterDevices selection{{"0xa", {}}, {"0xb", cameras({"198.51.100.10"})}};
  const auto results = runStreamingTest(selection, 1, progress);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  const TestResult& empty = results->at("0xa");
  EXPECT_EQ(empty.errorCode, 0u);
  EXPECT_EQ(empty.bytes, 0u);
  EXPECT_EQ(empty.milliseconds, 0u);
  EXPECT_EQ(results->at("0xb").errorCode, 0u);
  EXPECT_GT(results->at("0xb").bytes, 0u);
  // Nothing was reported for the empty adapter's range.
  for (const auto& [value, text] : progress.reports()) EXPECT_GT(value, 100) << text;
}

TEST(IpsetupLibraryText, CodeInLowerCaseHexAndTheLibraryText) {
  // rfind at 0 checks a prefix: the code is written as eight lower-case hex digits, and the text
  // after it is left open.
  EXPECT_EQ(libraryErrorText(0x80322032).rfind("WEK Error (0x80322032): ", 0), 0u);
  EXPECT_EQ(libraryErrorText(0xA0000005), "WEK Error (0xa0000005): Time-out.");
}

}  // namespace
}  // namespace wek::ipsetup
