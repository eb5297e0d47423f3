// An object a driver library keeps for its whole life: made by whichever thread asks first
// and freed only by the library's last unload step, never by a static destructor that may
// run before the unload step still needs it.
#pragma once

#include <atomic>

namespace wek::ifdrv {

template <typename T>
class LibraryObject {
 public:
  T& get() {
    T* current = object_.load(std::memory_order_acquire);
    if (current) return *current;
    auto* fresh = new T;
    // A thread that loses the race frees its copy.
    if (object_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *current;
  }
  // The object when it exists, else null.
  T* peek() const { return object_.load(std::memory_order_acquire); }
  void release() { delete object_.exchange(nullptr); }

 private:
  std::atomic<T*> object_{nullptr};
};

}  // namespace wek::ifdrv
