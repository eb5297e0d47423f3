// The CUDA set-up of a frame: its context with the conversion module and kernel handles
// (init_CUDA_Ctx), and its per-size device memory (alloc_device_mem).
#pragma once

#include "cuda/cuda_module_record.h"
#include "cuda/device_memory.h"

namespace wek::develop {
struct CudaBinding;
}

namespace wek::develop::cuda {

// Creates a context on the device, describes the device in the log and the device texts,
// loads the conversion module and finds every kernel. 0 with the context made and popped,
// else the error, with nothing left behind (no context, no module).
int init_CUDA_Ctx(const CudaBinding& binding, ModuleRecord& record, int ordinal);

// Allocates the buffers of a w x h image for a convert type (grey kinds: the 8-bit buffer;
// colour kinds: the two colour work buffers). 0, or the failing call's error with the
// context popped; buffers made before the failure stay for the caller to release.
int alloc_device_mem(const nvcuda_fun& fun, ModuleRecord& record, DeviceBuffers& buffers, int convert_type, int w,
                     int h);

// Whether a convert type is a colour kind (2 or 4).
inline bool colour_kind(int convert_type) { return convert_type == 2 || convert_type == 4; }

}  // namespace wek::develop::cuda
