// A test-only CUDA driver with one pretend device on the host. Tests steer it through
// wek_fake_cuda_fail (a call returns a chosen result, or throws) and wek_fake_cuda_devices.
// Built once complete and once for each driver function a test needs to be missing: the
// build renames that one (-DcuX=omitted_cuX), so the library does not export it.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr int kSuccess = 0;
constexpr int kNotInitialized = 3;
constexpr int kNotSupported = 801;

std::mutex g_mutex;
std::string g_failing_call;
int g_failing_result = 0;
std::atomic<bool> g_initialised{false};
std::atomic<int> g_devices{1};

// The injected result of a call: 0 when nothing is injected; throws when asked to.
int injected(const char* call) {
  std::lock_guard lock(g_mutex);
  if (g_failing_call != call) return kSuccess;
  if (g_failing_result < 0) throw std::runtime_error(std::string("fake driver fault in ") + call);
  return g_failing_result;
}

}  // namespace

#define WEK_EXPORT extern "C" __attribute__((visibility("default")))

// result < 0: the call throws a C++ exception; an empty call name clears the injection.
WEK_EXPORT void wek_fake_cuda_fail(const char* call, int result) {
  std::lock_guard lock(g_mutex);
  g_failing_call = call;
  g_failing_result = result;
}

WEK_EXPORT void wek_fake_cuda_devices(int count) { g_devices = count; }

WEK_EXPORT int cuInit(unsigned flags) {
  if (const int rc = injected("cuInit")) return rc;
  if (flags != 0) return 1;  // invalid value
  g_initialised = true;
  return kSuccess;
}

WEK_EXPORT int cuDeviceGetCount(int* count) {
  if (!g_initialised) return kNotInitialized;
  if (const int rc = injected("cuDeviceGetCount")) return rc;
  if (!count) return 1;
  *count = g_devices;
  return kSuccess;
}

// The functions the binding needs to find; the library does not call them yet.
#define WEK_FAKE_CUDA_UNCALLED(X) \
  X(cuCtxCreate_v2) X(cuCtxDetach) X(cuCtxPopCurrent) X(cuCtxGetCurrent) X(cuCtxPushCurrent) \
  X(cuCtxSynchronize) X(cuDeviceGet) X(cuDeviceGetAttribute) X(cuDeviceGetProperties) \
  X(cuFuncSetBlockShape) X(cuFuncSetSharedSize) X(cuLaunchGrid) X(cuLaunchKernel) X(cuMemAlloc_v2) \
  X(cuMemFree_v2) X(cuMemcpyDtoD_v2) X(cuMemcpyHtoD_v2) X(cuMemcpyDtoH_v2) X(cuMemsetD32_v2) \
  X(cuMemsetD2D8_v2) X(cuMemAllocPitch_v2) X(cuMemcpy2DUnaligned_v2) X(cuTexRefSetAddress2D_v2) \
  X(cuTexObjectCreate) X(cuTexObjectDestroy) X(cuModuleGetFunction) X(cuModuleLoad) X(cuModuleLoadData) \
  X(cuModuleLoadDataEx) X(cuModuleUnload) X(cuParamSetSize) X(cuParamSeti) X(cuParamSetf) X(cuParamSetv) \
  X(cuDeviceTotalMem_v2) X(cuMemGetInfo_v2) X(cuDeviceGetName) X(cuDriverGetVersion) X(cuModuleGetTexRef) \
  X(cuTexRefSetAddressMode) X(cuArrayCreate_v2) X(cuTexRefSetArray) X(cuTexRefSetFilterMode) \
  X(cuTexRefSetFlags) X(cuTexRefSetFormat) X(cuParamSetTexRef) X(cuTexRefGetArray) X(cuDeviceComputeCapability)

// Every one returns "not supported" until the library calls it.
#define WEK_DEFINE(name) \
  WEK_EXPORT int name() { return kNotSupported; }
WEK_FAKE_CUDA_UNCALLED(WEK_DEFINE)
