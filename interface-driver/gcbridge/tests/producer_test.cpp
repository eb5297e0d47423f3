// The driver over the simulated GenTL producer: producer binding, device lists, opening with
// the camera's own description, and images from the data stream into queued buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "attach.h"
#include "gentl_module.h"
#include "producer_fixture.h"
#include "wek/platform/paths.h"

using namespace gcbridge;
using namespace gcbridge::testing;
namespace fs = std::filesystem;

namespace {

// Drives the driver's entry functions against the fixture's simulated producer `sim`, which emits
// frames on `sim.Step` and misbehaves on `sim.SetFault`. Most cases open a handle with the
// fixture's `open()`, start streaming with `startRecording`, and hand the driver caller buffers.
// Each buffer comes with an `Event` and a status word that the driver writes when the buffer ends.
// The checks read those status words, the pixel pattern through `pixel16`, and the producer's
// counters. State shared across a case includes the settings file (`setIni`/`getIni`), the
// per-camera "opens"/"closes" counters and the genicam data folder. The two search groups at the
// end build their own environment and use no fixture.
TEST_F(GcbridgeProducer, ImagesArriveInOrderWithTheProducersPattern) {
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  auto stream = startRecording(h);
  constexpr int kImages = 3;
  // Two bytes per pixel, filled with 0xEE so any byte the driver leaves untouched can be told
  // apart from image data.
  std::vector<std::vector<std::uint8_t>> buffers(kImages, std::vector<std::uint8_t>(kWidth * kHeight * 2, 0xEE));
  // One event per buffer; the driver signals it when that buffer ends, whatever the outcome.
  std::vector<Event> events(kImages);
  std::vector<std::uint32_t> status(kImages, 1);
  for (int i = 0; i < kImages; ++i)
    ASSERT_EQ(entry::setImageBuffer(h, events[i].handle, 0, 0, 0, 0, buffers[i].data(),
                                    static_cast<std::uint32_t>(buffers[i].size()), &status[i]),
              kOk);
  // No frame has been stepped yet, so even the last of the three buffers is still waiting in the
  // queue.
  EXPECT_EQ(status[2], kStatusPending);
  std::uint32_t pending = 0;
  entry::getPendingBuffer(h, &pending);
  EXPECT_EQ(pending, 3u);
  // `Step` makes the producer send that many frames and returns how many it sent, so a short count
  // fails here before any wait.
  ASSERT_EQ(sim.Step(kSerial, kImages), kImages);
  for (int n = 0; n < kImages; ++n) {
    ASSERT_TRUE(events[n].wait()) << n;
    EXPECT_EQ(status[n], kStatusDelivered);
    for (std::uint32_t y = 0; y < kHeight; y += 7)
      for (std::uint32_t x = 0; x < kWidth; x += 13)
        ASSERT_EQ(pixel16(buffers[n], y * kWidth + x), (x + y + n + 1) & 0xFFF) << n << " " << x << "," << y;
  }
  EXPECT_EQ(stream->imageCounter(), 3u);
  EXPECT_EQ(entry::cancelImages(h), kOk);
  entry::closeCam(&h);
  // Balanced producer counters show that `closeCam` closed the device it opened.
  EXPECT_EQ(counter("opens"), counter("closes"));
}

TEST_F(GcbridgeProducer, GetImageQueuedTakesOneImageOrWaitsItsTimeOutWhenNotArmed) {
  // With manual mode off no `Step` is needed; frames arrive on their own, so the frame number at
  // the call is unknown.
  sim.SetManualMode(kSerial, 0);  // the camera sends images at its own rate
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  wek::driver::IMAGE_SIZE_PARAM p{};
  // The first two 32-bit words of the parameter block are set to width and height by raw copy,
  // leaving the rest zero.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&p), &kWidth, 4);
  std::memcpy(reinterpret_cast<std::uint8_t*>(&p) + 4, &kHeight, 4);
  ASSERT_EQ(entry::setImageParameters(h, &p, sizeof p), kOk);
  auto stream = device(h)->activeStream();
  struct Case {
    const char* name;
    bool armed;
    std::uint32_t timeoutMs, result;
  } cases[] = {{"armed", true, 10000, kOk}, {"not armed", false, 50, kErrImageTimeout}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.armed) stream->armCamera();
    else stream->disarmCamera();
    std::vector<std::uint8_t> buffer(kWidth * kHeight * 2, 0xEE);
    EXPECT_EQ(entry::getImageQueued(h, c.timeoutMs, 0, 0, 0, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size())),
              c.result);
    if (c.armed) {
      // The producer's pattern: each pixel x + y above the first one.
      const unsigned first = pixel16(buffer, 0);
      for (std::uint32_t y = 0; y < kHeight; y += 7)
        for (std::uint32_t x = 0; x < kWidth; x += 13)
          ASSERT_EQ(pixel16(buffer, y * kWidth + x), (first + x + y) & 0xFFF) << x << "," << y;
    } else {
      // On a time-out the 0xEE fill is still in place.
      EXPECT_EQ(buffer[0], 0xEE) << "nothing was written";
    }
    // In both cases `getImageQueued` leaves no streaming and no queued buffer behind.
    EXPECT_EQ(stream->recordingState(), 0) << "the state from before";
    EXPECT_FALSE(stream->isStreaming());
    // Starts at 9 so a written 0 is seen as a write, not as the initial value.
    std::uint32_t pending = 9;
    EXPECT_EQ(entry::getPendingBuffer(h, &pending), kOk);
    EXPECT_EQ(pending, 0u);
  }
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, BitAlignmentShiftsOrCopies) {
  struct Case {
    const char* format;
    std::uint16_t alignment;
    // Alignment 0 moves a 12-bit value into the upper bits (shift 4); alignment 1 copies it as it
    // comes.
    unsigned shift;      // of the producer's value in the caller's pixel
    bool bytePixels;
  } cases[] = {{"Mono12", 0, 4, false}, {"Mono12", 1, 0, false}, {"Mono12msb", 0, 4, false},
               {"Mono8", 0, 0, true},   {"Mono16", 0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.alignment));
    // The pixel format is written to the settings before opening, so the device opens with it.
    setIni(kSectionFeature, kKeyPixelFormat, c.format);
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    auto stream = startRecording(h);
    stream->setBitAlignment(c.alignment);
    // 64 spare bytes behind the largest payload let the test see what the driver writes past the
    // image.
    std::vector<std::uint8_t> buffer(kWidth * kHeight * 2 + 64, 0xEE);
    Event e;
    std::uint32_t status = 1;
    ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &status),
              kOk);
    ASSERT_EQ(sim.Step(kSerial, 1), 1);
    ASSERT_TRUE(e.wait());
    EXPECT_EQ(status, kStatusDelivered);
    const std::size_t x = 5, y = 3;
    const unsigned bits = std::string(c.format) == "Mono8" ? 8 : std::string(c.format) == "Mono16" ? 16 : 12;
    // Frame 1 at x=5, y=3 gives 9. Mono12 with alignment 0 then expects 9 << 4 = 144, while Mono8
    // and Mono16 expect 9.
    const unsigned value = (x + y + 1) & ((1u << bits) - 1);
    const unsigned expected = (value << c.shift) & 0xFFFF;
    // Mono8 pixels are one byte each, so the index addresses the byte buffer directly.
    const unsigned got = c.bytePixels ? buffer[y * kWidth + x] : pixel16(buffer, y * kWidth + x);
    EXPECT_EQ(got, expected);
    const std::size_t payload = kWidth * kHeight * (c.bytePixels ? 1 : 2);
    // Both the first byte after the payload and the very last byte are 0, so the driver zero-fills
    // the caller's whole remaining buffer.
    EXPECT_EQ(buffer[payload], 0) << "zero-filled behind the image";
    EXPECT_EQ(buffer.back(), 0);
    entry::closeCam(&h);
  }
}

TEST_F(GcbridgeProducer, UnknownPixelFormatInTheSettingsBecomesMono12) {
  setIni(kSectionFeature, kKeyPixelFormat, "Bayer99");
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  // The settings are rewritten with the fallback format, and the camera's node map is set to it as
  // well.
  EXPECT_EQ(getIni(kSectionFeature, kKeyPixelFormat), "Mono12");
  EXPECT_EQ(getEnum(*device(h)->nodeMap(), "PixelFormat"), "Mono12");
  EXPECT_EQ(device(h)->getSerial(), kSerial);
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, BufferCountFollowsTheDmaBudget) {
  struct Case {
    std::uint64_t payload, minimum, budget;
    std::uint64_t count, budgetAfter;
  } cases[] = {{2097152, 4, 33554432, 16, 33554432}, {10000000, 4, 33554432, 4, 40000000},
               {1000, 4, 33554432, 512, 512000},    {33554432 / 6, 8, 33554432 / 6 * 6, 8, 33554432 / 6 * 8}};
  for (const auto& c : cases) {
    std::uint64_t budget = c.budget;
    EXPECT_EQ(numBuffersFor(c.payload, c.minimum, budget), c.count) << c.payload;
    EXPECT_EQ(budget, c.budgetAfter) << c.payload;
  }
  // Through the stream: a producer minimum and a budget text that is no number.
  sim.SetFault(kSerial, "announce_min", 8);
  // A budget text that is no number leaves the budget at 33554432, the value the expectation below
  // is built on.
  setIni(kSectionMemory, kKeyDmaLength, "lots");
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  auto stream = startRecording(h);
  const std::uint64_t payload = kWidth * kHeight * 2;
  EXPECT_EQ(stream->announcedCount(), std::min<std::uint64_t>(33554432 / payload, 512));
  // The budget actually used is written back to the settings as count × payload.
  EXPECT_EQ(getIni(kSectionMemory, kKeyDmaLength), std::to_string(stream->announcedCount() * payload));
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, CancelEndsTheWaitingAndQueuedBuffers) {
  HANDLE h = open();
  startRecording(h);
  std::vector<std::uint8_t> a(kWidth * kHeight * 2), b(a.size());
  Event ea, eb;
  std::uint32_t sa = 1, sb = 1;
  entry::setImageBuffer(h, ea.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &sa);
  entry::setImageBuffer(h, eb.handle, 0, 0, 0, 0, b.data(), static_cast<std::uint32_t>(b.size()), &sb);
  EXPECT_EQ(entry::cancelImages(h), kOk);
  // `wait(0)` does not block, so both events must already be signalled when `cancelImages`
  // returns.
  EXPECT_TRUE(ea.wait(0));
  EXPECT_TRUE(eb.wait(0));
  EXPECT_EQ(sa, kStatusCancelled);
  EXPECT_EQ(sb, kStatusCancelled);
  // Streaming starts again with the next buffer.
  Event ec;
  std::uint32_t sc = 1;
  // Buffer `a` is reused after the cancel; this call starts streaming again by itself.
  ASSERT_EQ(entry::setImageBuffer(h, ec.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &sc), kOk);
  ASSERT_EQ(sim.Step(kSerial, 1), 1);
  ASSERT_TRUE(ec.wait());
  EXPECT_EQ(sc, kStatusDelivered);
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, ProducerFaultsEndBuffersWithStatusAndEvent) {
  HANDLE h = open();
  auto stream = startRecording(h);
  std::vector<std::uint8_t> a(kWidth * kHeight * 2, 0xEE), b(a.size());
  // A failed event wait ends only that buffer, zeroed.
  sim.SetFault(kSerial, "event_error", 1);
  Event ea, eb;
  std::uint32_t sa = 1, sb = 1;
  entry::setImageBuffer(h, ea.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &sa);
  entry::setImageBuffer(h, eb.handle, 0, 0, 0, 0, b.data(), static_cast<std::uint32_t>(b.size()), &sb);
  ASSERT_TRUE(ea.wait());
  EXPECT_EQ(sa, kStatusFailed);
  // Byte 100 was 0xEE, so the failed buffer was zeroed, not left as it was.
  EXPECT_EQ(a[100], 0);
  ASSERT_EQ(sim.Step(kSerial, 1), 1);
  ASSERT_TRUE(eb.wait());
  EXPECT_EQ(sb, kStatusDelivered);
  // Only the failed wait counts as an error; buffer `b` came through normally afterwards.
  EXPECT_EQ(stream->errorCounter(), 1u);

  // No image base pointer ends the run by itself; its buffer ends cancelled. The next buffer
  // ends that run as a stop does and starts a new one: it gets the new run's first frame.
  // A stop after a run that ended by itself resets the stream the same way.
  for (const bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "Cancel_Images first" : "the next buffer first");
    // The next frame comes without an image base pointer, which ends the run from the producer's
    // side.
    sim.SetFault(kSerial, "no_base", 1);
    Event ec;
    std::uint32_t sc = 1;
    ASSERT_EQ(entry::setImageBuffer(h, ec.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &sc), kOk);
    ASSERT_EQ(sim.Step(kSerial, 1), 1);
    ASSERT_TRUE(ec.wait());
    EXPECT_EQ(sc, kStatusCancelled);
    EXPECT_FALSE(stream->isStreaming());
    if (stopFirst) {
      EXPECT_EQ(entry::cancelImages(h), kOk);
    }
    Event ed;
    std::uint32_t sd = 1;
    // Refilled so the pixel check below sees only what this delivery wrote.
    std::fill(a.begin(), a.end(), 0xEE);
    ASSERT_EQ(entry::setImageBuffer(h, ed.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &sd), kOk);
    // Had the stopped run been left in place, this buffer would end at once; pending shows a new
    // run was started instead.
    EXPECT_EQ(sd, kStatusPending) << "queued, not ended at once";
    ASSERT_EQ(sim.Step(kSerial, 1), 1);
    ASSERT_TRUE(ed.wait());
    EXPECT_EQ(sd, kStatusDelivered) << "0x" << std::hex << sd;
    // A new run restarts frame numbering, and pixel 0 of its first frame is 0 + 0 + 1.
    EXPECT_EQ(pixel16(a, 0), 1) << "the new run's first frame";
  }
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, RevokeRefusalKeepsTheBufferMemory) {
  HANDLE h = open();
  startRecording(h);
  // From here the producer refuses to revoke announced buffers.
  sim.SetFault(kSerial, "revoke_refuse", 2);
  // Sizing again revokes the old buffers; the refused one stays announced but its memory
  // stays valid, and the stream still works.
  auto stream = startRecording(h);
  std::vector<std::uint8_t> a(kWidth * kHeight * 2);
  Event e;
  std::uint32_t s = 1;
  ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &s), kOk);
  ASSERT_EQ(sim.Step(kSerial, 1), 1);
  ASSERT_TRUE(e.wait());
  EXPECT_EQ(s, kStatusDelivered);
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, SoftwareTimeStampStaysInsideTheCallersBuffer) {
  HANDLE h = open();
  auto stream = startRecording(h);
  // Mode 2 writes a software time stamp into the image pixels.
  stream->setTimestampMode(2);
  // A whole image first: the BCD block starts with image number 1.
  std::vector<std::uint8_t> full(kWidth * kHeight * 2);
  Event e1;
  std::uint32_t s1 = 1;
  ASSERT_EQ(entry::setImageBuffer(h, e1.handle, 0, 0, 0, 0, full.data(), static_cast<std::uint32_t>(full.size()), &s1), kOk);
  ASSERT_EQ(sim.Step(kSerial, 1), 1);
  ASSERT_TRUE(e1.wait());
  EXPECT_EQ(s1, kStatusDelivered);
  // The stamp's BCD block lies in the first pixels; pixel 3 holds the image number.
  EXPECT_EQ(pixel16(full, 0), 0);
  EXPECT_EQ(pixel16(full, 3), 0x01);
  EXPECT_EQ(pixel16(full, 4), 0x20) << "century";
  // A buffer far smaller than the image: the copy and both stamps end at its length.
  std::vector<std::uint8_t> small(4096, 0x5A);
  // The driver is told 1000 bytes while the vector holds 4096, so bytes from 1000 on must keep
  // their 0x5A fill.
  const std::uint32_t length = 1000;
  Event e2;
  std::uint32_t s2 = 1;
  ASSERT_EQ(entry::setImageBuffer(h, e2.handle, 0, 0, 0, 0, small.data(), length, &s2), kOk);
  ASSERT_EQ(sim.Step(kSerial, 1), 1);
  ASSERT_TRUE(e2.wait());
  EXPECT_EQ(s2, kStatusDelivered);
  // Neither the image copy, nor the stamps, nor any zero fill reaches past the length passed in.
  for (std::size_t i = length; i < small.size(); ++i) ASSERT_EQ(small[i], 0x5A) << i;
  entry::closeCam(&h);
}

// A stop that lands while a buffer is being queued (the producer is slow to take the
// announced buffer that goes with it): the buffer ends at once, before the call returns,
// nothing writes its status word afterwards, and after a cancel the next Get_Image_Queued
// starts the stream again and gets its image. Get_Image_Queued's status word lies on a page
// of the test's own, sealed when the call has returned; the call's thread holds a pass of
// its own until then, so the rest of a close waits for the seal.
TEST_F(GcbridgeProducer, AStopThatLandsWhileABufferIsQueuedEndsItBeforeTheCallReturns) {
  enum class Call { GetImageQueued, SetImageBuffer };
  enum class Stop { Close, Cancel };
  const struct {
    const char* name;
    Call call;
    Stop stop;
  } cases[] = {
      {"Get_Image_Queued, closed", Call::GetImageQueued, Stop::Close},
      {"Get_Image_Queued, cancelled", Call::GetImageQueued, Stop::Cancel},
      {"Set_Image_Buffer, closed", Call::SetImageBuffer, Stop::Close},
      {"Set_Image_Buffer, cancelled", Call::SetImageBuffer, Stop::Cancel},
  };
  // Keeps the producer's `DSQueueBuffer` busy long enough for the stop to land inside it.
  constexpr std::int64_t kQueueDelayMs = 300;  // the stop needs a few milliseconds of it
  // Put into both the status word and the result, so the checks can see whether the driver
  // overwrote them.
  constexpr std::uint32_t kMarker = 0x0DDBA11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    startRecording(h);
    sim.SetFault(kSerial, "queue_delay_ms", kQueueDelayMs);
    const std::uint64_t delaysBefore = counter("queue_delays");
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    const auto imageSize = static_cast<std::uint32_t>(image.size());
    Event e;
    SealedStatusWord sealed;
    // The status reference lies in the sealed page, so any write after the seal cannot go
    // unnoticed.
    std::uint32_t& status = sealed.word();
    status = kMarker;
    std::uint32_t result = kMarker;
    // The call runs on its own thread while the main thread issues the stop.
    BoundedThread caller("the call to return after the stop", [&] {
      if (c.call == Call::SetImageBuffer) {
        result = entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, image.data(), imageSize, &status);
        return;
      }
      // The pass is held across `getImageQueued` and the seal, and is released only when the
      // lambda returns, so a concurrent close waits for it.
      CallGate::Pass pass = device(h)->enterCall();
      result = entry::getImageQueued(h, 5000, 0, 0, 0, 0, image.data(), imageSize, status);
      sealed.seal();
    });
    // The simulator counts a queue delay once the call is inside `DSQueueBuffer`; only then is the
    // stop issued.
    ASSERT_TRUE(wek::testsupport::eventually([&] { return counter("queue_delays") > delaysBefore; },
                                             "the call to be inside the producer's DSQueueBuffer"));
    // `closeCam` nulls the handle it is given, so a copy is closed and `h` stays usable for the
    // cancel case.
    HANDLE closing = h;
    if (c.stop == Stop::Cancel) {
      EXPECT_EQ(entry::cancelImages(h), kOk);
    } else {
      EXPECT_EQ(entry::closeCam(&closing), kOk);  // waits for the call inside
    }
    caller.join();
    if (c.call == Call::SetImageBuffer) {
      // For `setImageBuffer` the cancelled status is also the call's return value.
      EXPECT_EQ(result, kStatusCancelled) << "the stream had stopped before the buffer got into its queue";
      EXPECT_TRUE(e.wait(0)) << "the buffer ended when the call returned";
      EXPECT_EQ(status, kStatusCancelled);
      // The `setImageBuffer` thread does not seal its own page, so the page is sealed here, after
      // the checks.
      sealed.seal();
    } else {
      EXPECT_EQ(result, kStatusCancelled);
    }
    // The delay is removed first so the restart below is not slowed by it.
    sim.SetFault(kSerial, "queue_delay_ms", 0);
    if (c.stop == Stop::Cancel) {
      // The camera streams again at once.
      expectNextImage(sim, h, 5000);
      EXPECT_EQ(entry::closeCam(&closing), kOk);
    }
    EXPECT_EQ(counter("opens"), counter("closes"));
  }
}

// Two Get_Image_Queued calls on one camera at once: each ends with its own buffer. The one
// that leaves first (its image came, or its time-out) neither waits for the other nor takes
// the other's buffer or stream away, also while the other is still handing the producer its
// announced buffer.
TEST_F(GcbridgeProducer, TwoGetImageQueuedCallsAtOnceEachGetTheirOwnImage) {
  constexpr std::int64_t kQueueDelayMs = 500;
  const struct {
    const char* name;
    std::uint32_t firstTimeoutMs;
    bool firstGetsAnImage;  // else its time-out ends it
  } cases[] = {
      {"the first call's image comes while the second one is being queued", 10000, true},
      {"the first call times out while the second one waits", 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    auto stream = startRecording(h);
    // The recording state is reset so the test can check that the last call out restores it.
    stream->setRecordingState(0);  // Get_Image_Queued records while it waits
    std::uint32_t pending = 0;
    // True when exactly `n` buffers are waiting with the driver.
    const auto queued = [&](std::uint32_t n) {
      return entry::getPendingBuffer(h, &pending) == kOk && pending == n;
    };
    // Starts a `getImageQueued` on its own thread; the test reads its `done`, `result` and `image`
    // fields.
    ImageCall first(h, c.firstTimeoutMs);
    ASSERT_TRUE(wek::testsupport::eventually([&] { return queued(1); }, "the first call's buffer to be queued"));
    // Set only after the first buffer is queued, so just the second call's queueing is held inside
    // the producer.
    if (c.firstGetsAnImage) sim.SetFault(kSerial, "queue_delay_ms", kQueueDelayMs);
    const std::uint64_t delaysBefore = counter("queue_delays");
    ImageCall second(h, 10000);
    if (c.firstGetsAnImage) {
      ASSERT_TRUE(wek::testsupport::eventually([&] { return counter("queue_delays") > delaysBefore; },
                                               "the second call to be inside the producer's DSQueueBuffer"));
      // One frame goes out while the second call is still queueing, and it must reach the first
      // call's buffer.
      ASSERT_EQ(sim.Step(kSerial, 1), 1);
    } else {
      // The first call's 1000 ms time-out must not run out before both buffers are queued, or the
      // case proves nothing.
      ASSERT_TRUE(wek::testsupport::eventually([&] { return queued(2) || first.done; },
                                               "the second call's buffer to be queued"));
      ASSERT_FALSE(first.done) << "the first call timed out before the second one was queued";
    }
    first.thread.join();
    EXPECT_EQ(first.result, c.firstGetsAnImage ? kOk : kErrImageTimeout) << std::hex << "0x" << first.result;
    EXPECT_FALSE(second.done) << "the second call ended with the first one: 0x" << std::hex << second.result;
    sim.SetFault(kSerial, "queue_delay_ms", 0);
    // Once the first call has left, only the second call's buffer may remain queued.
    ASSERT_TRUE(wek::testsupport::eventually([&] { return queued(1) || second.done; },
                                             "the second call's buffer to be queued alone"));
    EXPECT_EQ(sim.Step(kSerial, 1), 1) << "a buffer queued with the producer";
    second.thread.join();
    EXPECT_EQ(second.result, kOk) << std::hex << "0x" << second.result;
    EXPECT_TRUE(second.holdsOneImage());
    if (c.firstGetsAnImage) {
      EXPECT_TRUE(first.holdsOneImage());
      // The second call gets the following frame, so its pixel 0 is one higher, masked to 12 bits.
      EXPECT_EQ(pixel16(second.image, 0), (pixel16(first.image, 0) + 1) & 0xFFF) << "the next frame";
    } else {
      EXPECT_EQ(first.image[0], 0xEE) << "nothing written into the buffer of the call that timed out";
    }
    EXPECT_FALSE(stream->isStreaming()) << "the last call out stopped streaming";
    EXPECT_EQ(stream->recordingState(), 0) << "and put the recording state back";
    entry::closeCam(&h);
    EXPECT_EQ(counter("opens"), counter("closes"));
  }
}

TEST_F(GcbridgeProducer, APortThatFailsWhileOpeningClosesTheDeviceAgain) {
  // Fault value -1 is passed for the port fault on this camera; the fault is switched off again
  // below.
  sim.SetFault(kSerial, "port_fail", -1);
  HANDLE h = nullptr;
  // Opening fails, `h` stays null, and the balanced counters show the half-opened device was
  // closed again.
  EXPECT_EQ(entry::openCam(0, &h), kErrNoDriver);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(counter("opens"), counter("closes"));
  sim.SetFault(kSerial, "port_fail", 0);
  h = open();
  EXPECT_NE(h, nullptr);
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, DevicesAppearAndDisappear) {
  // A second camera, 1002, is added on the interface `WEKSIM-IF1`, so indices 0 and 1 open two
  // different devices.
  ASSERT_EQ(sim.AddCamera("mono", 1002, "WEKSIM-IF1", 0), WEKSIM_OK);
  setCamera(1002);
  HANDLE a = open(0), b = open(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(entry::checkDeviceAvailability(1), kOk);
  HANDLE c = nullptr;
  // Only two cameras exist, and both are taken.
  EXPECT_EQ(entry::openCam(2, &c), kErrNoDriver) << "no free camera";
  // A camera that leaves the producer's list is dropped from its interface at the next
  // update, while its handle still holds the device.
  auto held = device(b);
  const std::uint32_t gone = held->getSerial();
  sim.RemoveCamera(gone);
  // Its result is ignored; the call only makes the driver update its device lists.
  entry::openCam(3, &c);
  EXPECT_EQ(device(b), nullptr);
  // The last reference held by the test is released.
  held.reset();
  entry::closeCam(&a);
  // Checked only for the camera that stayed, the one behind `a`.
  EXPECT_EQ(counter("opens", gone == 1001 ? 1002 : 1001), counter("closes", gone == 1001 ? 1002 : 1001));
}

TEST_F(GcbridgeProducer, OfTwoDataStreamsTheFirstIsActive) {
  sim.RemoveAllCameras();
  // The camera offers two data streams; images must come through the first one.
  ASSERT_EQ(sim.AddCamera("mono", 3001, nullptr, WEKSIM_FLAG_TWO_STREAMS), WEKSIM_OK);
  setCamera(3001);
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  auto stream = startRecording(h);
  std::vector<std::uint8_t> a(kWidth * kHeight * 2);
  Event e;
  std::uint32_t s = 1;
  ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, a.data(), static_cast<std::uint32_t>(a.size()), &s), kOk);
  ASSERT_EQ(sim.Step(3001, 1), 1);
  ASSERT_TRUE(e.wait());
  EXPECT_EQ(s, kStatusDelivered);
  EXPECT_TRUE(device(h)->hasDataStream(stream->id()));
  entry::closeCam(&h);
  EXPECT_EQ(counter("opens", 3001), counter("closes", 3001));
}

TEST_F(GcbridgeProducer, AClosedDeviceIsNotFoundByItsOldHandle) {
  HANDLE h = open();
  HANDLE old = h;
  ASSERT_EQ(entry::closeCam(&h), kOk);
  EXPECT_EQ(h, nullptr);
  std::uint32_t pending = 0;
  // The old handle value no longer finds any device.
  EXPECT_EQ(entry::getPendingBuffer(old, &pending), kErrNoDriver);
  EXPECT_EQ(counter("opens"), counter("closes"));
}

TEST_F(GcbridgeProducer, BusyAndFailingCamerasDoNotOpen) {
  sim.SetFault(kSerial, "busy", 1);
  HANDLE h = nullptr;
  EXPECT_EQ(entry::openCam(0, &h), kErrNoDriver);
  sim.SetFault(kSerial, "busy", 0);
  // Serial 0 with value -1001 makes library initialisation fail.
  sim.SetFault(0, "init_fail", -1001);
  // The shutdown forces the next open to initialise the library again, which then fails.
  Driver::shutdown();
  EXPECT_EQ(entry::openCam(0, &h), kErrNoDriver) << "GCInitLib fails";
}

TEST_F(GcbridgeProducer, DescriptionFromZippedLocalUrlIsDumpedAsPlainFile) {
  sim.RemoveAllCameras();
  // The description is zipped and reachable only through the port URL.
  ASSERT_EQ(sim.AddCamera("mono", 2001, nullptr, WEKSIM_FLAG_ZIPPED_XML | WEKSIM_FLAG_URL_ONLY), WEKSIM_OK);
  setCamera(2001);
  HANDLE h = open();
  ASSERT_NE(h, nullptr);
  bool zip = false;
  // The zip is dumped into the genicam folder as it came.
  for (const auto& entry : fs::directory_iterator(genicamDataFolder()))
    zip = zip || entry.path().extension() == ".zip";
  EXPECT_TRUE(zip);
  // The node map still loads from the zipped description, with the camera's width.
  EXPECT_EQ(getInteger(*device(h)->nodeMap(), "Width"), kWidth);
  entry::closeCam(&h);
}

TEST_F(GcbridgeProducer, DescriptionUrlsAreCheckedBeforeUse) {
  // The camera's own description, as the driver keeps a copy of it.
  HANDLE first = open();
  ASSERT_NE(first, nullptr);
  entry::closeCam(&first);
  std::string xml;
  for (const auto& entry : fs::directory_iterator(genicamDataFolder()))
    if (entry.path().extension() == ".xml") xml = wek::platform::read_file(entry.path()).value_or("");
  ASSERT_GT(xml.size(), 100u);
  const std::string sizeHex = [&] {
    char b[32];
    // The URL's size field is written in hex, matching the local URL format used below.
    std::snprintf(b, sizeof b, "%zX", xml.size());
    return std::string(b);
  }();
  struct Case {
    std::string url;
    bool opens;
    const char* dumped;  // file expected in the genicam folder
  } cases[] = {
      {"local:///Camera.xml;100000;" + sizeHex + "?SchemaVersion=1.1.0", true, "Camera.xml"},
      // A name that would leave the folder is not written anywhere; the description
      // itself still comes from the camera.
      {"local:///../../escape.xml;100000;" + sizeHex, true, nullptr},
      {"local:///Camera.xml;100000;0", false, nullptr},
      {"local:///C.x;100000;" + sizeHex, false, nullptr},
      {"local:///Huge.xml;100000;2000000", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The folder is emptied for every case, so any dumped file must come from this open.
    fs::remove_all(genicamDataFolder());
    sim.SetPortUrls(kSerial, c.url.c_str(), c.url.size());
    HANDLE h = nullptr;
    // The last three URLs must each refuse to open.
    EXPECT_EQ(entry::openCam(0, &h), c.opens ? kOk : kErrNoDriver);
    if (c.dumped) {
      EXPECT_TRUE(fs::exists(genicamDataFolder() / c.dumped));
    }
    // The escaping name must appear neither above the data folder nor in the root.
    EXPECT_FALSE(fs::exists(env.programdata() / "escape.xml"));
    EXPECT_FALSE(fs::exists(env.root() / "escape.xml"));
    if (h) entry::closeCam(&h);
    EXPECT_EQ(counter("opens"), counter("closes")) << "a failed open closes the device again";
  }
  // A "file:" URL: the file is copied into the genicam folder and loaded from there, also
  // when the copy already exists.
  const fs::path file = env.root() / "desc.xml";
  // The description is written to a plain file that a `file:` URL points at.
  std::ofstream(file) << xml;
  const std::string url = "file://" + file.string();
  sim.SetPortUrls(kSerial, url.c_str(), url.size());
  // The second round finds the copy already present and must still open.
  for (int i = 0; i < 2; ++i) {
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(fs::exists(genicamDataFolder() / "desc.xml"));
    entry::closeCam(&h);
  }
}

TEST(GcbridgeProducerSearch, SearchesTheGenTLPathThenTheGenicamFolderOnly) {
  wek::testsupport::IsolatedEnvironment env;
  const fs::path first = env.root() / "first", second = env.root() / "second", cwd = env.root() / "cwd";
  for (const auto& f : {first, second, cwd}) fs::create_directories(f);
  // Group and others write is removed from the root, so the tree starts without them; the checks
  // at the end add those permissions back to refuse a producer.
  fs::permissions(env.root(), fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  std::ofstream(second / "p.cti") << "x";
  std::ofstream(cwd / "here.cti") << "x";
  // The path variable lists two folders separated by ';'. The first is empty, so the producer is
  // found in the second.
  wek::testsupport::ScopedEnv path("GENICAM_GENTL64_PATH", first.string() + ";" + second.string());
  EXPECT_EQ(GenTLModule::findProducer("p.cti"), second / "p.cti");

  const fs::path previous = fs::current_path();
  fs::current_path(cwd);
  // The working folder is not searched even though it holds the file.
  EXPECT_TRUE(GenTLModule::findProducer("here.cti").empty()) << "the working folder is not searched";
  fs::current_path(previous);

  std::ofstream(genicamDataFolder() / "g.cti") << "x";
  EXPECT_EQ(GenTLModule::findProducer("g.cti"), genicamDataFolder() / "g.cti");

  // Names with a path part, a parent reference, an absolute path, a backslash, or an empty name
  // are all refused.
  for (const char* name : {"../second/p.cti", "/tmp/p.cti", "a\\p.cti", "..", ""})
    EXPECT_TRUE(GenTLModule::findProducer(name).empty()) << name;

  fs::permissions(second / "p.cti", fs::perms::others_write, fs::perm_options::add);
  EXPECT_TRUE(GenTLModule::findProducer("p.cti").empty()) << "a file others may write is refused";
  fs::permissions(second / "p.cti", fs::perms::others_write, fs::perm_options::remove);
  fs::permissions(second, fs::perms::group_write, fs::perm_options::add);
  EXPECT_TRUE(GenTLModule::findProducer("p.cti").empty()) << "a folder others may write is refused";
}

TEST(GcbridgeProducerSearch, MissingFunctionsAreNeverCalled) {
  auto module = std::make_shared<GenTLModule>();
  // The minimal producer exports only some functions; `TLOpenInterface` is not among them.
  ASSERT_TRUE(module->loadProducer(MINIMAL_PRODUCER_PATH)) << MINIMAL_PRODUCER_PATH;
  ASSERT_TRUE(module->init());
  EXPECT_EQ(module->fn().TLOpenInterface, nullptr);
  EXPECT_NE(module->fn().TLOpen, nullptr);
  EXPECT_TRUE(module->init()) << "a second init closes and opens the library again";
  SystemTLI system("gcbridge_minimal_producer.cti", module);
  ASSERT_TRUE(system.isUsable());
  // The ID fills the whole buffer unterminated, and TLOpenInterface is missing: logged,
  // nothing read past the buffer, nothing called.
  system.updateInterfaces();
  EXPECT_TRUE(system.interfaces().empty());
  // With no interfaces listed, no device can be opened.
  EXPECT_EQ(system.openDevice(0, "gcbridge_minimal_producer.cti"), nullptr);
}

TEST(GcbridgeProducerSearch, AClosedPortThrows) {
  // A port over a null handle: no access, and any read or write throws a GenApi exception.
  Port port(std::make_shared<GenTLModule>(), nullptr);
  std::uint8_t b[4];
  EXPECT_EQ(port.GetAccessMode(), GenApi::NA);
  EXPECT_THROW(port.Read(b, 0, 4), GenApi::GenericException);
  EXPECT_THROW(port.Write(b, 0, 4), GenApi::GenericException);
}

}  // namespace
