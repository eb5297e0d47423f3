// An object a driver library keeps for its whole life: made by whichever thread asks first
// and freed only by the library's last unload step, never by a static destructor that may
// run before the unload step still needs it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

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

// The one driver object of the process behind the registry mutex: made by the first entry
// point that needs it, held by callers through shared pointers.
template <typename D>
struct DriverSlot {
  std::mutex mutex;
  std::shared_ptr<D> driver;  // under mutex

  std::shared_ptr<D> instance() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!driver) driver = std::make_shared<D>();
    return driver;
  }
  std::shared_ptr<D> existing() {
    std::lock_guard<std::mutex> guard(mutex);
    return driver;
  }
};

}  // namespace wek::ifdrv
