// The acquisition thread's state as the callers' start and stop wait for it.
#include <chrono>

#include "cam_recorder.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {

// The flag is changed under stateMutex_ so that a waiter checking its predicate under the same
// mutex cannot miss the notify.
void CCamRecorder::setRunning(bool on) {
  {
    std::lock_guard lock(stateMutex_);
    running_.exchange(on);
  }
  stateCondition_.notify_all();
}

void CCamRecorder::setThreadAlive(bool alive) {
  {
    std::lock_guard lock(stateMutex_);
    threadAlive_ = alive;
  }
  stateCondition_.notify_all();
}

bool CCamRecorder::threadAlive() {
  std::lock_guard lock(stateMutex_);
  return threadAlive_;
}

void CCamRecorder::storeError(std::uint32_t code) {
  {
    std::lock_guard lock(stateMutex_);
    lastError_.exchange(code);
  }
  stateCondition_.notify_all();
}

bool CCamRecorder::startRequested() {
  std::lock_guard lock(startMutex_);
  return startRequest_;
}

void CCamRecorder::requestStart(bool on) {
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = on;
  }
  startCondition_.notify_all();
  { std::lock_guard lock(stateMutex_); }
  stateCondition_.notify_all();
}

// The error and the withdrawn request change together under stateMutex_, so a waiting start sees
// both at once and reports the error. The lock order, stateMutex_ then startMutex_, matches the
// predicate in waitForRunStart.
void CCamRecorder::failStart(std::uint32_t code) {
  {
    std::lock_guard state(stateMutex_);
    {
      std::lock_guard lock(startMutex_);
      startRequest_ = false;
    }
    lastError_.exchange(code);
  }
  startCondition_.notify_all();
  stateCondition_.notify_all();
}

// Order of answers: running or any recorded image gives 0. Then a stored error. Then a request
// withdrawn while the thread lives gives DECLINED. A thread that ended gives THREAD, and no change
// within kThreadWaitMs gives TIMEOUT. The predicate calls startRequested, taking startMutex_ while
// stateMutex_ is held.
std::uint32_t CCamRecorder::waitForRunStart(const char* owner) {
  const std::uint32_t h = log_handle(camera_);
  std::unique_lock lock(stateMutex_);
  const bool settled =
      stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs), [&] {
        return running_.load() || recordedCount() > 0 || !threadAlive_ ||
               lastError_.load() != 0 || !startRequested();
      });
  if (running_.load() || recordedCount() > 0) return 0;
  const std::uint32_t error = lastError_.load();
  if (error != 0) {
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start Recording failed due to error in camera, %X",
               owner, error);
    return error;
  }
  if (settled && threadAlive_) {
    // A stop from another thread withdrew the request before the camera started.
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start withdrawn by a stop", owner);
    return WEK_CAPTURE_ERR_DECLINED;
  }
  log_printf(LOG_FLAG_ERROR, h, "%s::start: Start acquisition failed", owner);
  return settled ? WEK_CAPTURE_ERR_THREAD : WEK_CAPTURE_ERR_TIMEOUT;
}

// Returns 0 as soon as the running flag is clear, or TIMEOUT after kThreadWaitMs.
std::uint32_t CCamRecorder::waitForRunEnd(const char* owner) {
  std::unique_lock lock(stateMutex_);
  if (!stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs),
                                [&] { return !running_.load(); })) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::stop: Stop acquisition timed out", owner);
    return WEK_CAPTURE_ERR_TIMEOUT;
  }
  return 0;
}

}  // namespace wek::capture
