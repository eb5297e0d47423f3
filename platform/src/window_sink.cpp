/*
 * Keeps callback sinks that are addressed by opaque handles in one process-wide registry.
 * create_window_sink stores the function and its context under a freshly counted key.
 * post_to_window_sink finds the sink under the mutex and records the calling thread. It then runs
 * the callback without the lock, removes the thread again and wakes any waiters.
 * destroy_window_sink erases the entry at once, so new posts fail, and then waits until every
 * thread other than itself has left the callback. A callback can therefore destroy its own sink,
 * and the shared_ptr keeps the Sink alive for posts already running.
 */
#include "wek/platform/window_sink.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace wek::platform {
namespace {

struct Sink {
  WindowSinkFunction function;
  void* context;
  std::vector<std::thread::id> callers;  // threads inside the callback now
};

struct Registry {
  std::mutex mutex;
  std::condition_variable callback_done;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Sink>> sinks;
  std::uintptr_t next = 0;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives past static destructors of other libraries
  return *r;
}

// Only reinterprets the handle; an unknown or foreign handle simply finds no entry.
std::uintptr_t key(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

}  // namespace

HANDLE create_window_sink(WindowSinkFunction function, void* context) {
  if (function == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Handles count up and are never reused; the low bits keep them apart from real addresses.
  const std::uintptr_t k = (++r.next << 4) | 0x3;
  // The first sink gets key (1 << 4) | 3 = 0x13 and the second gets 0x23.
  r.sinks.emplace(k, std::make_shared<Sink>(Sink{function, context, {}}));
  return reinterpret_cast<HANDLE>(k);
}

void destroy_window_sink(HANDLE sink) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  auto it = r.sinks.find(key(sink));
  if (it == r.sinks.end()) return;
  std::shared_ptr<Sink> s = std::move(it->second);
  r.sinks.erase(it);
  const auto self = std::this_thread::get_id();
  r.callback_done.wait(lock, [&] {
    return std::all_of(s->callers.begin(), s->callers.end(), [&](auto id) { return id == self; });
  });
}

bool is_window_sink(HANDLE sink) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.sinks.count(key(sink)) != 0;
}

bool post_to_window_sink(HANDLE sink, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  Registry& r = registry();
  std::shared_ptr<Sink> s;
  const auto self = std::this_thread::get_id();
  {
    std::lock_guard lock(r.mutex);
    auto it = r.sinks.find(key(sink));
    if (it == r.sinks.end()) return false;
    s = it->second;
    s->callers.push_back(self);
  }
  // The lock is not held here, so the callback may itself post, create or destroy sinks without
  // deadlock.
  s->function(s->context, message, wparam, lparam);
  {
    std::lock_guard lock(r.mutex);
    // Erases one entry for this thread, so nested posts from the same thread each remove only
    // their own.
    s->callers.erase(std::find(s->callers.begin(), s->callers.end(), self));
  }
  r.callback_done.notify_all();
  return true;
}

}  // namespace wek::platform
