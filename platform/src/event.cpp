/*
 * Emulates waitable events with auto or manual reset, optionally named, within one process. Each
 * handle maps through one global table to a shared Event, and several handles from repeated create
 * or open by name may share one Event. The name map holds only weak references, so an event lives
 * only while something still refers to it. A waiting thread registers a stack Waiter on each event
 * it waits for and sleeps on that Waiter's condition variable until a set wakes it or the deadline
 * passes.
 */
#include "wek/platform/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace wek::platform {
namespace {

// One lock guards every event's state: a waiter on several events must see them change
// atomically. Setting an event wakes only the threads that wait on it.
struct Waiter {
  std::condition_variable cv;
};

struct Event {
  bool manual_reset = false;
  bool signaled = false;
  std::string name;
  std::vector<Waiter*> waiters;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<Event>> handles;
  std::unordered_map<std::string, std::weak_ptr<Event>> names;
  std::uintptr_t next_id = 0x1000;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: handles may be used during static teardown
  return *t;
}

std::shared_ptr<Event> find(Table& t, HANDLE h) {
  auto it = t.handles.find(h);
  return it == t.handles.end() ? nullptr : it->second;
}

HANDLE add_handle(Table& t, std::shared_ptr<Event> ev) {
  // Ids only grow, by 0x10, so a closed handle's value is never handed out again and a stale
  // handle fails lookups instead of reaching a different event.
  t.next_id += 0x10;
  HANDLE h = reinterpret_cast<HANDLE>(t.next_id);
  t.handles.emplace(h, std::move(ev));
  return h;
}

// Consumes the signal of an auto-reset event; returns whether the event was set.
bool take(Event& ev) {
  if (!ev.signaled) return false;
  if (!ev.manual_reset) ev.signaled = false;
  return true;
}

}  // namespace

// When `name` names a live event, a new handle to it is returned with *existed set, and
// manual_reset and initially_set are ignored.
HANDLE create_event(bool manual_reset, bool initially_set, const std::string& name, bool* existed) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (existed) *existed = false;
  if (!name.empty()) {
    auto it = t.names.find(name);
    if (it != t.names.end()) {
      if (auto ev = it->second.lock()) {
        if (existed) *existed = true;
        return add_handle(t, ev);
      }
    }
  }
  auto ev = std::make_shared<Event>();
  ev->manual_reset = manual_reset;
  ev->signaled = initially_set;
  ev->name = name;
  if (!name.empty()) t.names[name] = ev;
  return add_handle(t, std::move(ev));
}

HANDLE open_event(const std::string& name) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.names.find(name);
  if (it == t.names.end()) return nullptr;
  auto ev = it->second.lock();
  return ev ? add_handle(t, ev) : nullptr;
}

bool set_event(HANDLE h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto ev = find(t, h);
  if (!ev) return false;
  ev->signaled = true;
  // Every waiter on this event is woken and rescans its own events; for an auto-reset event only
  // the first waiter to take the signal gets it.
  for (Waiter* w : ev->waiters) w->cv.notify_all();
  return true;
}

bool reset_event(HANDLE h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto ev = find(t, h);
  if (!ev) return false;
  ev->signaled = false;
  return true;
}

WaitResult wait_for(HANDLE h, std::uint32_t timeout_ms) {
  const HANDLE one[1] = {h};
  return wait_for_any(one, timeout_ms).result;
}

WaitAnyResult wait_for_any(std::span<const HANDLE> handles, std::uint32_t timeout_ms) {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  std::vector<std::shared_ptr<Event>> events;
  events.reserve(handles.size());
  for (HANDLE h : handles) {
    auto ev = find(t, h);
    // One unknown handle fails the whole wait before any signal is consumed.
    if (!ev) return {WaitResult::failed, 0};
    events.push_back(std::move(ev));
  }
  if (events.empty()) return {WaitResult::failed, 0};

  // Scans in handle order, so when several events are set the lowest index is reported, and only
  // that event's auto-reset signal is consumed.
  auto first_set = [&]() -> std::ptrdiff_t {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (take(*events[i])) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };
  if (auto i = first_set(); i >= 0) return {WaitResult::signaled, static_cast<std::size_t>(i)};
  if (timeout_ms == 0) return {WaitResult::timeout, 0};

  Waiter waiter;
  // Registration happens under the same lock as the check above, so a set between the check and
  // the sleep cannot be missed.
  for (auto& ev : events) ev->waiters.push_back(&waiter);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  WaitAnyResult result{WaitResult::timeout, 0};
  for (;;) {
    if (auto i = first_set(); i >= 0) {
      result = {WaitResult::signaled, static_cast<std::size_t>(i)};
      break;
    }
    if (timeout_ms == kInfinite) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A set that lands just as the deadline passes still counts as signaled.
      if (auto i = first_set(); i >= 0) result = {WaitResult::signaled, static_cast<std::size_t>(i)};
      break;
    }
  }
  // The Waiter lives in this stack frame, so it must leave every event's list before returning.
  for (auto& ev : events) std::erase(ev->waiters, &waiter);
  return result;
}

bool close_event(HANDLE h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.handles.find(h);
  if (it == t.handles.end()) return false;
  auto ev = std::move(it->second);
  t.handles.erase(it);
  // The name is freed only when no other handle or running wait still shares the event.
  if (!ev->name.empty() && ev.use_count() == 1) t.names.erase(ev->name);
  return true;
}

bool is_event(HANDLE h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.handles.contains(h);
}

}  // namespace wek::platform
