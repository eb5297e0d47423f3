// Proces_frame_CUDA_impl: the processing frame that converts on a CUDA device through the
// driver interface. It owns its context, the loaded conversion module, the per-size device
// buffers and the three-pass demosaic's pitched images with their texture object. Every
// operation that uses the device pushes the frame's context and pops it before returning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cuda/cuda_module_record.h"
#include "cuda/device_memory.h"
#include "cuda/optix_denoiser.h"
#include "gpu_backends.h"

namespace wek::develop {

// The three-pass demosaic's device images: the bordered Bayer image (under the texture
// object), the bordered colour image and the direction map, each pitched.
struct ThreePassImages {
  cuda::CUdeviceptr bayer = 0, colour = 0, map = 0;
  std::size_t bayer_pitch = 0, colour_pitch = 0, map_pitch = 0;
  cuda::CUtexObject texture = 0;
  bool made() const { return bayer != 0; }
};

class Proces_frame_CUDA_impl final : public Proces_frame_GPU_CUDA {
 public:
  Proces_frame_CUDA_impl(const CudaBinding& binding, WEK_Convert* record);
  ~Proces_frame_CUDA_impl() override;

  int set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry) override;
  int Init(int width, int height, int pixel_bytes) override;
  bool denoiser_ready() const override { return params_.denoiser_ready; }
  int proces_bw_frame(WEK_Convert* record) override;
  int proces_color_frame(WEK_Convert* record) override;

  int last_error() const { return last_error_; }

 private:
  // Context, module and device memory for the current size; 0 or the driver's error.
  int prepare_device();
  // Frees every size-bound device object (buffers, three-pass images, texture object).
  void release_device_memory();
  // Frees the three-pass images and destroys their texture object; false at a failed release.
  bool release_three_pass();
  // Makes the AI denoiser on the frame's context; false (with its flags cleared) when it
  // cannot be had.
  bool create_denoiser();
  // Deletes the denoiser and clears its flags.
  void drop_denoiser();
  // Sizes the denoiser for the frame (making it first where needed), or clears its flags.
  void size_denoiser();
  // Runs the denoiser on the colour result; a failure drops it, the conversion goes on.
  void denoise_colour(bool channels16, int bytes);
  // Records a failed step: keeps the code, pops the context, logs "Error %d in %s".
  int report(const char* step, int code);
  // A failed launch: its message on the standard output, then the report.
  int launch_failed(const char* message, const char* step, int code);
  int upload_table();
  void fill_grey_ramp();
  // Device buffers for the current size and kind (made again when the kind changed family).
  int ensure_device_memory();
  // Pushes the frame's context; on failure logs the step and returns the conversion error.
  int push_context(const char* step);
  // Demosaics `image` into the first colour work buffer (three-pass, else directional).
  int demosaic(cuda::CUdeviceptr image, bool with_hist, unsigned char region);
  // Colour matrix, white balance and tone values from `source` into `target`.
  int post_process(cuda::CUdeviceptr target, cuda::CUdeviceptr source, bool channels16);
  int shift_and_filter(const char* pipeline, int border_rows, cuda::CUdeviceptr& image);
  // The raw image into the 16-bit input buffer at `row` rows in (widened when 8-bit).
  int upload_raw(const char* pipeline, std::size_t row);
  // The three-pass demosaic of the w x h Bayer image at `source` into w x h blue, green, red
  // pixels at `target`; 0 or the failing call's error.
  int three_pass_demosaic(cuda::CUdeviceptr source, cuda::CUdeviceptr target, bool with_hist, unsigned char region);
  int make_three_pass_images(int gw, int gh);
  cuda::CUfunction fn(cuda::Kernel k) const { return module_.function(k); }

  const CudaBinding& binding_;
  const cuda::nvcuda_fun& fun_;
  int last_error_ = 0;
  cuda::ModuleRecord module_;
  cuda::DeviceBuffers buffers_;
  bool context_ready_ = false;
  bool memory_allocated_ = false;
  int convert_type_ = 0;
  int allocated_type_ = 0;  // the convert type the buffers were made for
  ThreePassImages three_pass_;
  std::unique_ptr<cuda::CudaDenoiser> denoiser_;
  bool has_host_table_ = false;
  std::array<std::uint8_t, 768> host_table_{};
};

}  // namespace wek::develop
