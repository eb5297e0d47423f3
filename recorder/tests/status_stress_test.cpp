// Status queries from several monitoring threads while another thread initialises, starts,
// reads, stops and cleans up the same recorder and the camera makes images, and while the
// handle is deleted: every answer is a value of the recording or a refusal, never a read of a
// freed recorder (also run under ThreadSanitizer).
#include <atomic>
#include <string>
#include <vector>

#include "capture_fixture.h"

namespace capture_test {
namespace {

using StatusStressTest = ExportTest;

constexpr int kCycles = 6;
constexpr int kMonitors = 3;
constexpr int kDriverRounds = 40;
constexpr std::uint32_t kRequired = 8;
constexpr int kQueryBound = 2000000;  // a monitor ends after this many queries even if never refused

struct Shared {
  std::atomic<int> started{0};
  std::atomic<long> answered{0};
  std::atomic<int> bad{0};
  std::atomic<bool> driving{true};
  std::string first_bad;  // written once, by the thread that counted the first bad answer
};

void note_bad(Shared& shared, const std::string& what) {
  if (shared.bad.fetch_add(1) == 0) shared.first_bad = what;
}

// Asks for the status until the handle is refused.
void monitor(void* rec, HANDLE cam, Shared& shared) {
  shared.started.fetch_add(1);
  for (int i = 0; i < kQueryBound; ++i) {
    bool running = false, ae = false, full = false, overflow = false;
    std::uint32_t error = 0, processed = 0, required = 0, start_ms = 0, stop_ms = 0;
    const std::uint32_t r = WEK_CaptureGetStatus(rec, cam, &running, &ae, &error, &processed,
                                                 &required, &full, &overflow, &start_ms, &stop_ms);
    if (refused(r)) return;
    if (r == WEK_CAPTURE_ERR_NOT_INIT) continue;  // a new init frees the recorder first
    if (r != 0) {
      note_bad(shared, "status answered " + std::to_string(r));
      continue;
    }
    shared.answered.fetch_add(1);
    if (required != kRequired)
      note_bad(shared, "required count " + std::to_string(required));
  }
}

// Initialises, starts, reads, stops and cleans up, in turn, as an application would.
void drive(void* rec, HANDLE cam, Shared& shared) {
  std::vector<std::uint16_t> image(64 * 16);
  std::uint32_t required[1] = {kRequired};
  for (int round = 0; round < kDriverRounds && shared.driving.load(); ++round) {
    const std::uint16_t type = round % 3 == 0   ? WEK_CAPTURE_MEMORY_FIFO
                               : round % 3 == 1 ? WEK_CAPTURE_MEMORY_RINGBUF
                                                : WEK_CAPTURE_MEMORY_SEQUENCE;
    const std::uint32_t init = WEK_CaptureInit(rec, required, 1, type, 0, nullptr, nullptr);
    if (init != 0) note_bad(shared, "init answered " + std::to_string(init));
    const std::uint32_t start = WEK_CaptureStartRecord(rec, cam);
    if (start != 0) note_bad(shared, "start answered " + std::to_string(start));
    std::uint32_t number = 0;
    WEK_CaptureCopyImage(rec, cam, 0xFFFFFFFF, 1, 1, 64, 16, image.data(), &number, nullptr,
                         nullptr);
    WEK_CaptureCopyAverageImage(rec, cam, 0, 1, 1, 1, 64, 16, image.data());
    const std::uint32_t stop = WEK_CaptureStopRecord(rec, cam);
    if (stop != 0) note_bad(shared, "stop answered " + std::to_string(stop));
    const std::uint32_t cleanup = WEK_CaptureCleanup(rec, cam);
    if (cleanup != 0) note_bad(shared, "cleanup answered " + std::to_string(cleanup));
  }
}

TEST_F(StatusStressTest, QueriesRaceStartsStopsCopiesAndDelete) {
  HANDLE cam = add("gige_mono12");
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 1), 0u);
  const std::uint64_t p = period(cam);
  Shared shared;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    void* rec = create({cam});
    ASSERT_NE(rec, nullptr);
    std::uint32_t required[1] = {kRequired};
    ASSERT_EQ(WEK_CaptureInit(rec, required, 1, WEK_CAPTURE_MEMORY_RINGBUF, 0, nullptr, nullptr),
              0u);
    shared.started.store(0);
    shared.driving.store(true);
    std::vector<wek::testsupport::BoundedThread> monitors;
    for (int m = 0; m < kMonitors; ++m)
      monitors.emplace_back("monitor " + std::to_string(m) + " to see the handle refused",
                            [&] { monitor(rec, cam, shared); });
    wek::testsupport::BoundedThread driver("the driving thread's rounds to end",
                                           [&] { drive(rec, cam, shared); });
    wait_or_end([&] { return shared.started.load() >= kMonitors; }, "every monitor's first query",
                [&] { return std::to_string(shared.started.load()) + " monitors started"; });
    // Images for whichever run is on; the driver's rounds end by themselves.
    wait_or_end(
        [&] {
          WEK_Sim_AdvanceClock(p);
          return driver.try_join(std::chrono::milliseconds(1));
        },
        "the driving thread's rounds to end", [] { return std::string("still driving"); });
    // The recorder is stopped; it goes away while the monitors still ask.
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    for (auto& t : monitors) t.join();
  }
  EXPECT_GT(shared.answered.load(), 0);
  EXPECT_EQ(shared.bad.load(), 0) << "first: " << shared.first_bad;
}

}  // namespace
}  // namespace capture_test
