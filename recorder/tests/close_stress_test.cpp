// Recorder handles used from several threads while one thread deletes them (or resets the
// library): every call either works on a live recorder or is refused, never touches a freed one.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

using StressTest = ExportTest;

constexpr int kCycles = 20;
constexpr int kUsers = 3;
constexpr int kCallBound = 200000;  // a user stops after this many calls even if never refused

// What a call on a live recorder may answer while other threads start, stop and read it.
bool expected(std::uint32_t r) {
  switch (r) {
    case 0:
    case WEK_CAPTURE_ERR_NOT_AVAILABLE:
    case WEK_CAPTURE_ERR_RUNNING:      // cleanup, image address during a run
    case WEK_CAPTURE_ERR_NO_IMAGE:     // nothing recorded yet, or a record being refilled
    case WEK_CAPTURE_ERR_RANGE:        // an index beyond what is recorded so far
    case WEK_CAPTURE_ERR_DECLINED:     // a start withdrawn by another thread's stop
      return true;
    default:
      return refused(r);
  }
}

struct Shared {
  std::atomic<int> started{0};
  std::atomic<bool> starting{true};  // users may start the recording
  std::atomic<int> quiet{0};         // users that no longer start it
  std::atomic<int> bad{0};
};

// One user: calls the exports on the handle until it is refused.
void use(void* rec, HANDLE cam, Shared& shared) {
  bool counted = false, quiet = false;
  CompressionParams p{0.5, 2.0, 0.0, 0.5, 0.0};
  std::vector<std::uint16_t> image(64 * 16);
  std::vector<std::uint8_t> bytes(64 * 16);
  for (int i = 0; i < kCallBound; ++i) {
    const bool may_start = shared.starting.load();
    if (!may_start && !quiet) {
      quiet = true;
      shared.quiet.fetch_add(1);
    }
    std::uint32_t results[11];
    bool running = false;
    std::uint32_t processed = 0, mode = 0, number = 0;
    std::uint16_t* address = nullptr;
    results[0] = WEK_CaptureGetStatus(rec, cam, &running, nullptr, nullptr, &processed, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    results[1] =
        WEK_CaptureGetSettings(rec, cam, &mode, nullptr, nullptr, nullptr, nullptr, nullptr);
    results[2] = WEK_CaptureCleanup(rec, nullptr);
    results[3] = may_start ? WEK_CaptureStartRecord(rec, cam) : WEK_CAPTURE_ERR_HANDLE;
    results[4] = WEK_CaptureCopyImage(rec, cam, 0xFFFFFFFF, 1, 1, 64, 16, image.data(), &number,
                                      nullptr, nullptr);
    results[5] = WEK_CaptureSetCompressionParams(rec, cam, &p);
    results[6] = WEK_CaptureCopyAverageImage(rec, cam, 0, 1, 1, 1, 64, 16, image.data());
    results[7] = WEK_CaptureCopyImageCompressed(rec, cam, 1, 1, 1, 64, 16, bytes.data(), nullptr,
                                                nullptr, nullptr);
    results[8] = WEK_CaptureGetImageAddress(rec, cam, 0, &address, nullptr, nullptr, nullptr);
    results[9] = WEK_CaptureCopyImage(rec, cam, 2, 3, 2, 10, 4, image.data(), &number, nullptr,
                                      nullptr);
    results[10] = WEK_CaptureStopRecord(rec, nullptr);
    bool all_refused = true;
    for (std::uint32_t r : results) {
      if (!refused(r)) all_refused = false;
      if (!expected(r)) shared.bad.fetch_add(1);
    }
    if (!counted) {
      shared.started.fetch_add(1);
      counted = true;
    }
    if (all_refused) return;
  }
}

// Users start, read and stop recordings while the camera makes images; then they stop
// starting (a running recorder is not deleted), and the handle is deleted or the library reset
// while they go on calling. `make` creates and initialises a recorder over both cameras.
void deleteAndResetWhileOthersCall(HANDLE a, HANDLE b, const std::function<void*()>& make) {
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(a, 1), 0u);
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(b, 1), 0u);
  std::uint32_t s = 0, ns = 0;
  ASSERT_EQ(WEK_GetCOCRuntime(a, &s, &ns), 0u);
  const std::uint64_t period = std::uint64_t{s} * 1000000000ull + ns;
  Shared shared;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* rec = make();
    ASSERT_NE(rec, nullptr);
    shared.started.store(0);
    shared.quiet.store(0);
    shared.starting.store(true);
    std::vector<wek::testsupport::BoundedThread> users;
    for (int u = 0; u < kUsers; ++u)
      users.emplace_back("user " + std::to_string(u) + " to end its calls",
                         [&, u] { use(rec, u % 2 ? a : b, shared); });
    // The users run on the recorder's handle: the test cannot leave them behind.
    wait_or_end([&] { return shared.started.load() >= kUsers; }, "every user's first calls",
                [&] { return std::to_string(shared.started.load()) + " users started"; });
    for (int i = 0; i < 8; ++i) WEK_Sim_AdvanceClock(period);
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
    EXPECT_EQ(WEK_CaptureDelete(rec), WEK_CAPTURE_ERR_NO_RECORDER);
  }
  EXPECT_EQ(shared.bad.load(), 0);
}

TEST_F(StressTest, DeleteAndResetWhileOthersCall) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  deleteAndResetWhileOthersCall(a, b, [&]() -> void* {
    void* rec = create({a, b});
    std::uint32_t required[2] = {4, 4};
    if (rec == nullptr ||
        WEK_CaptureInit(rec, required, 2, WEK_CAPTURE_MEMORY_RINGBUF, 0, nullptr, nullptr) != 0)
      return nullptr;
    return rec;
  });
}

// The same with file recorders: the acquisition threads write the files and the users read
// them back, clean them up and start again, while the handle goes away.
TEST_F(StressTest, FileRecordersDeletedWhileOthersCall) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  wek::testsupport::TempDir root;
  const std::string drive = root.path().string();
  const std::string path = (root.path() / "take.tif").string();
  int round = 0;
  deleteAndResetWhileOthersCall(a, b, [&]() -> void* {
    void* rec = create({a, b}, WEK_CAPTURE_MODE_FILE, nullptr, drive.c_str());
    std::uint32_t required[2] = {4, 4};
    const std::uint16_t type = round++ % 2 ? WEK_CAPTURE_FILE_WEKRAW : WEK_CAPTURE_FILE_TIF;
    if (rec == nullptr) return nullptr;
    // The files of the cycle before are there: the init says so and deletes them.
    const std::uint32_t r = WEK_CaptureInit(rec, required, 2, type, 0, path.c_str(), nullptr);
    return r == 0 || r == WEK_CAPTURE_WARN_FILE_EXISTS ? rec : nullptr;
  });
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
  wek::testsupport::BoundedThread reader("the reader of the kept recorder to end", [&] {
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
