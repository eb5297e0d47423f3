// The pretend device's description: name, memory, attributes, launch limits and compute
// capability (settable, e.g. 2.1 for a device the library calls obsolete).
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cuda/cuda_driver.h"
#include "fake_state.h"

namespace {

// Compute capability reported by cuDeviceComputeCapability, 7.5 until a test sets another; atomic
// so a test thread may change it while the library reads it.
std::atomic<int> g_cc_major{7};
std::atomic<int> g_cc_minor{5};

}  // namespace

using namespace wek_fake_cuda;

// No range check: any pair is stored and reported as given.
WEK_EXPORT void wek_fake_cuda_set_capability(int major, int minor) {
  g_cc_major = major;
  g_cc_minor = minor;
}

// Defined with the device memory code, so cuDeviceTotalMem_v2 reports the same total that
// wek_fake_cuda_set_total_memory sets and cuMemGetInfo counts free memory from.
WEK_EXPORT std::size_t wek_fake_cuda_total_memory();

// Unlike the other device queries here, this needs cuInit first; only ordinal 0 exists, any other
// gets 101.
WEK_EXPORT int cuDeviceGet(int* device, int ordinal) {
  if (!initialised()) return kNotInitialized;
  if (const int rc = injected("cuDeviceGet")) return rc;
  if (!device) return kInvalidValue;
  if (ordinal != 0) return 101;  // invalid device
  *device = 0;
  return kSuccess;
}

// Only the texture pitch alignment is answered; any other attribute is refused, so an unexpected
// query fails visibly.
WEK_EXPORT int cuDeviceGetAttribute(int* value, int attribute, int device) {
  if (const int rc = injected("cuDeviceGetAttribute")) return rc;
  if (!value || device != 0) return kInvalidValue;
  if (attribute != wek::develop::cuda::kAttributeTexturePitchAlignment) return kInvalidValue;
  *value = kTexturePitchAlignment;
  return kSuccess;
}

// The values 1024, {1024, 1024, 64}, {0x7FFFFFFF, 65535, 65535} and 49152 are the same limits
// cuLaunchKernel checks, so a launch sized from them is accepted.
WEK_EXPORT int cuDeviceGetProperties(wek::develop::cuda::DeviceProperties* p, int device) {
  if (const int rc = injected("cuDeviceGetProperties")) return rc;
  if (!p || device != 0) return kInvalidValue;
  *p = {1024, {1024, 1024, 64}, {0x7FFFFFFF, 65535, 65535}, 49152, 65536, 32, 0x7FFFFFFF, 65536, 1500000, 512};
  return kSuccess;
}

// snprintf cuts the name to length-1 characters and always ends it with a null.
WEK_EXPORT int cuDeviceGetName(char* name, int length, int device) {
  if (const int rc = injected("cuDeviceGetName")) return rc;
  if (!name || length <= 0 || device != 0) return kInvalidValue;
  std::snprintf(name, static_cast<std::size_t>(length), "%s", "Host-emulated CUDA test device");
  return kSuccess;
}

WEK_EXPORT int cuDeviceTotalMem_v2(std::size_t* bytes, int device) {
  if (const int rc = injected("cuDeviceTotalMem")) return rc;
  if (!bytes || device != 0) return kInvalidValue;
  *bytes = wek_fake_cuda_total_memory();
  return kSuccess;
}

WEK_EXPORT int cuDriverGetVersion(int* version) {
  if (const int rc = injected("cuDriverGetVersion")) return rc;
  if (!version) return kInvalidValue;
  *version = 13000;
  return kSuccess;
}

WEK_EXPORT int cuDeviceComputeCapability(int* major, int* minor, int device) {
  if (const int rc = injected("cuDeviceComputeCapability")) return rc;
  if (!major || !minor || device != 0) return kInvalidValue;
  *major = g_cc_major;
  *minor = g_cc_minor;
  return kSuccess;
}
