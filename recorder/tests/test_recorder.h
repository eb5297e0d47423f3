// A per-camera recorder for tests: the base's operations under the smallest derived class that
// initialises like the real ones (template record, base init, initialised flag).
#pragma once

#include "cam_recorder.h"

namespace capture_test {

// Image operations of the base are stubbed out: each returns 0 and writes nothing through its
// output pointers, and AcquireThread does nothing, so no images are ever produced.
class TestRecorder : public wek::capture::CCamRecorder {
 public:
  using CCamRecorder::CCamRecorder;
  ~TestRecorder() override { CCamRecorder::free(); }

  // The template record is filled from camera_ before the base's init runs. Only a result of 0
  // sets initialised_; any other result is passed back and leaves the flag as it was.
  std::uint32_t init(std::uint32_t required, std::uint16_t type) override {
    wek::capture::fillBildStructure(camera_, &template_);
    const std::uint32_t r = CCamRecorder::init(required, type);
    if (r == 0) initialised_.exchange(true);
    return r;
  }
  // Lets a test set running_ without any acquisition thread behind it.
  void setRunning(bool on) { running_.exchange(on); }
  // The record that init fills; an edit made here before init is overwritten when init fills it
  // again.
  wek::capture::Bild& record() { return template_; }
  // Sets the flag without running init, for tests that skip the base's setup.
  void markInitialised() { initialised_.exchange(true); }

  std::uint32_t getImageAddress(std::uint32_t, std::uint16_t*, std::uint16_t*, std::uint16_t**,
                                std::uint32_t*) override {
    return 0;
  }
  std::uint32_t copyImage(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                          std::uint16_t, std::uint16_t*, std::uint32_t*, MetaDataRecord*,
                          TimeStampRecord*) override {
    return 0;
  }
  std::uint32_t copyAverageImage(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t,
                                 std::uint16_t, std::uint16_t, std::uint16_t*) override {
    return 0;
  }
  std::uint32_t copyImageCompressed(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                    std::uint16_t, std::uint8_t*, std::uint32_t*, MetaDataRecord*,
                                    TimeStampRecord*) override {
    return 0;
  }
  std::uint32_t exportImage(std::uint32_t, const char*, bool) override { return 0; }
  void AcquireThread() override {}
};

}  // namespace capture_test
