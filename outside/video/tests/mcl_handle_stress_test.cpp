// Handles of the video library used from several threads while one thread frees them and
// makes new ones: every call either works on a live object or is refused, never touches a
// freed one (run under AddressSanitizer and ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mcl/mcl.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace {

struct Pair {
  MclVideo* video;
  MclImage* image;
};

TEST(MclHandles, CallsRaceAgainstFreeAndStayOnLiveObjects) {
  wek::testsupport::TempDir dir;
  constexpr int kRounds = 200;
  constexpr int kWorkers = 3;
  std::atomic<MclVideo*> video{nullptr};
  std::atomic<MclImage*> image{nullptr};
  std::atomic<bool> done{false};

  auto work = [&](int id) {
    const std::string file = (dir.path() / ("w" + std::to_string(id) + ".avi")).string();
    std::vector<std::uint8_t> rgb(8 * 8 * 3, static_cast<std::uint8_t>(id * 40));
    while (!done.load()) {
      MclVideo* v = video.load();
      MclImage* i = image.load();
      // Any result is right here; what matters is that no call reaches a freed object.
      MclVideoSetFileName(v, file.c_str());
      MclVideoSetFormat(v, 8, 8, 24);
      MclVideoSetFrameRate(v, 10.0 + id);
      MclImgSetPixels(i, 8, 8, 24, rgb.data(), 0);
      MclImgResample(i, 8, 8);
      MclWriteImage(v, i);
      int w = 0, h = 0, bits = 0;
      MclVideoGetFormat(v, &w, &h, &bits);
      (void)MclVideoGetCodec(v);
      (void)MclVideoGetFrameRate(v);
      (void)MclGetErrorStr();
    }
  };

  std::vector<wek::testsupport::BoundedThread> workers;
  for (int id = 0; id < kWorkers; ++id)
    workers.emplace_back("a worker calling on the video handles", [&work, id] { work(id); });
  Pair last{nullptr, nullptr};
  for (int round = 0; round < kRounds; ++round) {
    const Pair next{MclCreate(), MclImgCreate()};
    ASSERT_NE(next.video, nullptr);
    ASSERT_NE(next.image, nullptr);
    video.store(next.video);
    image.store(next.image);
    if (last.video != nullptr) {
      EXPECT_EQ(MclWriteClose(last.video), MCL_OK) << MclGetErrorStr();
      EXPECT_EQ(MclFree(last.video), MCL_OK);
      EXPECT_EQ(MclImgFree(last.image), MCL_OK);
      // Freed once: the handle is unknown from now on.
      EXPECT_EQ(MclFree(last.video), MCL_E_ARGUMENT);
      EXPECT_EQ(MclImgFree(last.image), MCL_E_ARGUMENT);
    }
    last = next;
    std::this_thread::yield();
  }
  done.store(true);
  for (auto& t : workers) t.join();
  EXPECT_EQ(MclFree(last.video), MCL_OK);
  EXPECT_EQ(MclImgFree(last.image), MCL_OK);
  EXPECT_EQ(MclFree(last.video), MCL_E_ARGUMENT);
}

}  // namespace
