// A stop (Cancel_Images or Close_Cam) that meets a stream start or a buffer hand-over the
// producer is slow with, and Set_Image_Parameters in between: the producer holds
// DSStartAcquisition and DSQueueBuffer at gates, so each schedule runs the same way every
// time. Every call returns, and the next buffer gets the next image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "producer_fixture.h"
#include "wek/testsupport/thread_state.h"

using namespace gcbridge;
using namespace gcbridge::testing;
using wek::testsupport::waits_on_a_lock;

namespace {

constexpr const char* kStart = "DSStartAcquisition";
constexpr const char* kQueue = "DSQueueBuffer";

enum class Stop { Cancel, Close };

class GcbridgeStartMeetsStop : public GcbridgeProducer {
 protected:
  void TearDown() override {
    // A failed test leaves no call held at a gate.
    if (sim.SetGate) {
      sim.SetGate(kSerial, kStart, WEKSIM_GATE_OPEN);
      sim.SetGate(kSerial, kQueue, WEKSIM_GATE_OPEN);
    }
    GcbridgeProducer::TearDown();
  }
  // Waits until one more call than `before` stopped at the gate.
  ::testing::AssertionResult heldAt(const char* call, std::uint64_t before) {
    const std::string counterName = std::string(call) + "_held";
    return wek::testsupport::eventually([&] { return counter(counterName.c_str()) > before; },
                                        std::string("a call to be held at the producer's ") + call);
  }
  std::uint64_t held(const char* call) { return counter((std::string(call) + "_held").c_str()); }
  std::uint32_t setImageParameters(HANDLE h) {
    wek::driver::IMAGE_SIZE_PARAM p{};
    std::memcpy(reinterpret_cast<std::uint8_t*>(&p), &kWidth, 4);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&p) + 4, &kHeight, 4);
    return entry::setImageParameters(h, &p, sizeof p);
  }
  static std::uint32_t stop(Stop how, HANDLE h) {
    if (how == Stop::Cancel) return entry::cancelImages(h);
    return entry::closeCam(&h);
  }
  // After the schedule: the camera (opened again after a close) gives the next
  // Get_Image_Queued its image.
  void nextImageComes(HANDLE h, Stop how) {
    if (how == Stop::Close) {
      h = open();
      ASSERT_NE(h, nullptr);
      startRecording(h);
    }
    expectNextImage(sim, h, 10000);
    entry::closeCam(&h);
    EXPECT_EQ(counter("opens"), counter("closes"));
  }
};

// Get_Image_Queued starts the stream; Set_Image_Parameters comes while the start is held;
// the stop comes while the call's buffer is being handed to the producer.
TEST_F(GcbridgeStartMeetsStop, SizingDuringAStartAndAStopDuringTheHandOverAllReturn) {
  for (const Stop how : {Stop::Close, Stop::Cancel}) {
    SCOPED_TRACE(how == Stop::Cancel ? "Cancel_Images" : "Close_Cam");
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    startRecording(h)->setRecordingState(0);  // Get_Image_Queued records while it waits
    sim.SetGate(kSerial, kStart, WEKSIM_GATE_CLOSED);
    sim.SetGate(kSerial, kQueue, WEKSIM_GATE_CLOSED);
    const std::uint64_t startsHeld = held(kStart), queuesHeld = held(kQueue);
    // The call's thread holds a pass of its own, so a close waits for the call to return.
    std::atomic<std::uint32_t> imageResult{0xFFFFFFFF};
    std::vector<std::uint8_t> image(kWidth * kHeight * 2);
    BoundedThread imageCall("Get_Image_Queued to return", [&, h] {
      CallGate::Pass pass = device(h)->enterCall();
      std::uint32_t status = 0;
      imageResult = entry::getImageQueued(h, 10000, 0, 0, 0, 0, image.data(),
                                          static_cast<std::uint32_t>(image.size()), status);
    });
    ASSERT_TRUE(heldAt(kStart, startsHeld));
    std::atomic<std::uint32_t> sizeResult{0xFFFFFFFF};
    std::atomic<pid_t> sizer{0};
    BoundedThread sizeCall("Set_Image_Parameters to return", [&, h] {
      sizer = gettid();
      sizeResult = setImageParameters(h);
    });
    // It looked before the run began and waits for the start's lock.
    ASSERT_TRUE(wek::testsupport::eventually([&] { return sizer != 0 && waits_on_a_lock(sizer); },
                                             "Set_Image_Parameters to wait for the start"));
    sim.SetGate(kSerial, kStart, WEKSIM_GATE_OPEN);
    ASSERT_TRUE(heldAt(kQueue, queuesHeld));
    std::atomic<std::uint32_t> stopResult{0xFFFFFFFF};
    BoundedThread stopCall("the stop to return", [&, h] { stopResult = stop(how, h); });
    // The stop waits for the hand-over it met; the hand-over goes on only now.
    sim.SetGate(kSerial, kQueue, WEKSIM_GATE_OPEN);
    stopCall.join();
    imageCall.join();
    sizeCall.join();
    EXPECT_EQ(stopResult, kOk);
    EXPECT_EQ(imageResult, kStatusCancelled) << "the run stopped while its buffer was handed over: 0x" << std::hex
                                             << imageResult;
    // Before or after the run it met: refused while it streamed, or sized once it stopped.
    EXPECT_TRUE(sizeResult == kOk || sizeResult == kErrStreaming) << "0x" << std::hex << sizeResult;
    nextImageComes(h, how);
  }
}

// Set_Image_Buffer starts the stream and a stop comes while the producer starts it.
TEST_F(GcbridgeStartMeetsStop, AStopDuringAStreamStartLeavesTheCameraStreaming) {
  for (const Stop how : {Stop::Cancel, Stop::Close}) {
    SCOPED_TRACE(how == Stop::Cancel ? "Cancel_Images" : "Close_Cam");
    HANDLE h = open();
    ASSERT_NE(h, nullptr);
    startRecording(h);
    sim.SetGate(kSerial, kStart, WEKSIM_GATE_CLOSED);
    const std::uint64_t startsHeld = held(kStart);
    std::vector<std::uint8_t> first(kWidth * kHeight * 2, 0xEE);
    Event firstEvent;
    std::uint32_t firstStatus = 0;
    std::atomic<std::uint32_t> firstResult{0xFFFFFFFF};
    BoundedThread firstCall("the first Set_Image_Buffer to return", [&, h] {
      CallGate::Pass pass = device(h)->enterCall();
      firstResult = entry::setImageBuffer(h, firstEvent.handle, 0, 0, 0, 0, first.data(),
                                          static_cast<std::uint32_t>(first.size()), &firstStatus);
    });
    ASSERT_TRUE(heldAt(kStart, startsHeld));
    const HANDLE closing = device(h)->closingEvent();
    std::atomic<std::uint32_t> stopResult{0xFFFFFFFF};
    std::atomic<pid_t> stopper{0};
    BoundedThread stopCall("the stop to return", [&, h] {
      stopper = gettid();
      stopResult = stop(how, h);
    });
    if (how == Stop::Cancel) {
      // It found no run to stop: it returns while the start is still held.
      stopCall.join();
      EXPECT_EQ(stopResult, kOk);
    } else {
      // The close has begun and waits for the call inside.
      ASSERT_TRUE(wek::testsupport::eventually(
          [&] { return ev::wait_for(closing, 0) == ev::WaitResult::signaled && waits_on_a_lock(stopper); },
          "the close to wait for the Set_Image_Buffer inside"));
    }
    sim.SetGate(kSerial, kStart, WEKSIM_GATE_OPEN);
    firstCall.join();
    stopCall.join();
    EXPECT_EQ(stopResult, kOk);
    if (how == Stop::Close) {
      // The close began before the run did: the start ends as a whole.
      EXPECT_EQ(firstResult, kStatusCancelled) << "0x" << std::hex << firstResult;
      EXPECT_TRUE(firstEvent.wait(0));
      EXPECT_EQ(firstStatus, kStatusCancelled);
      EXPECT_EQ(counter("acquisition_active"), 0) << "no acquisition left running";
      nextImageComes(h, how);
      continue;
    }
    // The cancel came before the run: the run goes on, the first buffer and the next get the
    // next images.
    ASSERT_EQ(firstResult, kOk) << "0x" << std::hex << firstResult;
    std::vector<std::uint8_t> second(kWidth * kHeight * 2, 0xEE);
    Event secondEvent;
    std::uint32_t secondStatus = 0;
    ASSERT_EQ(entry::setImageBuffer(h, secondEvent.handle, 0, 0, 0, 0, second.data(),
                                    static_cast<std::uint32_t>(second.size()), &secondStatus),
              kOk);
    EXPECT_EQ(secondStatus, kStatusPending) << "queued, not ended at once";
    EXPECT_EQ(sim.Step(kSerial, 2), 2) << "both buffers queued with the producer";
    ASSERT_TRUE(firstEvent.wait());
    ASSERT_TRUE(secondEvent.wait());
    EXPECT_EQ(firstStatus, kStatusDelivered) << "0x" << std::hex << firstStatus;
    EXPECT_EQ(secondStatus, kStatusDelivered) << "0x" << std::hex << secondStatus;
    EXPECT_EQ(pixel16(second, 0), (pixel16(first, 0) + 1) & 0xFFF) << "the next frame";
    EXPECT_EQ(entry::cancelImages(h), kOk);
    nextImageComes(h, how);
  }
}

}  // namespace
