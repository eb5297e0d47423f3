// An interface driver for the tests: one camera whose telegram answers the test replaces
// (FakeDriver_SetAnswer) and whose image requests it ends by hand (FakeDriver_EndRequests), so a
// test can hand the library malformed or hostile answers and see what it makes of them.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "fake_telegrams.h"
#include "wek/platform/event.h"
#include "wek/platform/export.h"
#include "wek/platform/types.h"

namespace {

using tq5test::fake::answer;

struct Request {
  HANDLE event;
  std::uint32_t* status;
};

struct State {
  std::mutex mutex;
  std::map<std::uint16_t, std::vector<std::uint8_t>> answers;  // by request code
  std::deque<Request> queue;
  std::uint32_t image_buffer_result = 0;
  int opens = 0, closes = 0;
};

State& state() {
  static State s;
  return s;
}

HANDLE const kHandle = reinterpret_cast<HANDLE>(0x5EED);

// A 64 x 32 camera with 16-bit pixels, region the whole sensor.
void defaults(State& s) {
  s.answers.clear();
  s.answers[0x0110] = answer(0x0110, 23, {{4, 0x1234}, {8, 77}});
  s.answers[0x0111] = tq5test::fake::description();
  s.answers[0x0211] = answer(0x0211, 13, {{4, 1}, {6, 1}, {8, 64}, {10, 32}});
  s.answers[0x0311] = s.answers[0x0211];
  s.answers[0x0A14] = answer(0x0A14, 5, {});
  s.answers[0x0614] = answer(0x0614, 7, {{4, 1}});
}

}  // namespace

extern "C" {

WEK_EXPORT void FakeDriver_Reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  defaults(s);
  s.queue.clear();
  s.image_buffer_result = 0;
  s.opens = s.closes = 0;
}

// The bytes the driver answers `code` with from now on (size 0: the command is not served).
WEK_EXPORT void FakeDriver_SetAnswer(std::uint16_t code, const std::uint8_t* bytes, std::uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (size == 0) s.answers.erase(code);
  else s.answers[code].assign(bytes, bytes + size);
}

WEK_EXPORT void FakeDriver_SetImageBufferResult(std::uint32_t result) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.image_buffer_result = result;
}

// Ends the oldest `count` queued requests with `status`; returns how many it ended.
WEK_EXPORT std::uint32_t FakeDriver_EndRequests(std::uint32_t count, std::uint32_t status) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint32_t n = 0;
  for (; n < count && !s.queue.empty(); ++n) {
    *s.queue.front().status = status;
    wek::platform::set_event(s.queue.front().event);
    s.queue.pop_front();
  }
  return n;
}

WEK_EXPORT int FakeDriver_Opens() { return state().opens; }
WEK_EXPORT int FakeDriver_Closes() { return state().closes; }

WEK_EXPORT std::uint32_t Open_Cam_Ext(std::uint32_t, HANDLE* handle, void*) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.opens;
  *handle = kHandle;
  return 0;
}

WEK_EXPORT std::uint32_t Close_Cam(HANDLE* handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.closes;
  *handle = nullptr;
  return 0;
}

WEK_EXPORT std::uint32_t Control_Command(HANDLE, void* in, std::uint32_t, void* out, std::uint32_t size_out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::uint16_t code;
  std::memcpy(&code, in, 2);
  auto it = s.answers.find(code);
  if (it == s.answers.end()) return 0x80031020;
  std::memcpy(out, it->second.data(), std::min<std::size_t>(size_out, it->second.size()));
  return 0;
}

WEK_EXPORT std::uint32_t Set_Timeouts(HANDLE, std::uint32_t*, std::uint32_t) { return 0; }
WEK_EXPORT std::uint32_t Set_Image_Parameters(HANDLE, void*, std::uint32_t) { return 0; }
WEK_EXPORT std::uint32_t Get_Image_Transfer_Mode(HANDLE, void*, std::uint32_t) { return 0; }
WEK_EXPORT std::uint32_t Get_Pending_Buffer(HANDLE, std::uint32_t* count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  *count = static_cast<std::uint32_t>(s.queue.size());
  return 0;
}

WEK_EXPORT std::uint32_t Set_Image_Buffer(HANDLE, HANDLE event, std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t, void*, std::uint32_t, std::uint32_t* status) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.image_buffer_result != 0) return s.image_buffer_result;
  *status = 0x80342033;
  wek::platform::reset_event(event);
  s.queue.push_back({event, status});
  return 0;
}

WEK_EXPORT std::uint32_t Cancel_Images(HANDLE) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Request& r : s.queue) {
    *r.status = 0x80342010;
    wek::platform::set_event(r.event);
  }
  s.queue.clear();
  return 0;
}

}  // extern "C"
