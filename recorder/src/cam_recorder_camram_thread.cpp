// The camera-RAM recorder's acquisition thread: starts and ends the camera's recording into its
// segment and takes the live images into the four records. The newest live image stays out of
// the camera's queue until a newer one arrives, so a reading operation never copies a record
// the camera is writing.
#include <array>

#include "cam_recorder_camram.h"
#include "thread_events.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// Each status word is set to this before its buffer goes to the camera. takeLive treats any
// nonzero word as a failed buffer, so a word the camera never wrote counts as a failure.
constexpr std::uint32_t kNoStatus = 0xFFFFFFFF;

}  // namespace

// Runs one acquisition per start request until waitForStart returns false, sharing the events and
// status words across runs. The first kRecords events belong to the live buffers, and the last one
// wakes the thread for a stop.
void CCamRecorderCamRam::AcquireThread() {
  const std::uint32_t h = log_handle(camera_);
  // The four live buffers' events and the one that wakes the thread for a stop.
  ThreadEvents events(kRecords + 1);
  std::array<std::uint32_t, kRecords> status;
  status.fill(kNoStatus);
  // If any event is missing, the thread ends before its first run. The resource error is stored
  // and threadEnded is still called.
  for (HANDLE e : events.handles) {
    if (e != nullptr) continue;
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::AcquireThread Cam %x: no events", h);
    storeError(WEK_CAPTURE_ERR_RESOURCE);
    threadEnded();
    return;
  }
  // Handing out the last event lets a stop interrupt the wait in acquireRun. It is withdrawn (set
  // to null) before threadEnded.
  setWakeEvent(events.handles[kRecords]);
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: start message loop", h);
  while (waitForStart()) {
    // A wake left signalled by the previous run's stop would otherwise end the new run's first
    // wait at once.
    wek::platform::reset_event(events.handles[kRecords]);
    acquireRun(events.handles, status);
  }
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: quit message loop", h);
  setWakeEvent(nullptr);
  threadEnded();
}

// Hands record k to the camera with image numbers 0 as a live buffer, resetting its event and
// status word first. With store false, a failure is only logged and returned; the caller then
// reports it through failStart.
std::uint32_t CCamRecorderCamRam::queueLive(int k, const std::vector<HANDLE>& events,
                                            std::array<std::uint32_t, kRecords>& status,
                                            const char* failure, bool store) {
  const std::uint32_t h = log_handle(camera_);
  wek::platform::reset_event(events[k]);
  status[k] = kNoStatus;
  const std::uint32_t r =
      sdk().AddBufferExtern(camera_, events[k], segment_, 0, 0, 0, records_[k].pixels,
                            static_cast<std::uint32_t>(imageBytes()), &status[k]);
  if (r != 0) {
    if (store) storeError(r);
    logSdkError(failure, camera_, r);
    return r;
  }
  log_printf(kProgress, h,
             "CCamRecorderCamRam::AcquireThread Cam %x:  WEK_AddBufferExtern Event: %d at Index: %d",
             h, k, k);
  return 0;
}

// Returns the camera's recording state. On an SDK error it stores and logs the error and returns
// fallback_on_error instead. Every caller here passes 0, so a failed query reads as not recording
// and ends the run loop.
std::uint32_t CCamRecorderCamRam::recordingState(std::uint32_t fallback_on_error) {
  std::uint16_t state = 0;
  const std::uint32_t r = sdk().GetRecordingState(camera_, &state);
  if (r != 0) {
    storeError(r);
    logSdkError("CCamRecorderCamRam::AcquireThread:  acquisition loop: error in "
                "WEK_GetRecordingState",
                camera_, r);
    return fallback_on_error;
  }
  return state;
}

// runActive_ keeps the readout thread from taking any request. Queued results and requests are
// discarded, and the notify wakes a readout thread waiting on a full queue. The run then waits
// until no read-back is running and no record is held, because the live buffers reuse those same
// records.
void CCamRecorderCamRam::claimRecordsForRun() {
  std::unique_lock lock(queueMutex_);
  runActive_ = true;
  results_.clear();
  requests_.clear();
  resultReady_ = false;
  requestCondition_.notify_all();
  // A read-back on its way ends after its current try; reading operations hold records only
  // within a call, which never overlaps a start.
  resultCondition_.wait(lock, [&] {
    // The readout thread clears reading_ and notifies resultCondition_ when its read-back returns;
    // HeldRecord::release also notifies it.
    if (reading_) return false;
    for (bool held : held_)
      if (held) return false;
    return true;
  });
}

// The recorded count is updated only when the SDK call succeeds. The second count it reports is
// not used.
std::uint32_t CCamRecorderCamRam::countSegmentImages(std::uint32_t* valid) {
  std::uint32_t most = 0;
  const std::uint32_t r = storeSdkError(
      sdk().GetNumberOfImagesInSegment(camera_, segment_, valid, &most),
      "CCamRecorderCamRam::AcquireThread: error in WEK_GetNumberOfImagesInSegment");
  if (r == 0) setRecordedCount(*valid);
  return r;
}

// Takes one finished live buffer k. A failed buffer is queued again at once, while a good one
// becomes the newest image and sends the previous newest back to the camera.
void CCamRecorderCamRam::takeLive(int k, std::array<std::uint32_t, kRecords>& status,
                                  const std::vector<HANDLE>& events) {
  const std::uint32_t h = log_handle(camera_);
  Bild& record = records_[k];
  if (status[k] != 0) {
    // A buffer that ends after the camera stopped by itself is no error.
    if (recordingState(0) == 1) {
      storeError(status[k]);
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderCamRam::AcquireThread:  acquisition loop: buffer status error");
    }
    queueLive(k, events, status,
              "CCamRecorderCamRam::AcquireThread:  acquisition loop: error in WEK_AddBufferExtern");
    return;
  }
  // In metadata mode 1 the count comes from the image's own counter; otherwise it comes from
  // asking the camera how many images the segment holds.
  if (metadataMode_ == 1) {
    fillBildMetaData(camera_, &record);
    setRecordedCount(getMetaImageCounter(&record));
  } else {
    std::uint32_t valid = 0;
    countSegmentImages(&valid);
  }
  if (record.timestampMode == 1 || record.timestampMode == 2) fillBildFromStamp(&record);
  offerAutoExposureImage(record.pixels);
  // Only the newest image is kept from the camera. For example, after buffer 0 arrives, latest_ is
  // 0 and nothing is requeued; after buffer 1 arrives, latest_ is 1 and buffer 0 is queued again.
  // The first image of a run finds kNoBuffer and queues nothing.
  std::uint16_t previous = kNoBuffer;
  {
    std::lock_guard lock(latestMutex_);
    previous = latest_;
    latest_ = static_cast<std::uint16_t>(k);
  }
  if (previous != kNoBuffer)
    queueLive(previous, events, status,
              "CCamRecorderCamRam::AcquireThread:  acquisition loop: error in WEK_AddBufferExtern");
  log_printf(kProgress, h,
             "CCamRecorderCamRam::AcquireThread Cam %x: acquisition loop: add buffer done, next "
             "start index %d",
             h, (k + 1) % kRecords);
}

// Claims the records, queues all live buffers and starts recording, in an order that depends on
// the camera. It then takes finished buffers until the camera stops, the run flag drops or no
// start is requested, and hands over to endRun.
void CCamRecorderCamRam::acquireRun(const std::vector<HANDLE>& events,
                                    std::array<std::uint32_t, kRecords>& status) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  claimRecordsForRun();
  {
    std::lock_guard lock(latestMutex_);
    latest_ = kNoBuffer;
  }
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: start Run", h);
  // For interface type 7, or type 2 whose camera type has high byte 0x13, buffers are queued
  // before recording is switched on; for every other camera they are queued after.
  const bool queue_first =
      cameraType_.interfaceType == 7 ||
      (cameraType_.interfaceType == 2 && (cameraType_.cameraType >> 8) == 0x13);
  const char* add_failure = "CCamRecorderCamRam::AcquireThread:  Run: error in WEK_AddBufferExtern";
  auto queue_all = [&]() -> std::uint32_t {
    for (int k = 0; k < kRecords; ++k)
      if (const std::uint32_t r = queueLive(k, events, status, add_failure, false)) return r;
    return 0;
  };
  std::uint32_t failure = queue_first ? queue_all() : 0;
  bool recording = false;
  if (failure == 0) {
    failure = f.SetRecordingState(camera_, 1);
    if (failure != 0)
      logSdkError("CCamRecorderCamRam::AcquireThread:  Run: error in WEK_SetRecordingState",
                  camera_, failure);
    recording = failure == 0;
  }
  if (failure == 0 && !queue_first) failure = queue_all();
  // Cancelling and stopping only a recording that was actually switched on undoes a partial start.
  // Clearing runActive_ lets the readout thread serve requests again.
  if (failure != 0) {
    // A failed start is reported to the waiting caller once, not tried again at once.
    f.CancelImages(camera_);
    if (recording) f.SetRecordingState(camera_, 0);
    {
      std::lock_guard lock(queueMutex_);
      runActive_ = false;
    }
    requestCondition_.notify_all();
    failStart(failure);
    return;
  }
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: start acquisition loop", h);
  setStartTimeNow();
  setRunning(true);
  std::uint32_t state = 1;
  int next = 0;
  // The loop also ends on a state query error, because recordingState then returns 0.
  while (state == 1 && run_.load() && startRequested()) {
    std::array<HANDLE, kRecords + 1> waited{};
    std::copy(events.begin(), events.begin() + kRecords + 1, waited.begin());
    const auto w = wek::platform::wait_for_any(waited, kWaitMs);
    // A signal on the wake event (index kRecords) matches neither branch. The loop just rechecks
    // its conditions.
    if (w.result == wek::platform::WaitResult::signaled && w.index < kRecords) {
      // Signalled buffers are taken in rotation from the one after the last taken. For example,
      // with next = 3 the order checked is 3, 0, 1, 2, which keeps images in the order they were
      // queued.
      const int from = next;
      for (int n = 0; n < kRecords; ++n) {
        const int k = (from + n) % kRecords;
        if (!signalled(events[k])) continue;
        wek::platform::reset_event(events[k]);
        log_printf(kProgress, h,
                   "CCamRecorderCamRam::AcquireThread Cam %x: acquisition loop: Event: %d, "
                   "Buffer index b: %d",
                   h, k, k);
        takeLive(k, status, events);
        next = (k + 1) % kRecords;
      }
    } else if (w.result != wek::platform::WaitResult::signaled) {
      log_printf(kProgress, h,
                 "CCamRecorderCamRam::AcquireThread Cam %x: acquisition loop: wait for multiple "
                 "objects timeout",
                 h);
    }
    state = recordingState(0);
  }
  endRun(state);
}

// Cancels the live buffers, stops recording only when the camera still records (state 1) and
// counts the segment's images. It then clears the queues and lowers runActive_, so read-back can
// serve requests again.
void CCamRecorderCamRam::endRun(std::uint32_t state) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  std::uint32_t r = f.CancelImages(camera_);
  storeSdkError(r, "CCamRecorderCamRam::AcquireThread:  Run: error in WEK_CancelImages");
  if (state == 1) {
    r = f.SetRecordingState(camera_, 0);
    storeSdkError(r, "CCamRecorderCamRam::AcquireThread:  Run: error in WEK_SetRecordingState");
  }
  std::uint32_t valid = 0;
  r = countSegmentImages(&valid);
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: end Run", h);
  {
    std::lock_guard lock(latestMutex_);
    latest_ = kNoBuffer;
  }
  {
    std::lock_guard lock(queueMutex_);
    results_.clear();
    requests_.clear();
    resultReady_ = false;
    runActive_ = false;
    // The sequential type has the first image on its way before anyone asks.
    if (type_ == WEK_CAPTURE_CAMRAM_SEQUENTIAL && r == 0 && valid > 0) requests_.push_back(0);
  }
  // Wakes the readout thread for the first-image request or for later ones.
  requestCondition_.notify_all();
  setStopTimeNow();
  log_printf(kProgress, h, "CCamRecorderCamRam::AcquireThread Cam %x: quit acquisition loop", h);
  runEnded();
}

}  // namespace wek::capture
