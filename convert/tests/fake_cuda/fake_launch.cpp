// Kernel launches of the test-only driver: the launch's shape is checked against the device's
// limits, each pointer parameter against the allocations and texture objects, and the kernel
// then runs to completion on the host.
#include <cstdint>
#include <cstring>
#include <string>

#include "fake_module.h"
#include "fake_state.h"
#include "host_kernels.h"

using namespace wek_fake_cuda;

namespace {

bool shape_fits(unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz) {
  if (!gx || !gy || !gz || !bx || !by || !bz) return false;
  if (bx > 1024 || by > 1024 || bz > 64 || std::uint64_t{bx} * by * bz > 1024) return false;
  return gx <= 0x7FFFFFFFu && gy <= 65535 && gz <= 65535;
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

// Whether the host runner can run a kernel of that name.
WEK_EXPORT int wek_fake_cuda_runs_kernel(const char* name) { return name && has_kernel(name) ? 1 : 0; }
