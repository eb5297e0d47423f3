/*
 * Runs the streaming test adapter by adapter: testAdapter sets up a CameraRun for each chosen
 * camera in turn, then starts one thread per run to stream, joins them and folds their counters
 * into a TestResult. Each CameraRun owns a camera handle, four buffers and four events. failed()
 * and fail() record the first real error and close the camera at once, so after any failure later
 * steps see open_ false. Progress values are laid out as adapterIndex*100 plus up to 100, and
 * runStreamingTest gives each adapter the next index.
 */
#include "streaming_test.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "wek/platform/event.h"

namespace wek::ipsetup {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps deadlines and elapsed times from jumping with the wall clock.
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The value of a progress report of adapter i at a point of its streaming: within
// (i*100, i*100+100].
int streamingProgress(int adapterIndex, std::int64_t elapsedMs, int durationSeconds) {
  // Adapter 1 after 5000 ms of 20 s: 5000*100/20000 = 25, reported as 125; an overrun clamps to
  // 200.
  const std::int64_t share = elapsedMs * 100 / (std::int64_t{durationSeconds} * 1000);
  return adapterIndex * 100 + static_cast<int>(std::clamp<std::int64_t>(share, 0, 100));
}

}  // namespace

std::string libraryErrorText(std::uint32_t code) {
  char text[200] = {};
  WEK_GetErrorText(code, text, sizeof text);
  // The forced terminator keeps the text bounded whatever the library writes into the buffer.
  text[sizeof text - 1] = '\0';
  char hex[16];
  // Lower-case hex without padding, giving e.g. "WEK Error (0x80002020): ...".
  std::snprintf(hex, sizeof hex, "%x", code);
  return std::string("WEK Error (0x") + hex + "): " + text;
}

CameraRun::CameraRun(std::uint32_t index, std::uint32_t address) : index_(index), address_(address) {
  for (HANDLE& e : events_) e = platform::create_event(true, false);
}

CameraRun::~CameraRun() {
  close();
  // Events are released only after close(), which frees the buffers they were allocated with.
  for (HANDLE e : events_)
    if (e) platform::close_event(e);
}

bool CameraRun::failed(std::uint32_t code) {
  if (code == 0) return false;
  fail(code);
  return true;
}

void CameraRun::fail(std::uint32_t code) {
  // kResultNotInitialised counts as no error yet, so the first real code sticks: a cancel after a
  // failed wait keeps the wait's code.
  if (errorCode_ == 0 || errorCode_ == kResultNotInitialised) errorCode_ = code;
  close();
}

void CameraRun::close() {
  if (!open_) return;
  // Cleared first, so repeated calls such as the destructor's after a fail do nothing.
  open_ = false;
  // A failed camera is left as the clean end leaves it: nothing queued, not recording, no
  // buffers; the results of these calls no longer change the test's outcome.
  WEK_CancelImages(camera_);
  WEK_SetRecordingState(camera_, 0);
  for (std::int16_t& b : buffers_)
    if (b >= 0) {
      WEK_FreeImageBuffer(camera_, b);
      b = -1;
    }
  addresses_ = {};
  WEK_CloseCamera(camera_);
}

std::uint32_t CameraRun::setUp() {
  // An event that could not be created fails the run before any camera is opened.
  for (HANDLE e : events_)
    if (!e) {
      errorCode_ = WEK_ERROR_NOMEMORY;
      return errorCode_;
    }
  WEK_OpenStruct open{};
  open.size = sizeof open;
  open.interfaceType = WEK_INTERFACE_GIGE;
  open.cameraNumber = static_cast<std::uint16_t>(index_);
  open.cameraNumberAtInterface = static_cast<std::uint16_t>(index_);
  // address_ is in network byte order; ntohl gives host order for the open structure.
  open.ipAddress = ntohl(address_);
  errorCode_ = WEK_OpenCameraByStruct(&camera_, &open);
  if (errorCode_ != 0) return errorCode_;
  open_ = true;

  std::uint16_t state = 0;
  // A camera that is already recording is stopped before its images are cancelled and it is
  // prepared.
  if (failed(WEK_GetRecordingState(camera_, &state))) return errorCode_;
  if (state != 0 && failed(WEK_SetRecordingState(camera_, 0))) return errorCode_;
  if (failed(WEK_CancelImages(camera_))) return errorCode_;
  if (failed(WEK_PrepareCamera(camera_))) return errorCode_;
  WEK_Description description{};
  description.size = sizeof description;
  WEK_GetCameraDescription(camera_, &description);  // a camera without one keeps zeros
  if (description.generalCaps & 0x4000) {
    std::uint16_t w1 = 0, w2 = 0;
    if (failed(WEK_GetFeatureSetting(camera_, 0, &w1, &w2))) return errorCode_;
  }
  std::uint32_t delay = 0, exposure = 0;
  std::uint16_t delayBase = 0, exposureBase = 0;
  if (failed(WEK_GetDelayExposureTime(camera_, &delay, &exposure, &delayBase, &exposureBase))) return errorCode_;
  // Keeps the delay and its base as read, and sets the exposure to the description's minimum with
  // base 0.
  if (failed(WEK_SetDelayExposureTime(camera_, delay, description.minExposureNs, delayBase, 0))) return errorCode_;
  if (failed(WEK_ArmCamera(camera_))) return errorCode_;
  std::uint32_t warnings = 0, errors = 0, status = 0;
  if (failed(WEK_GetCameraHealthStatus(camera_, &warnings, &errors, &status))) return errorCode_;
  // A nonzero error word from the health status becomes the run's failure code.
  if (failed(errors)) return errorCode_;
  std::uint16_t x = 0, y = 0, xMax = 0, yMax = 0;
  if (failed(WEK_GetSizes(camera_, &x, &y, &xMax, &yMax))) return errorCode_;
  // Two bytes for each pixel: 1280 x 1024 gives 2621440 bytes per buffer.
  imageSize_ = std::uint32_t{x} * y * 2;
  if (failed(WEK_SetImageParameters(camera_, x, y, 2, nullptr, 0))) return errorCode_;
  for (int k = 0; k < kBuffers; ++k) {
    HANDLE event = events_[std::size_t(k)];
    // Each buffer is tied to its own event, the one stream waits on for that buffer.
    if (failed(WEK_AllocateImageBuffer(camera_, &buffers_[std::size_t(k)], imageSize_, &addresses_[std::size_t(k)],
                                       &event)))
      return errorCode_;
  }
  if (failed(WEK_SetRecordingState(camera_, 1))) return errorCode_;
  // Replaces kResultNotInitialised: the camera is recording and ready to stream.
  errorCode_ = 0;
  return 0;
}

void CameraRun::handleImage(int k, int adapterIndex, int durationSeconds, std::int64_t startNs,
                            TestProgress& progress) {
  const std::size_t j = std::size_t(k);
  // Reset before the buffer is requeued, so the event signals again only for that buffer's next
  // image.
  platform::reset_event(events_[j]);
  std::uint32_t flags = 0, status = 0;
  if (failed(WEK_GetImageBufferStatus(camera_, buffers_[j], &flags, &status))) return;
  std::string text;
  // A nonzero buffer status counts as a lost image; only good images add to bytes at the end.
  if (status != 0) {
    ++failedImages_;
    text = "Image failed: " + std::to_string(goodImages_ + failedImages_);
  } else {
    ++goodImages_;
    text = "Recorded images <" + dottedAddress(address_) + ">: " + std::to_string(goodImages_);
  }
  const int v = streamingProgress(adapterIndex, (nowNs() - startNs) / 1'000'000, durationSeconds);
  // (adapterIndex+1)*100 is kept for testAdapter's verdict, so a report clamped at or past the
  // duration is not sent.
  if (v < adapterIndex * 100 + 100) progress.report(v, text);
  // A failed requeue closes the camera, which ends stream's loop through open_.
  failed(WEK_QueueImageBuffer(camera_, 0, 0, buffers_[j]));
}

void CameraRun::stream(int adapterIndex, int durationSeconds, TestProgress& progress) {
  if (!open_) return;
  // All four buffers are queued before the clock starts.
  for (std::int16_t b : buffers_)
    if (failed(WEK_QueueImageBuffer(camera_, 0, 0, b))) return;
  const std::int64_t start = nowNs();
  const std::int64_t deadline = start + std::int64_t{durationSeconds} * 1'000'000'000;
  while (nowNs() < deadline) {
    // The wait is bounded by kWaitTimeoutMs, so a cancel or the deadline is noticed at most that
    // long after it; a time-out falls through to the cancel check.
    const auto woken = platform::wait_for_any(events_, kWaitTimeoutMs);
    if (woken.result == platform::WaitResult::failed) return fail(kResultWaitFailed);
    if (woken.result == platform::WaitResult::signaled) {
      // Every buffer done since the wake-up is handled before the next wait.
      for (std::size_t j = woken.index; j < events_.size() && open_; ++j) {
        const auto one = platform::wait_for(events_[j], 0);
        if (one == platform::WaitResult::failed) return fail(kResultWaitFailed);
        if (one == platform::WaitResult::signaled) handleImage(int(j), adapterIndex, durationSeconds, start, progress);
      }
      if (!open_) return;
    }
    if (progress.canceled()) return fail(kResultCanceled);
  }
  // Only a run that reaches the deadline sets elapsed time and bytes; a failed or cancelled run
  // keeps 0 for both.
  elapsedMs_ = std::uint64_t((nowNs() - start) / 1'000'000);
  bytes_ = goodImages_ * imageSize_;
  if (failed(WEK_CancelImages(camera_))) return;
  // Counted before the shut-down calls; a run without any image, good or failed, ends with
  // kResultTimeout.
  const bool noImage = goodImages_ == 0 && failedImages_ == 0;
  if (failed(WEK_SetRecordingState(camera_, 0))) return;
  for (std::int16_t& b : buffers_) {
    if (failed(WEK_FreeImageBuffer(camera_, b))) return;
    b = -1;
  }
  // Cleared before closing, so the destructor's close() does not repeat the shut-down.
  open_ = false;
  WEK_CloseCamera(camera_);
  errorCode_ = noImage ? kResultTimeout : 0;
}

TestResult testAdapter(int adapterIndex, const std::vector<DeviceInfo>& cameras, int durationSeconds,
                       TestProgress& progress) {
  // At least one second, so streamingProgress never divides by zero.
  durationSeconds = std::max(durationSeconds, 1);
  std::vector<std::unique_ptr<CameraRun>> runs;
  for (std::size_t n = 0; n < cameras.size(); ++n) {
    // Capped at 99 so opening reports stay below the adapter's final value; starting at n + 1
    // keeps them above the previous adapter's.
    const int step = static_cast<int>(std::min<std::size_t>(n + 1, 99));
    progress.report(adapterIndex * 100 + step, "Open device: " + dottedAddress(cameras[n].deviceAddress) +
                                                   ", No.: " + std::to_string(n + 1));
    runs.push_back(std::make_unique<CameraRun>(std::uint32_t(n), cameras[n].deviceAddress));
    // A set-up failure returns at once; the cameras after it are never opened.
    if (const std::uint32_t code = runs.back()->setUp(); code != 0) {
      TestResult failedSetUp;
      failedSetUp.errorCode = code;
      failedSetUp.failedCamera = cameras[n].deviceAddress;
      return failedSetUp;  // the runs set up so far close as they go
    }
  }

  // One thread per camera: the cameras of an adapter stream at the same time however many
  // there are, never queued behind each other on a pool.
  std::vector<std::thread> threads;
  for (auto& run : runs) {
    try {
      // run refers into runs, which is not resized while the threads run.
      threads.emplace_back([&run, adapterIndex, durationSeconds, &progress] {
        run->stream(adapterIndex, durationSeconds, progress);
      });
    } catch (const std::system_error&) {
      // When a thread cannot be started, that camera is failed and closed; the others still
      // stream.
      run->fail(WEK_ERROR_NOMEMORY);
    }
  }
  // Every thread is joined before its counters are read.
  for (auto& t : threads) t.join();

  TestResult result;
  // An adapter with no cameras keeps 0 here and returns all counters 0 without a report.
  result.errorCode = 0;
  for (const auto& run : runs) {
    result.lostImages += run->failedImages();
    result.bytes += run->bytes();
    // The longest run is the adapter's time; the last failing camera in order sets errorCode and
    // failedCamera.
    result.milliseconds = std::max(result.milliseconds, run->elapsedMs());
    if (run->errorCode() != 0) {
      result.errorCode = run->errorCode();
      result.failedCamera = run->address();
    }
  }
  // The adapter's verdict, once every camera has ended: a camera's own end would show
  // whichever camera finished first.
  if (!runs.empty())
    progress.report((adapterIndex + 1) * 100,
                    result.lostImages != 0 || result.errorCode != 0 ? "Test failed." : "Test succeed.");
  return result;
}

std::optional<std::map<std::string, TestResult>> runStreamingTest(const AdapterDevices& selection,
                                                                  int durationSeconds, TestProgress& progress) {
  std::map<std::string, TestResult> results;
  int index = 0;
  for (const auto& [key, cameras] : selection) {
    // Each adapter gets the next index, so its progress range follows the previous one's; a cancel
    // discards the results already gathered.
    results[key] = testAdapter(index++, cameras, durationSeconds, progress);
    if (progress.canceled()) return std::nullopt;
  }
  return results;
}

}  // namespace wek::ipsetup
