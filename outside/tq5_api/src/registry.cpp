#include "registry.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace wek::tq5 {
namespace {

struct State {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<Camera>> open;
  std::vector<SimCameraSpec> cameras;
  bool cameras_set = false;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> injections;
  std::deque<std::string> log;
};

State& state() {
  static State* s = new State;  // lives to the end of the process, past static destructors
  return *s;
}

constexpr std::size_t kMaxLogLines = 20000;

std::uint16_t next_number(const std::vector<SimCameraSpec>& list, std::uint16_t iface) {
  std::uint16_t n = 0;
  for (const SimCameraSpec& c : list) {
    if (c.interface_type == iface) ++n;
  }
  return n;
}

SimCameraSpec add_locked(State& s, const Profile* p, std::uint32_t serial, std::uint32_t ip) {
  SimCameraSpec camera_entry{p, serial, ip, p->interface_type, next_number(s.cameras, p->interface_type)};
  s.cameras.push_back(camera_entry);
  return camera_entry;
}

void ensure_defaults(State& s) {
  if (s.cameras_set) return;
  s.cameras_set = true;
  std::uint32_t serial = 10001;
  std::uint32_t ip = 0xC000020A;  // 192.0.2.10
  for (const Profile& p : profiles()) {
    add_locked(s, &p, serial++, p.interface_type == WEK_INTERFACE_GIGE ? ip++ : 0);
  }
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

std::optional<SimCameraSpec> find_camera(std::uint16_t interface_type, std::uint16_t number,
                                         std::uint32_t ip) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensure_defaults(s);
  std::uint16_t index = 0;
  for (const SimCameraSpec& c : s.cameras) {
    if (interface_type != WEK_INTERFACE_ANY && c.interface_type != interface_type) continue;
    if (ip != 0) {
      if (c.ip == ip) return c;
      continue;
    }
    if (index++ == number) return c;
  }
  return std::nullopt;
}

bool is_open(std::uint32_t serial) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& [h, c] : s.open) {
    if (c->serial == serial) return true;
  }
  return false;
}

void register_camera(const std::shared_ptr<Camera>& cam) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open[cam->handle()] = cam;
}

std::shared_ptr<Camera> unregister_camera(HANDLE handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.open.find(handle);
  if (it == s.open.end()) return nullptr;
  auto cam = it->second;
  s.open.erase(it);
  return cam;
}

void reset_cameras() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cameras.clear();
  s.cameras_set = false;
}

void clear_cameras() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cameras.clear();
  s.cameras_set = true;
}

SimCameraSpec add_camera(const Profile* profile, std::uint32_t serial, std::uint32_t ip) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ensure_defaults(s);
  return add_locked(s, profile, serial, ip);
}

std::optional<std::uint32_t> take_injection(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.injections.empty()) return std::nullopt;
  auto it = s.injections.find(function);
  if (it == s.injections.end()) return std::nullopt;
  std::uint32_t result = it->second.first;
  if (--it->second.second == 0) s.injections.erase(it);
  return result;
}

void inject(const std::string& function, std::uint32_t result, std::uint32_t count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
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
  std::snprintf(line, sizeof line, "%s %p 0x%08X\n", function, handle, result);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.emplace_back(line);
  if (s.log.size() > kMaxLogLines) s.log.pop_front();
}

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
