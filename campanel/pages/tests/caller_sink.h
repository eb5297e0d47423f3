// The caller's window of a page test: keeps the lParam of every change message (0x8101) posted
// to it.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "wek/platform/window_sink.h"

namespace wek::campanel::pages::test {

inline constexpr std::uint32_t kCallerChangeMessage = 0x8101;

class CallerSink {
 public:
  CallerSink() : sink_(platform::create_window_sink(&receive, this)) {}
  ~CallerSink() { platform::destroy_window_sink(sink_); }
  CallerSink(const CallerSink&) = delete;
  CallerSink& operator=(const CallerSink&) = delete;
  HANDLE handle() const { return sink_; }
  // The change messages posted so far (the callback runs on the posting thread).
  std::vector<LPARAM> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(got_, {});
  }

 private:
  static void receive(void* self, std::uint32_t message, WPARAM, LPARAM lparam) {
    auto* s = static_cast<CallerSink*>(self);
    std::lock_guard lock(s->mutex_);
    if (message == kCallerChangeMessage) s->got_.push_back(lparam);
  }
  std::mutex mutex_;
  std::vector<LPARAM> got_;
  HANDLE sink_;
};

}  // namespace wek::campanel::pages::test
