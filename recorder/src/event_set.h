// Manual-reset events that the recorder's threads queue with camera buffers, closed when the
// thread ends.
#pragma once

#include <vector>

#include "wek/platform/event.h"

namespace wek::capture {

struct EventSet {
  std::vector<HANDLE> handles;
  explicit EventSet(int n) {
    for (int i = 0; i < n; ++i) handles.push_back(wek::platform::create_event(true, false));
  }
  ~EventSet() {
    for (HANDLE e : handles) wek::platform::close_event(e);
  }
  EventSet(const EventSet&) = delete;
  EventSet& operator=(const EventSet&) = delete;
  bool complete() const {
    for (HANDLE e : handles)
      if (e == nullptr) return false;
    return true;
  }
};

inline bool signalled(HANDLE event) {
  return wek::platform::wait_for(event, 0) == wek::platform::WaitResult::signaled;
}

}  // namespace wek::capture
