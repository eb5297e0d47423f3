// The streaming test: per adapter, in key order, the chosen cameras are opened through the
// camera library and set up for continuous transfer, then all of them stream at once for the
// test's duration, each on a thread of its own; the adapter's result sums their good bytes
// and failed images. Every camera opened is closed again and every event released, whatever
// happens.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/device_list.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::ipsetup {

// The test's own codes: a camera that delivered no image at all failed with the time-out code;
// a failed wait and a cancel have the driver's codes for them.
inline constexpr std::uint32_t kResultNotInitialised = WEK_ERROR_NOTINIT;
inline constexpr std::uint32_t kResultTimeout = WEK_ERROR_TIMEOUT;
inline constexpr std::uint32_t kResultWaitFailed = 0x80002020;
inline constexpr std::uint32_t kResultCanceled = WEK_ERROR_DRIVER_BUFFER_CANCELLED;
inline constexpr std::uint32_t kWaitTimeoutMs = 2000;

struct TestResult {
  std::uint32_t lostImages = 0;
  std::uint64_t bytes = 0;
  std::uint64_t milliseconds = 0;
  std::uint32_t errorCode = kResultNotInitialised;
  std::uint32_t failedCamera = 0;  // the camera whose failure gave errorCode (network byte order), or 0
};

// Where the test reports: progress values with texts (a value not above the last one is
// dropped with its text), and whether the operator cancelled. Called from several threads.
class TestProgress {
 public:
  virtual ~TestProgress() = default;
  virtual void report(int value, const std::string& text) = 0;
  virtual bool canceled() const = 0;
};

// One camera of the adapter under test, from its open to its close.
class CameraRun {
 public:
  static constexpr int kBuffers = 4;

  CameraRun(std::uint32_t index, std::uint32_t address);
  // Closes the camera when it is still open, then releases the events.
  ~CameraRun();
  CameraRun(const CameraRun&) = delete;
  CameraRun& operator=(const CameraRun&) = delete;

  // Opens the camera by its address and sets it up: recording off, description, exposure at
  // its minimum, armed, healthy, four buffers, recording on. The first failure closes it;
  // returns its code (0 when the camera is ready to stream).
  std::uint32_t setUp();
  // Streams until the deadline, the first failure or a cancel, then closes the camera.
  void stream(int adapterIndex, int durationSeconds, TestProgress& progress);

  std::uint32_t address() const { return address_; }
  std::uint32_t errorCode() const { return errorCode_; }
  std::uint32_t failedImages() const { return failedImages_; }
  std::uint64_t goodImages() const { return goodImages_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t elapsedMs() const { return elapsedMs_; }
  // Fails the camera with the code unless it already failed, and closes it.
  void fail(std::uint32_t code);

 private:
  // True (after failing the camera) when the code is not 0.
  bool failed(std::uint32_t code);
  // Cancels, stops, frees the buffers and closes; nothing when the camera is not open.
  void close();
  void handleImage(int k, int adapterIndex, int durationSeconds, std::int64_t startNs, TestProgress& progress);

  HANDLE camera_ = nullptr;
  bool open_ = false;
  std::uint32_t index_;
  std::uint32_t address_;  // network byte order
  std::uint32_t imageSize_ = 0;
  std::array<HANDLE, kBuffers> events_{};
  std::array<std::int16_t, kBuffers> buffers_{-1, -1, -1, -1};
  std::array<std::uint16_t*, kBuffers> addresses_{};
  std::uint32_t failedImages_ = 0;
  std::uint64_t goodImages_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t elapsedMs_ = 0;
  std::uint32_t errorCode_ = kResultNotInitialised;
};

// Sets up the adapter's cameras in order; the first set-up failure ends the adapter with that
// camera's code and no camera streams. Otherwise all stream at once and the result sums their
// failed images and bytes, takes the longest run and the last failure's code.
TestResult testAdapter(int adapterIndex, const std::vector<DeviceInfo>& cameras, int durationSeconds,
                       TestProgress& progress);

// Every adapter in key order; nothing when the test was cancelled.
std::optional<std::map<std::string, TestResult>> runStreamingTest(const AdapterDevices& selection,
                                                                  int durationSeconds, TestProgress& progress);

// The text of a camera library code, as the failure boxes show it:
// "WEK Error (0x<code>): <text>".
std::string libraryErrorText(std::uint32_t code);

}  // namespace wek::ipsetup
