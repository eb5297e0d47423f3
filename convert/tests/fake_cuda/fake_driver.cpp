// A test-only CUDA driver with one pretend device on the host. Tests steer it through the
// exported wek_fake_cuda_* functions: fault injection by call name, the device's size and
// compute capability, counts of what is live, of the calls carried out and of misuses seen.
// Built once complete and once for each driver function a test needs to be missing: the
// build renames that one (-DcuX=omitted_cuX), so the library does not export it.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "fake_state.h"

namespace wek_fake_cuda {
namespace {

std::mutex g_mutex;
std::string g_failing_call;
int g_failing_result = 0;
long g_failing_countdown = 0;  // > 0: only that call (counted from the injection) fails
std::map<std::string, long> g_calls;  // calls carried out (not failed by injection), by name
std::atomic<bool> g_initialised{false};
std::atomic<int> g_devices{1};
std::atomic<long> g_violations{0};

}  // namespace

int injected(const char* call) {
  std::lock_guard lock(g_mutex);
  if (g_failing_call != call) {
    ++g_calls[call];
    return kSuccess;
  }
  if (g_failing_countdown > 0) {
    if (--g_failing_countdown != 0) {
      ++g_calls[call];
      return kSuccess;
    }
    g_failing_call.clear();  // the chosen call fails once
  }
  if (g_failing_result < 0) throw std::runtime_error(std::string("fake driver fault in ") + call);
  return g_failing_result;
}

void violation(const std::string& what) {
  ++g_violations;
  std::fprintf(stderr, "fake CUDA driver: %s\n", what.c_str());
}

bool initialised() { return g_initialised; }

}  // namespace wek_fake_cuda

using namespace wek_fake_cuda;

// Every later call named `call` returns `result` (< 0: throws); an empty name clears it.
WEK_EXPORT void wek_fake_cuda_fail(const char* call, int result) {
  std::lock_guard lock(g_mutex);
  g_failing_call = call;
  g_failing_result = result;
  g_failing_countdown = 0;
}

// Only the nth call named `call` from now on (1: the next) returns `result`.
WEK_EXPORT void wek_fake_cuda_fail_nth(const char* call, long nth, int result) {
  std::lock_guard lock(g_mutex);
  g_failing_call = nth > 0 ? call : "";
  g_failing_result = result;
  g_failing_countdown = nth;
}

WEK_EXPORT void wek_fake_cuda_devices(int count) { g_devices = count; }

// Calls named `call` (without a _v2 ending) the driver carried out since the counts were last
// cleared: those an injection failed are not counted.
WEK_EXPORT long wek_fake_cuda_calls(const char* call) {
  std::lock_guard lock(g_mutex);
  const auto it = g_calls.find(call ? call : "");
  return it == g_calls.end() ? 0 : it->second;
}

WEK_EXPORT void wek_fake_cuda_clear_calls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}

// Misuses seen since the library was loaded (ranges outside allocations, calls without a
// current context, bad launch shapes, unknown handles).
WEK_EXPORT long wek_fake_cuda_violations() { return g_violations; }

WEK_EXPORT int cuInit(unsigned flags) {
  if (const int rc = injected("cuInit")) return rc;
  if (flags != 0) return kInvalidValue;
  g_initialised = true;
  return kSuccess;
}

WEK_EXPORT int cuDeviceGetCount(int* count) {
  if (!g_initialised) return kNotInitialized;
  if (const int rc = injected("cuDeviceGetCount")) return rc;
  if (!count) return kInvalidValue;
  *count = g_devices;
  return kSuccess;
}

// Bound by the library and never called: they answer "not supported".
#define WEK_FAKE_CUDA_UNCALLED(X) \
  X(cuFuncSetBlockShape) X(cuFuncSetSharedSize) X(cuLaunchGrid) X(cuTexRefSetAddress2D_v2) \
  X(cuModuleLoad) X(cuModuleLoadDataEx) X(cuParamSetSize) X(cuParamSeti) X(cuParamSetf) X(cuParamSetv) \
  X(cuModuleGetTexRef) X(cuTexRefSetAddressMode) X(cuArrayCreate_v2) X(cuTexRefSetArray) \
  X(cuTexRefSetFilterMode) X(cuTexRefSetFlags) X(cuTexRefSetFormat) X(cuParamSetTexRef) X(cuTexRefGetArray)

#define WEK_DEFINE(name) \
  WEK_EXPORT int name() { return kNotSupported; }
WEK_FAKE_CUDA_UNCALLED(WEK_DEFINE)
