// The GPU back ends as the dispatcher sees them: the CUDA driver binding and the CUDA and
// OpenCL processing frames. Each frame is a sibling of Proces_frame_CPU; a back end that is
// not present hands out no frame, and the dispatcher then converts on the CPU.
#pragma once

#include <cstdint>

#include "proces_frame.h"

namespace wek::develop {

namespace cuda {
struct nvcuda_fun;
}

// A frame on a GPU: the operations the dispatcher and the exports call.
class Proces_frame_GPU : public Proces_frame {
 public:
  using Proces_frame::Proces_frame;
  // Grey and pseudo-colour pipeline (convert types 1 and 3); 0 or WEK_CONVERT_ERR_GPU.
  virtual int proces_bw_frame(WEK_Convert* record) = 0;
  // Colour pipeline (convert types 2 and 4); 0 or WEK_CONVERT_ERR_GPU.
  virtual int proces_color_frame(WEK_Convert* record) = 0;
};

class Proces_frame_GPU_CUDA : public Proces_frame_GPU {
 public:
  using Proces_frame_GPU::Proces_frame_GPU;
  // (Re)initialises the frame for an image size and output pixel size.
  virtual int Init(int width, int height, int pixel_bytes) = 0;
  virtual bool denoiser_ready() const = 0;
};

// OpenCL device vendor kinds; the Intel kind also covers OpenCL on the CPU.
enum class OpenClVendor { nvidia, amd, intel };

class Proces_frame_OpenCL : public Proces_frame_GPU {
 public:
  using Proces_frame_GPU::Proces_frame_GPU;
  // Re-sizes the frame's buffers; does nothing when the size is unchanged.
  virtual int check_frame_size(int width, int height, int pixel_bytes) = 0;
  // The vendor kind the frame found a device for (may differ from the one requested).
  virtual OpenClVendor selected_vendor() const = 0;
  virtual OpenClVendor requested_vendor() const = 0;
  // Speed score of the frame's device from a short benchmark; higher is faster.
  virtual int benchmark_score() = 0;
};

// CUDA driver binding (process-wide, created on the first create, released at unload).
struct CudaBinding {
  bool loaded = false;      // the driver library was found
  bool complete = false;    // every driver function was bound
  int load_error = 0;       // system error when it could not be loaded
  int driver_major = 0;     // NVIDIA driver version
  int driver_minor = 0;
  int bind_result = 0;      // 0, or 1 / 999 at the first driver function that was missing
  cuda::nvcuda_fun* fun = nullptr;
};

// Creates the binding; null never (a binding that could not load reports it in its fields).
CudaBinding* cuda_binding_create();
void cuda_binding_release(CudaBinding* binding);
// Driver initialisation and device count; 0 on success, else the driver's error code.
int cuda_init(CudaBinding* binding);
int cuda_device_count(CudaBinding* binding, int* count);

// Device texts of the back ends (60-byte fields of the record).
const char* cuda_device_name_text();
const char* cuda_device_memory_text();
const char* opencl_device_name_text();
const char* opencl_device_memory_text();

// New frames of a back end for the object; null when the back end is not available.
Proces_frame_GPU_CUDA* new_cuda_frame(WEK_Convert* record);
Proces_frame_OpenCL* new_opencl_frame(WEK_Convert* record, OpenClVendor vendor);

}  // namespace wek::develop
