// A one-shot signal that any number of threads may wait on, each with its own time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wek::campanel {

class Latch {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    done_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool set_ = false;
};

}  // namespace wek::campanel
