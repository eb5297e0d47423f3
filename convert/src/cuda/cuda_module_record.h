// What one CUDA frame loads from the conversion module: its context, the module and one function
// handle per kernel the frame or its denoiser launches, and the launch call they all use.
#pragma once

#include <array>
#include <cstddef>

#include "cuda_driver.h"

namespace wek::develop::cuda {

// The kernels looked up in the module, in lookup order.
enum class Kernel : int {
  post_processing_for16bits_output,
  set_offset_and_gain_bw,
  set_offset_and_gain_bw_hist,
  copy_pixels_bw,
  copy_8to16bits,
  shift_bits,
  denoise_filter,
  denoise_filter_bw,
  wekvegosmooth,
  wekvegosmooth_hist,
  color_lowpass_filter3x3,
  blurr_cr_cb,
  set_offset_and_gain,
  set_offset_and_gain_hist,
  kernel_dfpd_1_RGGB,
  kernel_dfpd_1_GRBG,
  kernel_dfpd_1_GBRG,
  kernel_dfpd_1_BGGR,
  kernel_dfpd_1_RGGB_h,
  kernel_dfpd_1_GRBG_h,
  kernel_dfpd_1_GBRG_h,
  kernel_dfpd_1_BGGR_h,
  kernel_dfpd_2_RGGB,
  kernel_dfpd_2_GRBG,
  kernel_dfpd_2_GBRG,
  kernel_dfpd_2_BGGR,
  kernel_dfpd_3_RGGB,
  kernel_dfpd_3_GRBG,
  kernel_dfpd_3_GBRG,
  kernel_dfpd_3_BGGR,
  copy_1_byte_to_floatbuf,
  copy_1_byte_from_floatbuf,
  copy_1_word_to_floatbuf,
  copy_1_word_from_floatbuf,
  copy_3_byte_to_floatbuf,
  copy_3_byte_from_floatbuf,
  yuv2rgb,
  rgb2yuv,
};

constexpr std::size_t kKernelCount = 38;

inline constexpr std::array<const char*, kKernelCount> kKernelNames = {
    "post_processing_for16bits_output",
    "set_offset_and_gain_bw",
    "set_offset_and_gain_bw_hist",
    "copy_pixels_bw",
    "copy_8to16bits",
    "shift_bits",
    "denoise_filter",
    "denoise_filter_bw",
    "wekvegosmooth",
    "wekvegosmooth_hist",
    "color_lowpass_filter3x3",
    "blurr_cr_cb",
    "set_offset_and_gain",
    "set_offset_and_gain_hist",
    "kernel_dfpd_1_RGGB",
    "kernel_dfpd_1_GRBG",
    "kernel_dfpd_1_GBRG",
    "kernel_dfpd_1_BGGR",
    "kernel_dfpd_1_RGGB_h",
    "kernel_dfpd_1_GRBG_h",
    "kernel_dfpd_1_GBRG_h",
    "kernel_dfpd_1_BGGR_h",
    "kernel_dfpd_2_RGGB",
    "kernel_dfpd_2_GRBG",
    "kernel_dfpd_2_GBRG",
    "kernel_dfpd_2_BGGR",
    "kernel_dfpd_3_RGGB",
    "kernel_dfpd_3_GRBG",
    "kernel_dfpd_3_GBRG",
    "kernel_dfpd_3_BGGR",
    "copy_1_byte_to_floatbuf",
    "copy_1_byte_from_floatbuf",
    "copy_1_word_to_floatbuf",
    "copy_1_word_from_floatbuf",
    "copy_3_byte_to_floatbuf",
    "copy_3_byte_from_floatbuf",
    "yuv2rgb",
    "rgb2yuv",
};

// The frame's context, its module and the kernel handles found in it.
struct ModuleRecord {
  CUcontext context = nullptr;
  CUmodule module = nullptr;
  std::array<CUfunction, kKernelCount> functions{};

  CUfunction function(Kernel kernel) const { return functions[static_cast<std::size_t>(kernel)]; }
};

// A launch's grid of blocks and the threads of each block (two dimensions are all the kernels use).
struct LaunchShape {
  unsigned grid_x = 1, grid_y = 1;
  unsigned block_x = 1, block_y = 1;
};

// A grid of tiles of tile_x x tile_y pixels covering w x h, each block tile_x x tile_y threads.
inline LaunchShape tiles(int w, int h, unsigned tile_x, unsigned tile_y) {
  const auto up = [](int n, unsigned t) { return static_cast<unsigned>((static_cast<unsigned>(n) + t - 1) / t); };
  return {up(w, tile_x), up(h, tile_y), tile_x, tile_y};
}

// Launches a kernel on the default stream with its parameters in order. The driver reads each
// parameter through its pointer during the call, so passing the copies held here is safe.
template <class... Args>
CUresult launch(const nvcuda_fun& fun, CUfunction kernel, LaunchShape shape, Args... args) {
  void* parameters[] = {static_cast<void*>(&args)..., nullptr};
  return fun.mcuLaunchKernel(kernel, shape.grid_x, shape.grid_y, 1, shape.block_x, shape.block_y, 1, 0,
                             nullptr, parameters, nullptr);
}

}  // namespace wek::develop::cuda
