// Proces_frame_OpenCL_impl: the processing frame that converts on an OpenCL device. It owns
// the OpenCL_env (context, queue, program) and the device buffers; the pipelines are fixed
// sequences of kernels of the program, with blocking uploads and read-backs on one in-order
// queue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu_backends.h"
#include "opencl_env.h"

namespace wek::develop {

// A device buffer handle, released when replaced or destroyed.
class ClBuffer {
 public:
  ClBuffer() = default;
  ~ClBuffer() { reset(); }
  ClBuffer(const ClBuffer&) = delete;
  ClBuffer& operator=(const ClBuffer&) = delete;
  void reset(cl_mem m = nullptr) {
    if (mem_) clReleaseMemObject(mem_);
    mem_ = m;
  }
  cl_mem get() const { return mem_; }
  explicit operator bool() const { return mem_ != nullptr; }
  void swap(ClBuffer& other) { std::swap(mem_, other.mem_); }

 private:
  cl_mem mem_ = nullptr;
};

enum class Kernel : int {
  shift_bits,
  copy_8to16bits,
  grey_table,
  offset_gain_bw,
  offset_gain_bw_hist,
  copy_pixels_bw,
  denoise_filter,
  directional,
  directional_hist,
  zorv_border,
  zorv_pass1,
  zorv_pass1_hist,
  zorv_pass2,
  zorv_pass3,
  zorv_unborder,
  lowpass,
  chroma_blur,
  color_bgr,
  colour24,
  colour24_hist,
  colour32,
  colour32_hist,
  colour48,
  count
};

class Proces_frame_OpenCL_impl final : public Proces_frame_OpenCL {
 public:
  Proces_frame_OpenCL_impl(WEK_Convert* record, OpenClVendor requested);
  ~Proces_frame_OpenCL_impl() override;

  int set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry) override;
  int check_frame_size(int width, int height, int pixel_bytes) override;
  int proces_bw_frame(WEK_Convert* record) override;
  int proces_color_frame(WEK_Convert* record) override;
  OpenClVendor selected_vendor() const override;
  OpenClVendor requested_vendor() const override { return requested_; }
  int benchmark_score() override;

  bool usable() const { return usable_; }

 private:
  // Sets the arguments and runs a kernel over w x h work items (rounded up to 16 x 16 groups
  // when `grid16`); false with the error kept when a call fails.
  template <typename... Args>
  bool run(Kernel k, int w, int h, bool grid16, const Args&... args);
  bool set_args(cl_kernel k, cl_uint index) { (void)k, (void)index; return true; }
  template <typename T, typename... Rest>
  bool set_args(cl_kernel k, cl_uint index, const T& v, const Rest&... rest);
  bool check(cl_int err);
  bool make(ClBuffer& b, std::size_t bytes, cl_mem_flags flags = CL_MEM_READ_WRITE, void* host = nullptr);
  // A write-only buffer over the caller's memory; made again when the memory changes.
  bool wrap_output(ClBuffer& b, void*& wrapped, void* host, std::size_t bytes);
  bool upload();
  bool zero(ClBuffer& b, std::size_t bytes);
  bool read(const ClBuffer& b, void* dst, std::size_t bytes);
  void drop_size_bound();
  int fail(const char* step);
  // The colour parameters the kernels read, computed as the CPU frame's tables are.
  bool upload_colour_params(WEK_Convert* record);
  // Demosaics `cur` into `other` (exchanging them); false on a failed call.
  bool directional_demosaic(ClBuffer*& cur, ClBuffer*& other, bool with_hist);
  bool three_pass_demosaic(ClBuffer*& cur, ClBuffer*& other, bool with_hist);
  // Zeroes the four raw histograms and the output histogram.
  bool zero_histograms();
  void fill_grey_ramp();

  std::unique_ptr<OpenCL_env> env_;
  cl_program program_ = nullptr;
  cl_command_queue queue_ = nullptr;
  std::array<cl_kernel, static_cast<int>(Kernel::count)> kernels_{};
  ClBuffer a_, b_, c_;
  ClBuffer dev_out8_, dev_inter8_, dev_display_, dev_table_;
  void* dev_out8_host_ = nullptr;
  void* dev_display_host_ = nullptr;
  std::array<ClBuffer, 4> raw_hist_;
  ClBuffer out_hist_;
  ClBuffer dev_params_;
  ClBuffer dev_grey_table_;  // 65536 output bytes, one per sample value
  bool buffers_ready_ = false;
  bool usable_ = false;
  int selected_kind_ = -1;
  OpenClVendor requested_;
  std::int32_t convert_type_ = 0;
  int last_error_ = 0;
  std::uint8_t host_table_[768];
};

}  // namespace wek::develop
