// CCamRecorderThreaded: a per-camera recorder whose acquisition thread runs a recording when
// asked: the start request handed to the thread, the waits of start and stop for it, the
// thread's errors and the event that wakes it from its wait for the camera.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "cam_recorder.h"

namespace wek::capture {

class CCamRecorderThreaded : public CCamRecorder {
 public:
  using CCamRecorder::CCamRecorder;

  // How long start and stop wait for the acquisition thread.
  static constexpr std::uint32_t kThreadWaitMs = 10000;

 protected:
  // Clears the last error, sets the start request and waits until the run began, failed,
  // was withdrawn or the thread ended; `owner` names the class in the log lines.
  std::uint32_t requestStart(const char* owner);
  // Withdraws the start request and wakes the thread.
  void withdrawStart();
  // Waits until the running flag is clear.
  std::uint32_t waitRunEnd(const char* owner);
  void markThreadAlive();
  bool threadAlive();
  void threadEnded();
  void setRunning(bool on);
  bool startRequested();
  // Stores an error of the thread in the last-error word and wakes a waiting start.
  void storeError(std::uint32_t code);
  // A start the camera refused: the error and the withdrawn request in one step, so that the
  // waiting start answers with the error and a later start's request is never withdrawn.
  void failStart(std::uint32_t code);
  // The thread's wake event (null when no thread waits) and setting it.
  void setWakeEvent(HANDLE event);
  void wakeThread();

  std::mutex stateMutex_;
  std::condition_variable stateCondition_;
  bool threadAlive_ = false;
  std::mutex wakeMutex_;
  HANDLE wakeEvent_ = nullptr;
};

}  // namespace wek::capture
