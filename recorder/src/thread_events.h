// The kernel events of an acquisition thread: one per camera buffer and those that wake it,
// closed when the thread ends.
#pragma once

#include <vector>

#include "wek/platform/event.h"

namespace wek::capture {

struct ThreadEvents {
  std::vector<HANDLE> handles;
  explicit ThreadEvents(int n) {
    for (int i = 0; i < n; ++i) handles.push_back(wek::platform::create_event(true, false));
  }
  ~ThreadEvents() {
    for (HANDLE e : handles) wek::platform::close_event(e);
  }
  ThreadEvents(const ThreadEvents&) = delete;
  ThreadEvents& operator=(const ThreadEvents&) = delete;
};

inline bool signalled(HANDLE event) {
  return wek::platform::wait_for(event, 0) == wek::platform::WaitResult::signaled;
}

}  // namespace wek::capture
