/*
 * Keeps process-wide simulator state behind one mutex: the cameras that can be opened, the open
 * cameras by handle, injected results per function name and a bounded call log. The list of
 * openable cameras is filled lazily from the profiles through ensure_defaults, on the first
 * find_camera or add_camera. reset_cameras empties the list and lets the defaults return on next
 * use, while clear_cameras empties it and keeps it empty. The handle map is kept apart from the
 * list, so an open camera stays reachable by handle after the list is emptied. Every public
 * function holds the mutex for its whole body.
 */
#include "registry.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace wek::tq5 {
namespace {

struct State {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<Camera>> open;
  std::vector<std::shared_ptr<Camera>> cameras;
  // True once the list has been filled or deliberately emptied; ensure_defaults refills only while
  // it is false.
  bool cameras_set = false;
  // Function name to (result to return, calls left that get it).
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> injections;
  std::deque<std::string> log;
};

State& state() {
  static State* s = new State;  // lives to the end of the process, past static destructors
  return *s;
}

constexpr std::size_t kMaxLogLines = 20000;

// Numbers the new camera by how many earlier list entries share its interface type, so the first
// camera of each interface gets 0, the next 1. The caller holds the mutex.
std::shared_ptr<Camera> add_locked(State& s, const WEK_SimCamera& description) {
  auto cam = std::make_shared<Camera>(description);
  for (const auto& c : s.cameras) {
    if (c->model.type.interfaceType == description.type.interfaceType) ++cam->number;
  }
  s.cameras.push_back(cam);
  return cam;
}

// Gives the profiles consecutive serials from 10001. Only GigE profiles get an address, and the
// address moves up by one per GigE camera; every other camera gets 0.
void ensure_defaults(State& s) {
  if (s.cameras_set) return;
  s.cameras_set = true;
  std::uint32_t serial = 10001;
  std::uint32_t ip = 0xC000020A;  // 192.0.2.10
  for (const Profile& p : profiles())
    add_locked(s, describe(p, serial++, p.interface_type == WEK_INTERFACE_GIGE ? ip++ : 0));
}

}  // namespace

std::shared_ptr<Camera> lookup(HANDLE handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.open.find(handle);
  return it == s.open.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Camera>> open_cameras() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<std::shared_ptr<Camera>> v;
  for (auto& [h, c] : s.open) v.push_back(c);
  return v;
}

// The list first, then any open camera that is no longer in it (for example after reset_cameras),
// each camera once.
std::vector<std::shared_ptr<Camera>> all_cameras() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<std::shared_ptr<Camera>> v = s.cameras;
  for (auto& [h, c] : s.open) {
    if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
  }
  return v;
}

// A nonzero ip ignores number and returns the first camera with that address that passes the
// interface filter. Otherwise number is a zero-based index among the cameras that pass the filter.
// Example: list USB, GigE, USB, then interface USB with number 1 gives the third entry. Open
// cameras are not searched.
std::shared_ptr<Camera> find_camera(std::uint16_t interface_type, std::uint16_t number,
                                    std::uint32_t ip) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensure_defaults(s);
  std::uint16_t index = 0;
  for (const auto& c : s.cameras) {
    if (interface_type != WEK_INTERFACE_ANY && c->model.type.interfaceType != interface_type) continue;
    if (ip != 0) {
      if (c->model.ipAddress == ip) return c;
      continue;
    }
    if (index++ == number) return c;
  }
  return nullptr;
}

void register_camera(const std::shared_ptr<Camera>& cam) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open[cam->handle()] = cam;
}

void unregister_camera(HANDLE handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open.erase(handle);
}

void reset_cameras() {
  State& s = state();
  std::vector<std::shared_ptr<Camera>> gone;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(s.mutex);
  // The handle map is left as it is. With cameras_set false, the next find_camera or add_camera
  // refills the defaults.
  gone.swap(s.cameras);
  s.cameras_set = false;
}

void clear_cameras() {
  State& s = state();
  std::vector<std::shared_ptr<Camera>> gone;
  std::lock_guard<std::mutex> lock(s.mutex);
  gone.swap(s.cameras);
  // cameras_set stays true, so the list stays empty until add_camera.
  s.cameras_set = true;
}

std::shared_ptr<Camera> add_camera(const WEK_SimCamera& description) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Defaults are filled first, so an added camera comes after them and is numbered after them.
  ensure_defaults(s);
  return add_locked(s, description);
}

std::optional<std::uint32_t> take_injection(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An empty map returns at once, without a lookup by name.
  if (s.injections.empty()) return std::nullopt;
  auto it = s.injections.find(function);
  if (it == s.injections.end()) return std::nullopt;
  std::uint32_t result = it->second.first;
  // Each take uses up one of the count; the entry goes when the count reaches zero.
  if (--it->second.second == 0) s.injections.erase(it);
  return result;
}

void inject(const std::string& function, std::uint32_t result, std::uint32_t count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A count of 0 removes the entry; any other count replaces an earlier entry for the function.
  if (count == 0) {
    s.injections.erase(function);
  } else {
    s.injections[function] = {result, count};
  }
}

void clear_injections() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.injections.clear();
}

void log_call(const char* function, HANDLE handle, std::uint32_t result) {
  char line[160];
  // Formatted before the lock is taken; snprintf cuts a longer line to fit the 160-byte buffer.
  std::snprintf(line, sizeof line, "%s %p 0x%08X\n", function, handle, result);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.emplace_back(line);
  if (s.log.size() > kMaxLogLines) s.log.pop_front();
}

// Each stored line already ends in a newline, so the text is a plain join, oldest first.
std::string call_log() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string text;
  for (const std::string& l : s.log) text += l;
  return text;
}

void clear_call_log() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.clear();
}

}  // namespace wek::tq5
