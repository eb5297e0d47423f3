// A run that ended by itself: the producer gave an image without its base pointer, or ended
// the wait for the next image with an abort the driver did not ask for. The next start,
// from Get_Image_Queued or Set_Image_Buffer, ends that run as a stop does and streams again,
// also while other calls are inside: the calls waiting then get the next images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "producer_fixture.h"
#include "wek/testsupport/thread_state.h"

using namespace gcbridge;
using namespace gcbridge::testing;
using wek::testsupport::waits_on_a_lock;

namespace {

constexpr const char* kStart = "DSStartAcquisition";

// How the producer ends a run without the driver asking.
struct Ending {
  const char* name;
  const char* fault;  // the producer's fault, set for one call
  bool hitsAnImage;   // else it hits the wait for the next image
};
constexpr Ending kEndings[] = {
    {"an image without its base pointer", "no_base", true},
    {"an abort of the wait for an image", "event_abort", false},
};

class GcbridgeEndedRun : public GcbridgeProducer {
 protected:
  void TearDown() override {
    if (sim.SetGate) sim.SetGate(kSerial, kStart, WEKSIM_GATE_OPEN);  // a failed test holds no call
    GcbridgeProducer::TearDown();
  }
  // Ends the running stream by itself while a buffer of the test's own waits in it: that
  // buffer ends cancelled, and the stream no longer streams.
  void endRunByItself(HANDLE h, DataStream& stream, const Ending& ending) {
    ASSERT_EQ(sim.SetFault(kSerial, ending.fault, 1), WEKSIM_OK);
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    Event e;
    std::uint32_t status = 1;
    ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()),
                                    &status),
              kOk);
    if (ending.hitsAnImage) {
      ASSERT_EQ(sim.Step(kSerial, 1), 1);
    }
    ASSERT_TRUE(e.wait()) << "the buffer of the run that ended";
    EXPECT_EQ(status, kStatusCancelled) << "0x" << std::hex << status;
    EXPECT_FALSE(stream.isStreaming()) << "the run ended";
  }
  ::testing::AssertionResult startHeld(std::uint64_t before) {
    return wek::testsupport::eventually([&] { return counter("DSStartAcquisition_held") > before; },
                                        "the next call's stream start to be held in the producer");
  }
};

// One Set_Image_Buffer on another thread, and the buffer it queues.
struct BufferCall {
  explicit BufferCall(HANDLE h)
      : image(kWidth * kHeight * 2, 0xEE), thread("Set_Image_Buffer to return", [this, h] {
          result = entry::setImageBuffer(h, event.handle, 0, 0, 0, 0, image.data(),
                                         static_cast<std::uint32_t>(image.size()), &status);
          done = true;
        }) {}
  std::vector<std::uint8_t> image;
  Event event;
  std::uint32_t status = 1;
  std::atomic<std::uint32_t> result{0xFFFFFFFF};
  std::atomic<bool> done{false};
  BoundedThread thread;
};

// After the run ended by itself, the next call W starts the stream and is held in the
// producer's start; a Get_Image_Queued V begins while W is inside and waits for that start.
// Once the start goes on, both buffers are queued and the producer's next two images (the
// new run's first and second frame) go to them; a Set_Image_Buffer W behind V may instead
// end with the stop of V, the last Get_Image_Queued out.
TEST_F(GcbridgeEndedRun, TheNextStartEndsItAndTheCallsInsideGetTheNextImages) {
  enum class First { GetImageQueued, SetImageBuffer };
  for (const Ending& ending : kEndings)
    for (const First first : {First::GetImageQueued, First::SetImageBuffer}) {
      SCOPED_TRACE(std::string(ending.name) + ", then " +
                   (first == First::GetImageQueued ? "Get_Image_Queued" : "Set_Image_Buffer"));
      HANDLE h = open();
      ASSERT_NE(h, nullptr);
      auto stream = startRecording(h);
      ASSERT_NO_FATAL_FAILURE(endRunByItself(h, *stream, ending));
      sim.SetGate(kSerial, kStart, WEKSIM_GATE_CLOSED);
      const std::uint64_t held = counter("DSStartAcquisition_held");
      std::optional<ImageCall> wImage;
      std::optional<BufferCall> wBuffer;
      if (first == First::GetImageQueued) wImage.emplace(h, 2000);
      else wBuffer.emplace(h);
      const auto wDone = [&] { return wImage ? wImage->done.load() : wBuffer->done.load(); };
      ASSERT_TRUE(startHeld(held)) << "W returned: " << wDone();
      // The run that ended is over, as a stop ends it, before the new one begins.
      EXPECT_EQ(stream->announcedQueued(), 0u) << "no announced buffer counted as handed over";
      ImageCall v(h, 1500);
      ASSERT_TRUE(wek::testsupport::eventually([&] { return v.done || (v.tid != 0 && waits_on_a_lock(v.tid)); },
                                               "V to wait for W's start"));
      ASSERT_FALSE(v.done) << "0x" << std::hex << v.result;
      sim.SetGate(kSerial, kStart, WEKSIM_GATE_OPEN);
      std::uint32_t pending = 0;
      ASSERT_TRUE(wek::testsupport::eventually(
          [&] {
            return v.done || (wImage && wImage->done) || (entry::getPendingBuffer(h, &pending) == kOk && pending == 2);
          },
          "both buffers to be queued"));
      EXPECT_EQ(sim.Step(kSerial, 2), 2) << "a producer buffer for each of them";
      v.thread.join();
      EXPECT_EQ(v.result, kOk) << "0x" << std::hex << v.result;
      EXPECT_TRUE(v.holdsOneImage());
      std::set<unsigned> frames = {pixel16(v.image, 0)};
      if (wImage) {
        wImage->thread.join();
        EXPECT_EQ(wImage->result, kOk) << "0x" << std::hex << wImage->result;
        EXPECT_TRUE(wImage->holdsOneImage());
        frames.insert(pixel16(wImage->image, 0));
      } else {
        wBuffer->thread.join();
        EXPECT_EQ(wBuffer->result, kOk) << "0x" << std::hex << wBuffer->result;
        ASSERT_TRUE(wBuffer->event.wait());
        if (wBuffer->status == kStatusCancelled) {
          // V's buffer was queued first: V, the last Get_Image_Queued out, may stop the stream
          // before the second image reaches W's buffer behind it.
          EXPECT_EQ(pixel16(v.image, 0), 1) << "only a buffer behind V's ends with V's stop";
          frames.insert(2);
        } else {
          EXPECT_EQ(wBuffer->status, kStatusDelivered) << "0x" << std::hex << wBuffer->status;
          EXPECT_TRUE(holdsProducerPattern(wBuffer->image));
          frames.insert(pixel16(wBuffer->image, 0));
        }
      }
      EXPECT_EQ(frames, (std::set<unsigned>{1, 2})) << "the new run's first two frames";
      entry::closeCam(&h);
      EXPECT_EQ(counter("opens"), counter("closes"));
    }
}

// Two callers loop Get_Image_Queued (300 ms) as a double-buffering caller does, while the
// camera sends an image every 20 ms; now and then the producer ends the run by itself. Of
// each caller's calls only the one whose buffer waited in the run that ended ends without
// an image (cancelled); its next call gets one, so no call waits out its time-out.
TEST_F(GcbridgeEndedRun, LoopingCallersGetImagesAgainWithinOneTimeOut) {
  constexpr std::uint32_t kTimeoutMs = 300;
  constexpr int kRounds = 6;  // each ending three times
  constexpr std::uint32_t kWrongImage = 0xBADBAD;
  sim.SetManualMode(kSerial, 0);
  const double rate = 50.0;
  const std::uint32_t enable = 1;
  sim.WriteRegister(kSerial, 0x0150, &rate, 8);  // AcquisitionFrameRate
  sim.WriteRegister(kSerial, 0x0158, &enable, 4);  // AcquisitionFrameRateEnable
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  startRecording(h);

  // Every call's result in the order the calls of both callers returned.
  struct Call {
    int caller;
    std::uint32_t result;  // kOk only for an image with the producer's pattern
  };
  std::mutex lock;
  std::vector<Call> calls;
  const auto since = [&](std::size_t mark) {
    std::lock_guard<std::mutex> guard(lock);
    return std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end());
  };
  std::atomic<bool> stop{false};
  const auto loop = [&](int caller) {
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    while (!stop) {
      std::fill(image.begin(), image.end(), 0xEE);
      std::uint32_t r =
          entry::getImageQueued(h, kTimeoutMs, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()));
      if (r == kOk && !holdsProducerPattern(image)) r = kWrongImage;
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back({caller, r});
    }
  };
  const auto images = [](const std::vector<Call>& list, int caller) {
    return std::count_if(list.begin(), list.end(), [&](const Call& c) { return c.caller == caller && c.result == kOk; });
  };
  const auto text = [](const std::vector<Call>& list) {
    std::string t;
    for (const Call& c : list) {
      char one[24];
      std::snprintf(one, sizeof one, " %c:%x", c.caller ? 'B' : 'A', c.result);
      t += one;
    }
    return t;
  };
  // The second caller begins once the first one gets images, half a call apart or so.
  BoundedThread a("the first looping caller to stop", [&] { loop(0); });
  ASSERT_TRUE(wek::testsupport::eventually([&] { return images(since(0), 0) >= 3; }, "the first caller's first images"));
  BoundedThread b("the second looping caller to stop", [&] { loop(1); });

  std::size_t mark = since(0).size();
  for (int round = 0; round < kRounds; ++round) {
    const Ending& ending = kEndings[round % 2];
    SCOPED_TRACE(std::to_string(round) + ": " + ending.name);
    ASSERT_TRUE(wek::testsupport::eventually(
        [&] {
          const auto list = since(mark);
          return images(list, 0) >= 3 && images(list, 1) >= 3;
        },
        "both callers to get images before the fault"));
    ASSERT_EQ(sim.SetFault(kSerial, ending.fault, 1), WEKSIM_OK);
    // Done when the fault has ended a buffer and each caller got two images after that.
    std::vector<Call> seen;
    const auto recovered = [&] {
      seen = since(mark);
      const auto fault = std::find_if(seen.begin(), seen.end(), [](const Call& c) { return c.result != kOk; });
      if (fault == seen.end()) return false;
      const std::vector<Call> after(fault, seen.end());
      return images(after, 0) >= 2 && images(after, 1) >= 2;
    };
    const bool done = wek::testsupport::eventually(recovered, "both callers to get images after the fault",
                                                   [&] { return text(seen); },
                                                   std::chrono::milliseconds(20 * kTimeoutMs));
    EXPECT_TRUE(done);
    // Each call without an image was cancelled with the run, and the caller's next call got
    // one.
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].result == kOk) continue;
      EXPECT_EQ(seen[i].result, kStatusCancelled) << "call " << i << " of the round:" << text(seen);
      const auto next = std::find_if(seen.begin() + static_cast<std::ptrdiff_t>(i) + 1, seen.end(),
                                     [&](const Call& c) { return c.caller == seen[i].caller; });
      if (next != seen.end()) {
        EXPECT_EQ(next->result, kOk) << "the call after call " << i << ":" << text(seen);
      }
    }
    mark += seen.size();
    if (!done || HasFailure()) break;
  }
  stop = true;
  a.join();
  b.join();
  entry::closeCam(&h);
  EXPECT_EQ(counter("opens"), counter("closes"));
}

}  // namespace
