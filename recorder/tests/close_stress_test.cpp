// Recorder handles used from several threads while one thread deletes them (or resets the
// library): every call either works on a live recorder or is refused, never touches a freed one.
#include <atomic>
#include <thread>
#include <vector>

#include "capture_fixture.h"

namespace capture_test {
namespace {

using StressTest = ExportTest;

constexpr int kCycles = 20;
constexpr int kUsers = 3;
constexpr int kCallBound = 200000;  // a user stops after this many calls even if never refused

bool refused(std::uint32_t r) {
  return r == WEK_CAPTURE_ERR_HANDLE || r == WEK_CAPTURE_ERR_NO_RECORDER;
}

// One user: calls the exports on the handle until it is refused.
void use(void* rec, HANDLE cam, std::atomic<int>& started, std::atomic<int>& bad) {
  bool counted = false;
  CompressionParams p{0.5, 2.0, 0.0, 0.5, 0.0};
  for (int i = 0; i < kCallBound; ++i) {
    std::uint32_t results[6];
    bool running = false;
    std::uint32_t processed = 0, mode = 0;
    results[0] = WEK_CaptureGetStatus(rec, cam, &running, nullptr, nullptr, &processed, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    results[1] =
        WEK_CaptureGetSettings(rec, cam, &mode, nullptr, nullptr, nullptr, nullptr, nullptr);
    results[2] = WEK_CaptureCleanup(rec, nullptr);
    results[3] = WEK_CaptureStartRecord(rec, cam);
    results[4] = WEK_CaptureStopRecord(rec, nullptr);
    results[5] = WEK_CaptureSetCompressionParams(rec, cam, &p);
    bool all_refused = true;
    for (std::uint32_t r : results) {
      if (!refused(r)) all_refused = false;
      if (r != 0 && r != WEK_CAPTURE_ERR_NOT_AVAILABLE && !refused(r)) bad.fetch_add(1);
    }
    if (!counted) {
      started.fetch_add(1);
      counted = true;
    }
    if (all_refused) return;
  }
}

TEST_F(StressTest, DeleteAndResetWhileOthersCall) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  std::atomic<int> bad{0};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* rec = create({a, b});
    ASSERT_NE(rec, nullptr);
    std::uint32_t required[2] = {4, 4};
    ASSERT_EQ(WEK_CaptureInit(rec, required, 2, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr),
              0u);
    std::atomic<int> started{0};
    std::vector<std::thread> users;
    for (int u = 0; u < kUsers; ++u)
      users.emplace_back(use, rec, u % 2 ? a : b, std::ref(started), std::ref(bad));
    while (started.load() < kUsers) std::this_thread::yield();
    if (cycle % 2 == 0) {
      EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    } else {
      EXPECT_EQ(WEK_CaptureResetLib(true), 0u);
    }
    for (auto& t : users) t.join();
    EXPECT_EQ(WEK_CaptureDelete(rec), WEK_CAPTURE_ERR_NO_RECORDER);
  }
  EXPECT_EQ(bad.load(), 0);
}

// Two recorders: deleting one never disturbs calls on the other.
TEST_F(StressTest, DeletingOneRecorderLeavesTheOther) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  void* keep = create({a});
  ASSERT_NE(keep, nullptr);
  std::uint32_t required[1] = {4};
  ASSERT_EQ(WEK_CaptureInit(keep, required, 1, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr),
            0u);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::uint32_t mode = 0;
      if (WEK_CaptureGetSettings(keep, a, &mode, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        failures.fetch_add(1);
    }
  });
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* rec = create({b});
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(WEK_CaptureDelete(keep), 0u);
}

}  // namespace
}  // namespace capture_test
