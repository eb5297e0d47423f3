// Kernel launches of the test-only driver: the launch's shape is checked against the device's
// limits, each pointer parameter against the allocations and texture objects, and the kernel
// then runs to completion on the host. While a test asks for it, each launch is recorded with
// its parameters.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fake_module.h"
#include "fake_state.h"
#include "host_kernels.h"
#include "launch_record.h"

using namespace wek_fake_cuda;

namespace {

bool shape_fits(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz) {
  if (!gx || !gy || !gz || !bx || !by || !bz) return false;
  if (bx > 1024 || by > 1024 || bz > 64 || std::uint64_t{bx} * by * bz > 1024) return false;
  return gx <= 0x7FFFFFFFu && gy <= 65535 && gz <= 65535;
}

std::mutex g_mutex;
std::atomic<bool> g_recording{false};
std::vector<LaunchRecord> g_launches;

void record(const Function& f, const unsigned grid[3], const unsigned block[3], unsigned shared_bytes,
            void** parameters) {
  LaunchRecord r{};
  std::snprintf(r.kernel, sizeof r.kernel, "%s", f.name.c_str());
  r.context = current_context();
  std::copy(grid, grid + 3, r.grid);
  std::copy(block, block + 3, r.block);
  r.shared_bytes = shared_bytes;
  if (parameters) {
    r.parameter_count = static_cast<int>(std::min<std::size_t>(f.parameter_bytes.size(), LaunchRecord::kMaxParameters));
    for (int i = 0; i < r.parameter_count; ++i) {
      const auto bytes = static_cast<std::size_t>(f.parameter_bytes[static_cast<std::size_t>(i)]);
      std::memcpy(&r.parameters[i], parameters[i], std::min(bytes, sizeof r.parameters[i]));
      if (bytes == 8) r.room[i] = room_in_allocation(r.parameters[i]);
    }
  }
  std::lock_guard lock(g_mutex);
  g_launches.push_back(r);
}

}  // namespace

WEK_EXPORT int cuLaunchKernel(const Function* function, unsigned gx, unsigned gy, unsigned gz, unsigned bx,
                              unsigned by, unsigned bz, unsigned shared_bytes, void* stream, void** parameters,
                              void** extra) {
  if (const int rc = injected("cuLaunchKernel")) return rc;
  if (!current_context()) {
    violation("cuLaunchKernel without a current context");
    return kInvalidContext;
  }
  Function f;
  if (!live_function(function, f)) {
    violation("cuLaunchKernel of a function of no live module");
    return kInvalidHandle;
  }
  if (g_recording) {
    const unsigned grid[3] = {gx, gy, gz}, block[3] = {bx, by, bz};
    record(f, grid, block, shared_bytes, parameters);
  }
  if (!shape_fits(gx, gy, gz, bx, by, bz) || shared_bytes > 49152) {
    violation("cuLaunchKernel of " + f.name + " with a grid or block the device cannot run");
    return kInvalidValue;
  }
  if (stream || extra) return kInvalidValue;
  if (!f.declared) return kSuccess;  // accepted by name only: nothing to run
  if (!f.parameter_bytes.empty() && !parameters) return kInvalidValue;
  for (std::size_t i = 0; i < f.parameter_bytes.size(); ++i) {
    if (f.parameter_bytes[i] != 8) continue;
    std::uint64_t value;
    std::memcpy(&value, parameters[i], sizeof value);
    if (!points_into_allocation(value) && !live_texture(value)) {
      violation("cuLaunchKernel of " + f.name + ": parameter " + std::to_string(i) +
                " is neither device memory nor a texture object");
      return kInvalidValue;
    }
  }
  if (!has_kernel(f.name.c_str())) return kSuccess;
  const Launch launch{{gx, gy, gz}, {bx, by, bz}};
  return run_kernel(f.name.c_str(), launch, parameters) ? kSuccess : kNotFound;
}

// Starts recording launches afresh (on) or stops and forgets them (off).
WEK_EXPORT void wek_fake_cuda_record_launches(int on) {
  std::lock_guard lock(g_mutex);
  g_launches.clear();
  g_recording = on != 0;
}

// Launches recorded so far.
WEK_EXPORT long wek_fake_cuda_launch_count() {
  std::lock_guard lock(g_mutex);
  return static_cast<long>(g_launches.size());
}

// Copies the launch recorded at `index` (0: the first); 0 when there is none.
WEK_EXPORT int wek_fake_cuda_launch_record(long index, LaunchRecord* out) {
  std::lock_guard lock(g_mutex);
  if (!out || index < 0 || static_cast<std::size_t>(index) >= g_launches.size()) return 0;
  *out = g_launches[static_cast<std::size_t>(index)];
  return 1;
}

// Whether the host runner can run a kernel of that name.
WEK_EXPORT int wek_fake_cuda_runs_kernel(const char* name) { return name && has_kernel(name) ? 1 : 0; }
