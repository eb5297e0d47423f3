// The GPU back ends of a build without them: the CUDA driver is not bound and no GPU frame is
// handed out, so every conversion runs on the CPU frame.
#include <cerrno>

#include "gpu_backends.h"

namespace wek::develop {

CudaBinding* cuda_binding_create() {
  auto* b = new CudaBinding;
  b->load_error = ENOENT;
  return b;
}

void cuda_binding_release(CudaBinding* binding) { delete binding; }

int cuda_init(CudaBinding*) { return 100; }  // no device

int cuda_device_count(CudaBinding*, int* count) {
  *count = 0;
  return 0;
}

const char* cuda_device_name_text() { return "No GPU found."; }
const char* cuda_device_memory_text() { return "Not available"; }
const char* opencl_device_name_text() { return "No GPU found."; }
const char* opencl_device_memory_text() { return "Not available"; }

Proces_frame_GPU_CUDA* new_cuda_frame(WEK_Convert*) { return nullptr; }
Proces_frame_OpenCL* new_opencl_frame(WEK_Convert*, OpenClVendor) { return nullptr; }

}  // namespace wek::develop
