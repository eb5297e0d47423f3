// The producer's last error per thread, as GCGetLastError reports it to the calling thread.
//
// Kept in a table the producer owns, not in thread-local storage: a producer is loaded and
// unloaded at run time, and the thread-local blocks of an unloaded library leave stale
// entries behind in every thread that touched them, which leak checkers then walk into.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "wek/gentl/gentl.h"

namespace wek::simproducer {

class LastErrors {
 public:
  struct Entry {
    GenTL::GC_ERROR code = GenTL::GC_ERR_SUCCESS;
    std::string text;
  };

  // Records the calling thread's last error.
  void set(GenTL::GC_ERROR code, const std::string& text);
  // The calling thread's last error; success with no text when it has none.
  Entry get() const;

 private:
  // Entries of threads that have ended are dropped once the table holds this many, so it
  // grows with the threads alive, not with every thread that ever failed a call.
  static constexpr std::size_t kPruneAt = 64;
  void drop_ended_threads();

  mutable std::mutex mu_;
  std::unordered_map<pid_t, Entry> entries_;
  std::size_t prune_at_ = kPruneAt;
};

}  // namespace wek::simproducer
