// The AI denoiser one CUDA frame owns: made on the frame's context, sized for the frame's
// image, and run on the frame's 8-bit grey, 8-bit colour and 16-bit colour results on the
// context's default stream. The image is carried into a buffer of four floats per pixel by the
// module's copy kernels, denoised into a second such buffer and carried back in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cuda_driver.h"
#include "cuda_module_record.h"
#include "optix_library.h"

namespace wek::develop::cuda {

// Frames above this many pixels run without the denoiser.
constexpr long long kMaxDenoisePixels = 6'553'600;

// Whether a frame of w x h pixels may have the denoiser.
bool denoiser_fits(int w, int h);

class CudaDenoiser {
 public:
  // Makes the device context and the denoiser on the frame's context; error() tells whether
  // it is usable. `device_count` is the number of devices the driver counted at start-up.
  CudaDenoiser(const ModuleRecord& module, const nvcuda_fun& fun, int device_count);
  ~CudaDenoiser();
  CudaDenoiser(const CudaDenoiser&) = delete;
  CudaDenoiser& operator=(const CudaDenoiser&) = delete;

  // 0 when usable; else the error of the last failed call (a driver or denoiser result).
  int error() const { return error_; }
  // The function that waits for the context's work before the denoiser runs (the driver's
  // context synchronise unless the frame sets another).
  void set_synchronise(CUresult (*synchronise)()) { synchronise_ = synchronise; }

  // Sizes the denoiser for w x h pixels; nothing is done while the size is unchanged. A new
  // size releases the buffers of the old one. 0 or the error.
  int Setup(int w, int h, int pixel_bytes);
  // Denoises the image in place. unit: 1 (8-bit grey), 3 or 4 (8-bit colour of that many bytes
  // per pixel; a fourth byte is kept), 2 (three 16-bit samples per pixel). Rows are
  // row_pitch_bytes apart. 0 or the error.
  int Denoise(CUdeviceptr image, int unit, std::size_t row_pitch_bytes);

  bool sized() const { return sized_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Buffer {
    CUdeviceptr pointer = 0;
    std::size_t bytes = 0;
  };

  void create(int device_count);
  void teardown();
  // Keeps the error and logs "CUDA denoiser: <what>, err <hex>".
  int fail(int error, const char* what);
  int allocate(Buffer& buffer, std::size_t bytes, const char* what);
  void release(Buffer& buffer);
  void release_buffers();
  int size_for(int w, int h);
  int launch_copy(Kernel kernel, CUdeviceptr dst, CUdeviceptr src, int unit, int pitch);

  ModuleRecord module_;
  nvcuda_fun fun_;
  optix::FunctionTable table_;
  CUresult (*synchronise_)() = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool created_ = false;
  bool sized_ = false;
  optix::DeviceContext device_context_ = nullptr;
  optix::Denoiser denoiser_ = nullptr;
  optix::DenoiserParams params_{};
  Buffer state_, scratch_, intensity_, input_, output_;
  optix::Image2D input_image_{};
  optix::Image2D output_image_{};
  int error_ = 0;
};

}  // namespace wek::develop::cuda
