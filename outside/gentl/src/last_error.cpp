#include "last_error.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wek::simproducer {

namespace {
bool thread_alive(pid_t tid) { return tgkill(getpid(), tid, 0) == 0 || errno != ESRCH; }
}  // namespace

void LastErrors::set(GenTL::GC_ERROR code, const std::string& text) {
  const pid_t self = gettid();
  std::lock_guard lock(mu_);
  Entry& e = entries_[self];
  e.code = code;
  e.text = text;
  if (entries_.size() >= prune_at_) drop_ended_threads();
}

LastErrors::Entry LastErrors::get() const {
  const pid_t self = gettid();
  std::lock_guard lock(mu_);
  const auto it = entries_.find(self);
  return it == entries_.end() ? Entry{} : it->second;
}

void LastErrors::drop_ended_threads() {
  std::erase_if(entries_, [](const auto& e) { return !thread_alive(e.first); });
  // With many threads alive the next sweep waits until the table has doubled, so a sweep
  // costs little per recorded error.
  prune_at_ = std::max(kPruneAt, entries_.size() * 2);
}

}  // namespace wek::simproducer
