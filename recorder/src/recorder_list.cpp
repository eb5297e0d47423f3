/*
 * Holds the process-wide recorder list behind one mutex, which each method locks for its whole
 * body. find matches a handle against the stored addresses. snapshot returns a copy of the shared
 * references, so a caller can walk them without holding the lock.
 */
#include "recorder_list.h"

#include <algorithm>

namespace wek::capture {

RecorderList& RecorderList::instance() {
  static RecorderList* list = new RecorderList;  // outlives every export, even at exit
  return *list;
}

void RecorderList::add(std::shared_ptr<CRecorder> recorder) {
  std::lock_guard lock(mutex_);
  list_.push_back(std::move(recorder));
}

std::shared_ptr<CRecorder> RecorderList::find(const void* handle, bool* empty) {
  std::lock_guard lock(mutex_);
  *empty = list_.empty();
  for (const auto& r : list_)
    if (r.get() == handle) return r;
  return nullptr;
}

void RecorderList::remove(const CRecorder* recorder) {
  std::lock_guard lock(mutex_);
  std::erase_if(list_, [recorder](const auto& r) { return r.get() == recorder; });
}

std::vector<std::shared_ptr<CRecorder>> RecorderList::snapshot() {
  std::lock_guard lock(mutex_);
  return list_;
}

bool RecorderList::empty() {
  std::lock_guard lock(mutex_);
  return list_.empty();
}

}  // namespace wek::capture
