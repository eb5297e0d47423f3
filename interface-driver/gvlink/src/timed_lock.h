// A lock whose takers wait for it at most a given time, built on a plain mutex and a
// condition variable (every thread checker understands those).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wek::gvlink {

class TimedLock {
 public:
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!free_.wait_for(guard, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

}  // namespace wek::gvlink
