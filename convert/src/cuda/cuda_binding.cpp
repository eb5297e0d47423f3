// The process-wide CUDA driver binding: the driver library is loaded and bound function by
// function on the first create, initialised once, and kept until the library unloads.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cuda/cuda_driver.h"
#include "cuda/cuda_texts.h"
#include "cuda/driver_version.h"
#include "develop_log.h"
#include "gpu_backends.h"

namespace wek::develop {
namespace {

// One row of the binding: the exported name, the name the log gives when it is missing (null:
// the line on the standard output and result 999), and where the pointer goes.
struct Row {
  // The symbol dlsym looks up; several rows use the versioned _v2 export while `message` gives the
  // plain name.
  const char* exported;
  const char* message;
  // Address of the matching function-pointer member of nvcuda_fun; bind_driver writes the found
  // symbol's bits into it.
  void* slot;
};

template <typename F>
Row row(const char* exported, const char* message, F& slot) {
  // bind_driver copies exactly sizeof(void*) bytes into the slot, so a member of any other size
  // would be overfilled or left half-written.
  static_assert(sizeof(F) == sizeof(void*));
  return {exported, message, &slot};
}

}  // namespace

namespace cuda {

// Binds the rows in table order and stops at the first missing symbol, returning 1 for a row with
// a message, 999 for one without, and 0 when all are found. Members bound before the failure keep
// their pointers; later members are left as they were. cuMemAllocPitch_v2 is looked up twice, into
// two separate members.
int bind_driver(nvcuda_fun& f, void* library) {
  const Row rows[] = {
      row("cuInit", "cuInit", f.mcuInit),
      row("cuDeviceGetCount", "cuDeviceGetCount", f.mcuDeviceGetCount),
      row("cuCtxCreate_v2", "cuCtxCreate", f.mcuCtxCreate),
      row("cuCtxDetach", "cuCtxDetach", f.mcuCtxDetach),
      row("cuCtxPopCurrent", "cuCtxPopCurrent", f.mcuCtxPopCurrent),
      row("cuCtxGetCurrent", "cuCtxGetCurrent", f.mcuCtxGetCurrent),
      row("cuCtxPushCurrent", "cuCtxPushCurrent", f.mcuCtxPushCurrent),
      row("cuCtxSynchronize", "cuCtxSynchronize", f.mcuCtxSynchronize),
      row("cuDeviceGet", "cuDeviceGet", f.mcuDeviceGet),
      row("cuDeviceGetAttribute", "cuDeviceGetAttribute", f.mcuDeviceGetAttribute),
      row("cuDeviceGetProperties", "cuDeviceGetProperties", f.mcuDeviceGetProperties),
      row("cuFuncSetBlockShape", "cuFuncSetBlockShape", f.mcuFuncSetBlockShape),
      row("cuFuncSetSharedSize", "cuFuncSetSharedSize", f.mcuFuncSetSharedSize),
      row("cuLaunchGrid", "cuLaunchGrid", f.mcuLaunchGrid),
      row("cuLaunchKernel", "cuLaunchKernel", f.mcuLaunchKernel),
      row("cuMemAlloc_v2", "cuMemAlloc", f.mcuMemAlloc),
      row("cuMemFree_v2", "cuMemFree", f.mcuMemFree),
      row("cuMemcpyDtoD_v2", "cuMemcpyDtoD", f.mcuMemcpyDtoD),
      row("cuMemcpyHtoD_v2", "cuMemcpyHtoD", f.mcuMemcpyHtoD),
      row("cuMemcpyDtoH_v2", "cuMemcpyDtoH", f.mcuMemcpyDtoH),
      row("cuMemsetD32_v2", "cuMemSet", f.mcuMemsetD32),
      row("cuMemsetD2D8_v2", "cuMemSetD2D8", f.mcuMemsetD2D8),
      row("cuMemAllocPitch_v2", "cuMallocPitch", f.mcuMemAllocPitch),
      row("cuMemcpy2DUnaligned_v2", "cuMemcpy2DUnaligned", f.mcuMemcpy2DUnaligned),
      row("cuMemAllocPitch_v2", nullptr, f.mcuMemAllocPitch2),
      row("cuTexRefSetAddress2D_v2", "cuTexRefSetAddress2D", f.mcuTexRefSetAddress2D),
      row("cuTexObjectCreate", "cuTexObjectCreate", f.mcuTexObjectCreate),
      row("cuTexObjectDestroy", "cuTexObjectDestroy", f.mcuTexObjectDestroy),
      row("cuModuleGetFunction", "cuModuleGetFunction", f.mcuModuleGetFunction),
      row("cuModuleLoad", "cuModuleLoad", f.mcuModuleLoad),
      row("cuModuleLoadData", "cuModuleLoadData", f.mcuModuleLoadData),
      row("cuModuleLoadDataEx", "cuModuleLoadDataex", f.mcuModuleLoadDataEx),
      row("cuModuleUnload", "cuModuleUnload", f.mcuModuleUnload),
      row("cuParamSetSize", "cuParamSetSize", f.mcuParamSetSize),
      row("cuParamSeti", "cuParamSeti", f.mcuParamSeti),
      row("cuParamSetf", "cuParamSetf", f.mcuParamSetf),
      row("cuParamSetv", "cuParamSetv", f.mcuParamSetv),
      row("cuDeviceTotalMem_v2", "cuDeviceTotalMem", f.mcuDeviceTotalMem),
      row("cuMemGetInfo_v2", "cuMemGetInfo", f.mcuMemGetInfo),
      row("cuDeviceGetName", "cuDeviceGetName", f.mcuDeviceGetName),
      row("cuDriverGetVersion", "cuDriverGetVersion", f.mcuDriverGetVersion),
      row("cuModuleGetTexRef", "cuModuleGetTexRef", f.mcuModuleGetTexRef),
      row("cuTexRefSetAddressMode", "cuTexRefSetAddressMode", f.mcuTexRefSetAddressMode),
      row("cuArrayCreate_v2", nullptr, f.mcuArrayCreate),
      row("cuTexRefSetArray", nullptr, f.mcuTexRefSetArray),
      row("cuTexRefSetFilterMode", nullptr, f.mcuTexRefSetFilterMode),
      row("cuTexRefSetFlags", nullptr, f.mcuTexRefSetFlags),
      row("cuTexRefSetFormat", nullptr, f.mcuTexRefSetFormat),
      row("cuParamSetTexRef", nullptr, f.mcuParamSetTexRef),
      row("cuTexRefGetArray", nullptr, f.mcuTexRefGetArray),
      row("cuDeviceComputeCapability", nullptr, f.mcuDeviceComputeCapability),
  };
  // Stored before any lookup, so the table holds the library handle even when binding fails.
  f.library = library;
  for (const Row& r : rows) {
    void* symbol = dlsym(library, r.exported);
    if (!symbol) {
      if (r.message) {
        log_info("Error cuda load %s\r\n", r.message);
        return 1;
      }
      // No newline is printed, so the flush is what puts the message out at once.
      std::printf("Failed to find required function %s", r.exported);
      std::fflush(stdout);
      return 999;
    }
    // A byte copy moves the object pointer from dlsym into a function-pointer member without a
    // cast between the two pointer kinds.
    std::memcpy(r.slot, &symbol, sizeof symbol);
  }
  return 0;
}

}  // namespace cuda

// Returns a new binding even when the driver is absent; callers read loaded, load_error and
// complete. The caller owns it and frees it with cuda_binding_release.
CudaBinding* cuda_binding_create() {
  auto* b = new CudaBinding;
  b->fun = new cuda::nvcuda_fun;
  // RTLD_NOW resolves the driver's own dependencies at load time; RTLD_LOCAL keeps its symbols out
  // of the global lookup of other libraries.
  void* library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Any dlopen failure is reported as ENOENT, whatever the real reason was.
    b->load_error = ENOENT;
    return b;
  }
  b->loaded = true;
  // Read before binding, so the driver version is known even when binding fails.
  const cuda::DriverVersion v = cuda::driver_version_of(library);
  b->driver_major = v.major;
  b->driver_minor = v.minor;
  b->bind_result = cuda::bind_driver(*b->fun, library);
  // cuda_init refuses to call into the driver unless this is set.
  b->complete = b->bind_result == 0;
  return b;
}

// Null is accepted. Function pointers copied out of the table must not be used after this call.
void cuda_binding_release(CudaBinding* binding) {
  if (!binding) return;
  if (binding->fun) {
    // The driver stays mapped: its own threads and exit handlers may still run in it.
    delete binding->fun;
  }
  delete binding;
}

// Needs a binding whose create bound every function. initialised is set only when cuInit succeeds,
// and cuda_device_count checks it.
int cuda_init(CudaBinding* binding) {
  if (!binding || !binding->complete) return cuda::kErrorNotInitialized;
  // A driver that throws from its initialisation must not take the caller down with it.
  try {
    const int rc = binding->fun->mcuInit(0);
    // A later failing call clears the flag again.
    binding->fun->initialised = rc == cuda::kSuccess;
    return rc;
  } catch (...) {
    return cuda::kErrorUnknown;
  }
}

int cuda_device_count(CudaBinding* binding, int* count) {
  *count = 0;
  if (!binding || !binding->fun->initialised) return cuda::kErrorNotInitialized;
  try {
    return binding->fun->mcuDeviceGetCount(count);
  } catch (...) {
    *count = 0;
    return cuda::kErrorUnknown;
  }
}

}  // namespace wek::develop
