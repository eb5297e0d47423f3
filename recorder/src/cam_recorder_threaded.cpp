/*
 * Runs the handshake between caller threads and the acquisition thread, and counts images lost
 * between camera counters. Callers set or withdraw the start request under startMutex_ and wait on
 * stateCondition_ under stateMutex_. The thread waits on startCondition_ in waitForStart and
 * reports through setRunning, storeError, failStart and runEnded. wakeThread signals the event the
 * thread registered, so a stop interrupts its wait for the camera. launchAcquireThread and
 * endAcquireThread bracket the thread's life, and endAcquireThread joins it.
 */
#include "cam_recorder_threaded.h"

#include <chrono>
#include <thread>

#include "bild_fill.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {
namespace {

// The camera's own number of an image, from its time stamp or its metadata; 0 when it has
// neither.
std::uint32_t camera_counter(const Bild& record, bool metadata) {
  if (record.timestampMode == 1 || record.timestampMode == 2) {
    TimeStampRecord stamp{};
    stamp.size = sizeof stamp;
    decodeTimeStamp(&record, &stamp);
    return stamp.imageCounter;
  }
  return metadata ? getMetaImageCounter(&record) : 0;
}

}  // namespace

// Counts images missing between two counted images, less those already reported as spoilt. For
// example, a previous counter of 100, a new counter of 105 and 1 spoilt buffer give a gap of 4, so
// 3 are counted as lost. A counter of 0 leaves the state untouched.
void CCamRecorderThreaded::noteCameraCounter(const Bild& record) {
  LostImages& lost = lostImages_;
  const std::uint32_t counter = camera_counter(record, metadataMode_ == 1);
  if (counter == 0) return;
  const std::uint32_t previous = lost.lastCounter;
  const std::uint32_t spoilt = lost.spoiltSince;
  lost.lastCounter = counter;
  lost.spoiltSince = 0;
  // A counter that does not move forward (a wrap, a camera restarted) starts counting anew.
  if (previous == 0 || counter <= previous) return;
  const std::uint64_t gap = std::uint64_t{counter} - previous - 1;
  if (gap <= spoilt) return;
  const std::uint32_t missing = static_cast<std::uint32_t>(gap - spoilt);
  lost.inRun += missing;
  {
    // A warning only: an error stored before stays what the word reports.
    std::lock_guard lock(stateMutex_);
    std::uint32_t none = 0;
    // Stored only when the word holds 0, so an error already stored is never replaced by the
    // warning.
    lastError_.compare_exchange_strong(none, WEK_CAPTURE_WARN_IMAGES_LOST);
  }
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "%s::AcquireThread Cam %x: %u images lost between camera images %u and %u, %u lost "
             "in this run",
             name(), log_handle(camera_), missing, previous, counter, lost.inRun);
}

std::uint32_t CCamRecorderThreaded::requestStart() {
  const std::uint32_t h = log_handle(camera_);
  // An error of an earlier run is not this start's: the word reports this run from here on.
  lastError_.exchange(0);
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = true;
  }
  startCondition_.notify_all();
  std::unique_lock lock(stateMutex_);
  const bool settled =
      stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs), [&] {
        return running_.load() || recordedCount() > 0 || !threadAlive_ ||
               lastError_.load() != 0 || !startRequested();
      });
  // Same answers and order as waitForRunStart.
  if (running_.load() || recordedCount() > 0) return 0;
  const std::uint32_t error = lastError_.load();
  if (error != 0) {
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start Recording failed due to error in camera, %X",
               name(), error);
    return error;
  }
  if (settled && threadAlive_) {
    // A stop from another thread withdrew the request before the camera started.
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start withdrawn by a stop", name());
    return WEK_CAPTURE_ERR_DECLINED;
  }
  log_printf(LOG_FLAG_ERROR, h, "%s::start: Start acquisition failed", name());
  return settled ? WEK_CAPTURE_ERR_THREAD : WEK_CAPTURE_ERR_TIMEOUT;
}

std::uint32_t CCamRecorderThreaded::stop() {
  withdrawStart();
  return waitRunEnd();
}

bool CCamRecorderThreaded::waitForStart() {
  std::unique_lock lock(startMutex_);
  // Wakes on a request or on a cleared run_. Returning run_ means a cleared run_ ends the thread
  // even when a request is pending.
  startCondition_.wait(lock, [&] { return startRequest_ || !run_.load(); });
  return run_.load();
}

void CCamRecorderThreaded::withdrawStart() {
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = false;
  }
  startCondition_.notify_all();
  // Wakes the thread out of its camera wait, so the run loop sees the withdrawn request without
  // waiting out kWaitMs.
  wakeThread();
  { std::lock_guard lock(stateMutex_); }
  stateCondition_.notify_all();
}

std::uint32_t CCamRecorderThreaded::waitRunEnd() {
  std::unique_lock lock(stateMutex_);
  if (!stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs),
                                [&] { return !running_.load(); })) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::stop: Stop acquisition timed out", name());
    return WEK_CAPTURE_ERR_TIMEOUT;
  }
  return 0;
}

void CCamRecorderThreaded::markThreadAlive() {
  std::lock_guard lock(stateMutex_);
  threadAlive_ = true;
}

bool CCamRecorderThreaded::threadAlive() {
  std::lock_guard lock(stateMutex_);
  return threadAlive_;
}

void CCamRecorderThreaded::threadEnded() {
  {
    std::lock_guard lock(stateMutex_);
    threadAlive_ = false;
  }
  stateCondition_.notify_all();
}

void CCamRecorderThreaded::setRunning(bool on) {
  {
    std::lock_guard lock(stateMutex_);
    running_.exchange(on);
  }
  stateCondition_.notify_all();
}

bool CCamRecorderThreaded::startRequested() {
  std::lock_guard lock(startMutex_);
  return startRequest_;
}

void CCamRecorderThreaded::storeError(std::uint32_t code) {
  {
    std::lock_guard lock(stateMutex_);
    lastError_.exchange(code);
  }
  stateCondition_.notify_all();
}

std::uint32_t CCamRecorderThreaded::storeSdkError(std::uint32_t r, const char* text) {
  if (r != 0) {
    storeError(r);
    logSdkError(text, camera_, r);
  }
  return r;
}

void CCamRecorderThreaded::failStart(std::uint32_t code) {
  {
    std::lock_guard lock(stateMutex_);
    lastError_.exchange(code);
    // Both mutexes are held together, stateMutex_ first. Only stateCondition_ is notified, so the
    // request is withdrawn without waking waitForStart.
    std::lock_guard start(startMutex_);
    startRequest_ = false;
  }
  stateCondition_.notify_all();
}

void CCamRecorderThreaded::setWakeEvent(HANDLE event) {
  std::lock_guard lock(wakeMutex_);
  wakeEvent_ = event;
}

void CCamRecorderThreaded::wakeThread() {
  std::lock_guard lock(wakeMutex_);
  if (wakeEvent_ != nullptr) wek::platform::set_event(wakeEvent_);
}

bool CCamRecorderThreaded::launchAcquireThread() {
  // The thread counts as alive before it exists, so a start called right after sees it. Both flags
  // are reverted when std::thread throws.
  run_.exchange(true);
  markThreadAlive();
  try {
    acquireThread_ = std::thread([this] { AcquireThread(); });
    return true;
  } catch (...) {
    run_.exchange(false);
    threadEnded();
    return false;
  }
}

void CCamRecorderThreaded::runEnded() {
  {
    std::lock_guard lock(startMutex_);
    // The request is cleared before the running flag, so a stop woken by setRunning finds no
    // request left.
    startRequest_ = false;
  }
  setRunning(false);
}

void CCamRecorderThreaded::endAcquireThread() {
  // run_ is cleared first so that waitForStart returns false. The withdrawal wakes the camera
  // wait, clearing fifoWait_ releases holdBackFifo, and then the thread is joined.
  run_.exchange(false);
  withdrawStart();
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  fifoCondition_.notify_all();
  if (acquireThread_.joinable()) acquireThread_.join();
}

}  // namespace wek::capture
