// Synchronisation shared by the stream channels of every camera the Driver opens.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace wek::gvlink {

struct SyncCtrl {
  std::mutex mutex;
  std::condition_variable condition;
  std::uint32_t value = 0;
};

}  // namespace wek::gvlink
