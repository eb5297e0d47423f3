// Turn-taking of the cameras that stream synchronised: one SyncCtrl per driver, shared by
// every stream channel it opens; a camera holds `busy` from the first request of an image
// until the image has ended. A channel that stops streaming wakes the waiters, so that a
// camera waiting for its turn sees its own stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace wek::gvlink {

struct SyncCtrl {
  std::mutex mutex;
  std::condition_variable condition;
  bool busy = false;
};

}  // namespace wek::gvlink
