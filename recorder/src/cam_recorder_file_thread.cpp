// The acquisition thread of the file recorder: the camera buffers init sized; every image is
// written to the camera's files before it counts as recorded. The buffer of the latest image
// stays out of the camera until the next image arrives, so that a reader copies a whole image
// while the run goes on. The camera fills its buffers in the order they were queued, and the
// thread takes them in exactly that order: an image is saved under its own number even when the
// camera got ahead, several buffers finished while one was saved, or a buffer was queued again
// early.
#include <unistd.h>

#include <array>
#include <cstring>
#include <deque>
#include <span>

#include "cam_recorder_file.h"
#include "image_save.h"
#include "sdk.h"
#include "sdk_error.h"
#include "thread_events.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

constexpr std::uint32_t kStatusPending = 0xFFFFFFFF;
constexpr std::uint32_t kFirstImage = 0x4000801;
constexpr std::uint32_t kLastImage = 0x4001001;
constexpr std::uint32_t kOtherImage = 0x4000001;
constexpr std::uint32_t kOpenRead = 0x80000000;

}  // namespace

void CCamRecorderFile::AcquireThread() {
  const std::uint32_t h = log_handle(camera_);
  // The buffers' events and the one that wakes the thread for a stop or its end.
  const int slots = slots_;
  ThreadEvents events(slots + 1);
  setWakeEvent(events.handles[slots]);
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: start message loop", h);
  while (waitForStart()) {
    wek::platform::reset_event(events.handles[slots]);
    acquireRun(events.handles);
  }
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: quit message loop", h);
  setWakeEvent(nullptr);
  threadEnded();
}

std::uint32_t CCamRecorderFile::queueBuffer(int k, HANDLE event) {
  status_[k] = kStatusPending;
  const std::uint32_t r =
      sdk().AddBufferExtern(camera_, event, 1, 0, 0, WEK_BUFFER_MODE_SINGLE, records_[k].pixels,
                            static_cast<std::uint32_t>(imageBytes()), &status_[k]);
  if (r != 0) return r;
  log_printf(kProgress, log_handle(camera_),
             "CCamRecorderFile::AcquireThread Cam %x:  WEK_AddBufferExtern Event: %d at Index: %d",
             log_handle(camera_), k, k);
  return 0;
}

bool CCamRecorderFile::requeue(int k, HANDLE event) {
  const std::uint32_t r = queueBuffer(k, event);
  storeSdkError(r, "CCamRecorderFile::AcquireThread:  acquisition loop: error in WEK_AddBufferExtern");
  return r == 0;
}

// Writes the image of buffer k; 0 only when the image file library took it.
std::uint32_t CCamRecorderFile::saveImage(int k) {
  const std::uint32_t count = recordedCount();
  std::uint32_t flags = count == 0                          ? kFirstImage
                        : count + 1 == requiredCount_.load() ? kLastImage
                                                             : kOtherImage;
  Bild& record = records_[k];
  std::lock_guard lock(fileMutex_);
  if (!file_) return WEK_CAPTURE_ERR_HANDLE;
  if (multi()) {
    // The container writer takes the image into its own ring; it touches no state of the
    // plug-in host, so the host's lock is not held while it waits for a free slot.
    if (openState_ != 1) return WEK_CAPTURE_ERR_HANDLE;
    return static_cast<std::uint32_t>(
        (*file_)->SaveMulti(&record, record.pixels, flags, nullptr, 1, 0, nullptr, 0));
  }
  const std::string name = fileName(basePath_, type_, earlier_.load() + count);
  // Always 16-bit grey: the plug-ins take an image of one byte a pixel from the record's
  // bytes-per-pixel field and store it, with its record, as 8-bit grey.
  auto host = lock_imgio();
  const int r = (*file_)->SaveFile(&record, record.pixels, kFormatGrey16, fileType_.c_str(),
                                   static_cast<int>(fileType_.size()), name.c_str(), &flags,
                                   nullptr, 0);
  // A file the save could not finish holds no image.
  if (r != 0) ::unlink(name.c_str());
  return static_cast<std::uint32_t>(r);
}

// After a run. A multi-image file stays open for writing, so that the next start writes on
// behind this run's images; it is closed (and its directories written) by a read-back, cleanup,
// init or free. When a save failed, the file is closed at once and its own image count is
// what was recorded; it cannot be written on.
void CCamRecorderFile::finishFile(bool save_failed) {
  std::lock_guard lock(fileMutex_);
  const std::uint32_t earlier = earlier_.load();
  if (!multi() || !file_ || !save_failed || openState_ != 1) {
    kept_ = (!multi() || openState_ == 1) ? earlier + recordedCount() : 0;
    return;
  }
  kept_ = 0;
  auto host = lock_imgio();
  const int closed = (*file_)->CloseMulti();
  openState_ = 0;
  if (closed != 0) {
    storeError(static_cast<std::uint32_t>(closed));
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderFile::AcquireThread Cam %x: closing the file failed with error %X",
               log_handle(camera_), static_cast<unsigned>(closed));
  }
  int images = 0;
  const std::string name = mainFile();
  copyBild(&records_[0], &template_);
  records_[0].pixels = reinterpret_cast<std::uint16_t*>(buffers_[0].get());
  if (!recordedFileGone("AcquireThread") &&
      (*file_)->OpenMulti(name.c_str(), &records_[0], 2, fileType_.c_str(), kOpenRead, nullptr,
                          0, &images, nullptr, nullptr) == 0) {
    openState_ = 2;
    imagesInFile_ = images;
  } else {
    images = 0;
  }
  copyBild(&records_[0], &template_);
  records_[0].pixels = reinterpret_cast<std::uint16_t*>(buffers_[0].get());
  if (images >= 0 && static_cast<std::uint32_t>(images) != earlier + recordedCount()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderFile::AcquireThread Cam %x: the file holds %d images", log_handle(camera_),
               images);
    // The earlier runs' images are counted in front of this run's.
    if (static_cast<std::uint32_t>(images) < earlier) earlier_.store(static_cast<std::uint32_t>(images));
    setRecordedCount(static_cast<std::uint32_t>(images) - earlier_.load());
  }
}

bool CCamRecorderFile::acquireRun(const std::vector<HANDLE>& events) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: start Run", h);
  // The buffers' events, then the wake-up's.
  const int slots = static_cast<int>(events.size()) - 1;
  for (int k = 0; k < slots; ++k) wek::platform::reset_event(events[k]);
  {
    std::lock_guard lock(latestMutex_);
    latest_ = -1;
  }
  const bool queue_first = cameraType_.interfaceType == 7 ||
                           (cameraType_.interfaceType == 2 && (cameraType_.cameraType >> 8) == 0x13);
  // The buffers at the camera, in the order they were queued: the order in which the camera
  // fills them and in which they are taken.
  std::deque<int> at_camera;
  auto queue_all = [&]() -> std::uint32_t {
    for (int k = 0; k < slots; ++k) {
      if (const std::uint32_t r = queueBuffer(k, events[k]); r != 0) return r;
      at_camera.push_back(k);
    }
    return 0;
  };
  auto requeue_at_camera = [&](int k) {
    if (requeue(k, events[k])) at_camera.push_back(k);
  };
  // A failed start ends the start request: the caller's start reports the error, and the
  // thread does not try again until the next start.
  auto fail_start = [&](const char* what, std::uint32_t r, bool recording) {
    logSdkError(what, camera_, r);
    if (recording) f.SetRecordingState(camera_, 0);
    f.CancelImages(camera_);
    failStart(r);
    return false;
  };
  if (queue_first) {
    if (const std::uint32_t r = queue_all(); r != 0)
      return fail_start("CCamRecorderFile::AcquireThread:  Run: error in WEK_AddBufferExtern", r,
                        false);
    if (const std::uint32_t r = f.SetRecordingState(camera_, 1); r != 0)
      return fail_start("CCamRecorderFile::AcquireThread:  Run: error in WEK_SetRecordingState", r,
                        false);
  } else {
    if (const std::uint32_t r = f.SetRecordingState(camera_, 1); r != 0)
      return fail_start("CCamRecorderFile::AcquireThread:  Run: error in WEK_SetRecordingState", r,
                        false);
    if (const std::uint32_t r = queue_all(); r != 0)
      return fail_start("CCamRecorderFile::AcquireThread:  Run: error in WEK_AddBufferExtern", r,
                        true);
  }
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: start acquisition loop", h);
  setStartTimeNow();
  setRunning(true);
  const std::uint32_t required = requiredCount_.load();
  bool save_failed = false;
  lostImages_ = LostImages{};
  while (!save_failed) {
    // Only the buffer the camera fills next is waited for (and the wake-up of a stop).
    std::array<HANDLE, 2> waited{};
    std::size_t waited_count = 0;
    if (!at_camera.empty()) waited[waited_count++] = events[at_camera.front()];
    waited[waited_count++] = events[slots];
    const auto w = wek::platform::wait_for_any(
        std::span<const HANDLE>(waited.data(), waited_count), kWaitMs);
    if (w.result == wek::platform::WaitResult::signaled && w.index + 1 < waited_count) {
      log_printf(kProgress, h,
                 "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: after wait for "
                 "multiple objects", h);
      // Every buffer that finished meanwhile, in the camera's order; the first one still
      // pending ends the pass, whatever finished behind it.
      while (!at_camera.empty() && signalled(events[at_camera.front()])) {
        const int k = at_camera.front();
        at_camera.pop_front();
        wek::platform::reset_event(events[k]);
        log_printf(kProgress, h,
                   "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: Event: %d, Buffer "
                   "index b: %d", h, k, k);
        if (status_[k] != 0) {
          storeError(status_[k]);
          log_printf(LOG_FLAG_ERROR, h,
                     "CCamRecorderFile::AcquireThread:  acquisition loop: buffer status error");
          ++lostImages_.spoiltSince;
          requeue_at_camera(k);
          continue;
        }
        Bild& record = records_[k];
        if (metadataMode_ == 1) fillBildMetaData(camera_, &record);
        if (record.timestampMode == 1 || record.timestampMode == 2) fillBildFromStamp(&record);
        noteCameraCounter(record);
        if (const std::uint32_t r = saveImage(k); r != 0) {
          storeError(r);
          log_printf(LOG_FLAG_ERROR, h,
                     multi() ? "CCamRecorderFile::AcquireThread Cam %x:  acquisition loop: Store "
                               "in multi tiff file failed with error %X"
                             : "CCamRecorderFile::AcquireThread Cam %x:  acquisition loop: Store "
                               "file failed with error %X",
                     h, r);
          save_failed = true;
          break;
        }
        offerAutoExposureImage(record.pixels);
        int released = -1;
        {
          std::lock_guard lock(latestMutex_);
          released = latest_;
          latest_ = k;
          latestNumber_ = imagesRecorded() + 1;
        }
        // The buffer the reader no longer needs goes back to the camera before the image is
        // counted: whoever sees the count sees the camera fed for the next images.
        const bool last = recordedCount() + 1 >= required;
        if (released >= 0 && !last) requeue_at_camera(released);
        incRecordedCount();
        const std::uint32_t recorded = recordedCount();
        log_printf(kProgress, h,
                   "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: recorded image "
                   "count %d", h, static_cast<int>(recorded));
        if (recorded >= required) {
          log_printf(kProgress, h,
                     "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: required image "
                     "count reached", h);
          break;
        }
        log_printf(kProgress, h,
                   "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: add buffer done, "
                   "next start index %d", h, at_camera.empty() ? -1 : at_camera.front());
      }
    } else if (w.result != wek::platform::WaitResult::signaled) {
      log_printf(kProgress, h,
                 "CCamRecorderFile::AcquireThread Cam %x: acquisition loop: wait for multiple "
                 "objects timeout", h);
    }
    if (recordedCount() >= required) break;
    if (!startRequested() || !run_.load()) break;
  }
  // End of the run.
  storeSdkError(f.SetRecordingState(camera_, 0),
                "CCamRecorderFile::AcquireThread:  Run: error in WEK_SetRecordingState");
  storeSdkError(f.CancelImages(camera_),
                "CCamRecorderFile::AcquireThread:  Run: error in WEK_CancelImages");
  for (HANDLE e : events) wek::platform::reset_event(e);
  finishFile(save_failed);
  {
    std::lock_guard lock(latestMutex_);
    latest_ = -1;
  }
  setStopTimeNow();
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: quit acquisition loop", h);
  log_printf(kProgress, h, "CCamRecorderFile::AcquireThread Cam %x: end Run", h);
  runEnded();
  return true;
}

}  // namespace wek::capture
