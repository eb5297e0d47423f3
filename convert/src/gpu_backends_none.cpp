// The CUDA back end of a build without it: the CUDA driver is not bound and no CUDA frame is
// handed out, so those conversions run on the other frames.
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

Proces_frame_GPU_CUDA* new_cuda_frame(WEK_Convert*) { return nullptr; }

}  // namespace wek::develop
