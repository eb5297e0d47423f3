/*
 * Sets up and tears down the CUDA processing frame: its context, module, size-bound device
 * buffers, denoiser and 256-entry colour table. Init records the frame geometry and, unless memory
 * for that geometry already exists, frees the old buffers and calls prepare_device. prepare_device
 * makes the context and denoiser once, then allocates buffers for the current type, uploads the
 * host table and sizes the denoiser. The table is kept on the host, so set_pseudo_lut may run
 * before Init and is uploaded once memory exists.
 */
#include "cuda/proces_frame_cuda.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "cuda/cuda_context.h"
#include "develop_log.h"
#include "develop_state.h"

namespace wek::develop {
Proces_frame_CUDA_impl::Proces_frame_CUDA_impl(const CudaBinding& binding, WEK_Convert* record)
    : Proces_frame_GPU_CUDA(0, 0, record), binding_(binding), fun_(*binding.fun),
      convert_type_(record ? record->iConvertType : 0) {}

// Teardown order: free the device memory, unload the module, then push the context and detach it.
// Each failure logs and skips the remaining steps.
Proces_frame_CUDA_impl::~Proces_frame_CUDA_impl() {
  if (!module_.context) return;
  release_device_memory();
  int rc = fun_.mcuModuleUnload(module_.module);
  if (rc != cuda::kSuccess) {
    log_info("Error %d in %s\r\n", rc, "destructor Proces_frame_GPU_CUDA");
    return;
  }
  rc = fun_.mcuCtxPushCurrent(module_.context);
  if (rc != cuda::kSuccess) {
    log_info("Error %d in %s\r\n", rc, "destructor Proces_frame_GPU_CUDA 2");
    return;
  }
  rc = fun_.mcuCtxDetach(module_.context);
  if (rc != cuda::kSuccess) {
    log_info("Error %d in %s\r\n", rc, "destructor Proces_frame_GPU_CUDA 3");
    fun_.mcuCtxPopCurrent(nullptr);
  }
}

// Pops a context the failing step is expected to have pushed. Whatever the driver code, the caller
// gets WEK_CONVERT_ERR_GPU, and the code is kept in last_error_.
int Proces_frame_CUDA_impl::report(const char* step, int code) {
  last_error_ = code;
  fun_.mcuCtxPopCurrent(nullptr);
  log_info("Error %d in %s\r\n", code, step);
  return static_cast<int>(WEK_CONVERT_ERR_GPU);
}

int Proces_frame_CUDA_impl::launch_failed(const char* message, const char* step, int code) {
  std::fputs(message, stdout);
  std::fflush(stdout);
  return report(step, code);
}

// Copies all 768 bytes of the host table to buffers_.table. It returns 1 without logging when the
// push fails, and logs only a failed copy.
int Proces_frame_CUDA_impl::upload_table() {
  if (fun_.mcuCtxPushCurrent(module_.context) != cuda::kSuccess) return 1;
  const int rc = fun_.mcuMemcpyHtoD(buffers_.table, host_table_.data(), host_table_.size());
  fun_.mcuCtxPopCurrent(nullptr);
  if (rc == cuda::kSuccess) return 0;
  log_info("Error %d in %s\r\n", rc, "set_pseudo_lut/mcuMemcpyHtoD");
  return 1;
}

// Entry i gets the byte value i in all three channels; entry 10 fills offsets 30 to 32 with 10.
void Proces_frame_CUDA_impl::fill_grey_ramp() {
  for (int i = 0; i < 256; ++i) std::memset(host_table_.data() + 3 * i, i, 3);
  has_host_table_ = true;
}

// No table resets the frame to the grey ramp, as it does every other frame of the object.
int Proces_frame_CUDA_impl::set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry) {
  if (table) {
    // Entries of 4 bytes keep their first three.
    const int step = bytes_per_entry == 4 ? 4 : 3;
    // Entry i reads from table + step * i; with 4-byte entries, entry 2 takes bytes 8, 9 and 10.
    for (int i = 0; i < 256; ++i) std::memcpy(host_table_.data() + 3 * i, table + step * i, 3);
    has_host_table_ = true;
  } else {
    fill_grey_ramp();
  }
  // Without device memory the table waits on the host, and prepare_device uploads it later.
  return memory_allocated_ ? upload_table() : 0;
}

bool Proces_frame_CUDA_impl::release_three_pass() {
  ThreePassImages& t = three_pass_;
  // The texture reads the Bayer image, so it is destroyed before that image is freed.
  if (t.texture) {
    if (fun_.mcuTexObjectDestroy(t.texture) != cuda::kSuccess) return false;
    t.texture = 0;
  }
  struct Image {
    cuda::CUdeviceptr& pointer;
    int line;
  };
  for (Image image : {Image{t.bayer, 2076}, Image{t.colour, 2080}, Image{t.map, 2084}}) {
    const int rc = cuda::device_free(fun_, image.pointer);
    if (rc != cuda::kSuccess) {
      std::printf("Cuda Error %04x in demosaicking3 line %d\r\n", static_cast<unsigned>(rc), image.line);
      std::fflush(stdout);
      return false;
    }
  }
  // Resets the pitches as well, so made() is false and the next three-pass demosaic allocates the
  // images again.
  t = ThreePassImages{};
  return true;
}

void Proces_frame_CUDA_impl::release_device_memory() {
  // With no context, or a failed push, nothing is freed and memory_allocated_ stays unchanged.
  if (!module_.context || fun_.mcuCtxPushCurrent(module_.context) != cuda::kSuccess) return;
  buffers_.each([&](cuda::CUdeviceptr& p) { cuda::device_free(fun_, p); });
  release_three_pass();
  denoiser_.reset();
  fun_.mcuCtxPopCurrent(nullptr);
  memory_allocated_ = false;
}

void Proces_frame_CUDA_impl::drop_denoiser() {
  denoiser_.reset();
  params_.denoiser_ready = false;
  params_.ai_denoise = false;
}

bool Proces_frame_CUDA_impl::create_denoiser() {
  // A throwing constructor and a nonzero error() both end with the flags cleared.
  try {
    denoiser_ = std::make_unique<cuda::CudaDenoiser>(module_, fun_, state().cuda_device_count);
  } catch (...) {
    denoiser_.reset();
  }
  if (!denoiser_ || denoiser_->error() != 0) {
    drop_denoiser();
    return false;
  }
  denoiser_->set_synchronise(fun_.mcuCtxSynchronize);
  params_.denoiser_ready = true;
  return true;
}

void Proces_frame_CUDA_impl::size_denoiser() {
  // A size the denoiser cannot take clears the flags but keeps the existing denoiser object.
  if (!cuda::denoiser_fits(width_, height_)) {
    params_.denoiser_ready = false;
    params_.ai_denoise = false;
    return;
  }
  if (!params_.denoiser_ready) return;
  // Makes the denoiser only when the ready flag is set and no object exists yet.
  if (!denoiser_ && !create_denoiser()) return;
  if (denoiser_->Setup(width_, height_, pixel_bytes_) != 0) drop_denoiser();
}

int Proces_frame_CUDA_impl::prepare_device() {
  if (!context_ready_) {
    const int rc = cuda::init_CUDA_Ctx(binding_, module_, 0);
    if (rc != cuda::kSuccess) {
      last_error_ = rc;
      log_info("Error %d in %s\r\n", rc, "Proces_frame_GPU_CUDA::Init  init_CUDA_Ctx");
      return rc;
    }
    // The 16-bit colour kind runs without the denoiser.
    if (convert_type_ == WEK_COLOR16_CONVERT)
      drop_denoiser();
    else
      create_denoiser();
    context_ready_ = true;
  }
  // A convert type set in params_ takes precedence over the one from the constructor's record.
  const int type = params_.convert_type ? params_.convert_type : convert_type_;
  const int rc = cuda::alloc_device_mem(fun_, module_, buffers_, type, width_, height_);
  if (rc != cuda::kSuccess) {
    last_error_ = rc;
    log_info("Error %d in %s\r\n", rc, "alloc_device_mem");
    release_device_memory();
    return rc;
  }
  memory_allocated_ = true;
  allocated_type_ = type;
  // The table set before the device memory existed (the grey ramp when none was) goes up now.
  if (!has_host_table_) fill_grey_ramp();
  // The table goes up before the denoiser is sized; a failed upload frees the new buffers and
  // stores kErrorUnknown.
  if (upload_table() != 0) {
    release_device_memory();
    return last_error_ = cuda::kErrorUnknown;
  }
  size_denoiser();
  return cuda::kSuccess;
}

int Proces_frame_CUDA_impl::Init(int width, int height, int pixel_bytes) {
  // The same geometry with memory already allocated returns 0 and keeps the buffers and
  // last_error_.
  if (same_geometry(width, height, pixel_bytes) && memory_allocated_) return 0;
  last_error_ = 0;
  reset_frame(width, height, 0, pixel_bytes);
  if (memory_allocated_) release_device_memory();
  return prepare_device();
}

Proces_frame_GPU_CUDA* new_cuda_frame(WEK_Convert* record) {
  const CudaBinding* binding = state().cuda;
  // Null when the binding is absent or incomplete, or when the nothrow allocation fails.
  if (!binding || !binding->complete) return nullptr;
  return new (std::nothrow) Proces_frame_CUDA_impl(*binding, record);
}

}  // namespace wek::develop
