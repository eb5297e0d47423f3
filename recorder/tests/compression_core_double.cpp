// Test double of the outside compression core (built as libdpcore.so, and as an empty
// libjetraw.so): it records each call and fails the calls a test names.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#define DOUBLE_API extern "C" __attribute__((visibility("default")))

namespace {
std::mutex mutex;
std::string calls;
std::string failing;
int failure = 0;
std::wstring log_file;

// Appends the name to the call log under the lock and returns the set failure code only when the
// name matches the failing one exactly, else 0. For dpcore_set_loglevel the logged name carries
// the level, so a test must name "dpcore_set_loglevel 0" to fail it.
int record(const char* name) {
  std::lock_guard lock(mutex);
  calls += name;
  calls += '\n';
  return failing == name ? failure : 0;
}
}  // namespace

#ifdef DOUBLE_DPCORE
DOUBLE_API int dpcore_init() { return record("dpcore_init"); }
DOUBLE_API int dpcore_set_loglevel(int level) {
  return record(("dpcore_set_loglevel " + std::to_string(level)).c_str());
}
DOUBLE_API int dpcore_set_logfile(const wchar_t* path) {
  {
    std::lock_guard lock(mutex);
    log_file = path;
  }
  return record("dpcore_set_logfile");
}
DOUBLE_API int dpcore_register_camhandle(void*) { return record("dpcore_register_camhandle"); }
DOUBLE_API int dpcore_prepare_image_with_camhandle(std::uint16_t* pixels, std::int32_t count,
                                                   void*, float) {
  // Inverts every pixel bit by bit, so a test can tell the image went through the core: pixel 1
  // comes back as 0xFFFE.
  for (std::int32_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint16_t>(~pixels[i]);
  return record("dpcore_prepare_image_with_camhandle");
}

// Control of the double.
DOUBLE_API void dpdouble_fail(const char* function, int result) {
  std::lock_guard lock(mutex);
  // A null name clears the failing name, so no call fails from then on.
  failing = function ? function : "";
  failure = result;
}
DOUBLE_API void dpdouble_calls(char* text, std::size_t size) {
  std::lock_guard lock(mutex);
  // Truncates to size - 1 characters, and empties the log after each read, so each read returns
  // only the calls made since the one before.
  std::snprintf(text, size, "%s", calls.c_str());
  calls.clear();
}
DOUBLE_API void dpdouble_log_file(wchar_t* text, std::size_t size) {
  std::lock_guard lock(mutex);
  // Copies at most size - 1 wide characters and always ends the text in its last slot.
  std::wcsncpy(text, log_file.c_str(), size - 1);
  text[size - 1] = L'\0';
}
#endif
