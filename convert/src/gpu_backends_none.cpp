// The CUDA frame of a build whose conversion module is not there yet: the driver is bound and
// initialised, but no CUDA frame is handed out, so those conversions run on the other frames.
#include "gpu_backends.h"

namespace wek::develop {

Proces_frame_GPU_CUDA* new_cuda_frame(WEK_Convert*) { return nullptr; }

}  // namespace wek::develop
