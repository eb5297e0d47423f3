#include "opencl_guard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "develop_log.h"
#include "gpu_backends.h"
#include "gpu_settings.h"

namespace wek::develop {
namespace {

std::uint32_t g_state = 0;
int g_error = 0;
char g_device_name[60] = "No GPU available";
char g_device_info[60] = "No GPU available";
std::optional<std::chrono::steady_clock::time_point> g_last_mark;

void write_state() {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", g_state);
  write_gpu_setting("OpenCLState", text);
}

}  // namespace

std::uint32_t read_opencl_state() {
  const long v = read_gpu_setting("OpenCLState", 0);
  g_state = static_cast<std::uint32_t>(v);
  return g_state;
}

std::uint32_t opencl_state() { return g_state; }

void update_opencl_state(std::uint32_t set, std::uint32_t clear) {
  g_state = (g_state | set) & ~clear;
  write_state();
}

int opencl_error() { return g_error; }
void set_opencl_error(int code) { g_error = code; }

void set_opencl_device_texts(const char* device_name, const char* driver_version, std::uint64_t memory_bytes) {
  std::snprintf(g_device_name, sizeof g_device_name, "%s\r\n", device_name);
  std::snprintf(g_device_info, sizeof g_device_info, "%s;RAM: %lluMB\r\n", driver_version,
                static_cast<unsigned long long>(memory_bytes >> 20));
}

const char* opencl_device_name_text() { return g_device_name; }
const char* opencl_device_memory_text() { return g_device_info; }

double elapsed_ms() {
  const auto now = std::chrono::steady_clock::now();
  double ms = 0;
  if (g_last_mark) ms = std::chrono::duration<double, std::milli>(now - *g_last_mark).count();
  g_last_mark = now;
  return ms;
}

void log_gpu_error(const char* text, int code) { log_info("Error %d in %s\r\n", code, text); }

void crash_point(const char* name) {
  const char* which = std::getenv("WEK_DEVELOP_TEST_CRASH");
  if (which && std::strcmp(which, name) == 0) std::abort();
}

}  // namespace wek::develop
