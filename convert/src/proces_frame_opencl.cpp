/*
 * Converts raw sensor frames to display or 16-bit output on an OpenCL device, mirroring the CPU
 * frame's curves. The constructor builds the program, one kernel per name, its own queue reference
 * and the fixed-size buffers, and sets usable_ only when every step succeeded. Each conversion
 * call first runs upload(), which lazily makes the size-bound work buffers A, B and C and leaves
 * the image as 16-bit samples in B. The grey path then runs a table lookup and an optional palette
 * copy; the colour path demosaics, applies colour filters and writes the output. Every OpenCL
 * result passes through check(), which keeps the error code that fail() logs.
 */
#include "proces_frame_opencl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "colour_science.h"
#include "develop_log.h"
#include "proces_frame_cpu.h"
#include "opencl_guard.h"
#include "opencl_program_text.h"

namespace wek::develop {
namespace {

// Kernel names in Kernel enum order: the constructor creates kernel i from name i, so the array
// and the enum must stay in step.
constexpr const char* kKernelNames[] = {
    "shift_bits",
    "copy_8to16bits",
    "grey_table",
    "set_offset_and_gain_16to8bits_bw",
    "set_offset_and_gain_16to8bits_bw_hist",
    "copy_pixels_bw",
    "denoise_filter",
    "wekdebayer",
    "wekdebayer_hist",
    "zorv_border",
    "zorvdebayer_1",
    "zorvdebayer_1_hist",
    "zorvdebayer_2",
    "zorvdebayer_3",
    "zorv_unborder",
    "color_lowpass_filter3x3",
    "blurr_cr_cb",
    "color_bgr",
    "set_offset_and_gain_color24",
    "set_offset_and_gain_color24_hist",
    "set_offset_and_gain_color32",
    "set_offset_and_gain_color32_hist",
    "post_processing_for16bits_output",
};
// This checks only the count, not that the order of names matches the enum.
static_assert(std::size(kKernelNames) == static_cast<std::size_t>(Kernel::count));

// Only nvidia and amd have their own kind; intel and any other value ask for the CPU kind.
int kind_of(OpenClVendor v) {
  switch (v) {
    case OpenClVendor::nvidia: return kNvidiaVendor;
    case OpenClVendor::amd: return kAmdVendor;
    default: return kCpuVendor;
  }
}

// One 32-bit bin per 16-bit sample value gives 262144 bytes; the output histogram is 3 x 256 bins.
constexpr std::size_t kRawHistBytes = 65536 * sizeof(std::int32_t);
constexpr std::size_t kOutHistBytes = 768 * sizeof(std::int32_t);

// The float parameters of the colour kernels, in the order the kernels index them.
struct ColourArgs {
  float matrix[9];
  float dark;
  float white[3];
  float factor[3];
  float saturation;
  float chroma_saturation;
  float max_value;
  float contrast;
  float gamma_exponent;
  float table_contrast;  // the 32-bit writer's curve, as the host's tone-delta table has it
  float table_gamma;
};
// Checks for no padding, so the 92 bytes written to dev_params_ match the float layout the kernels
// index.
static_assert(sizeof(ColourArgs) == 23 * sizeof(float));

}  // namespace

Proces_frame_OpenCL_impl::Proces_frame_OpenCL_impl(WEK_Convert* record, OpenClVendor requested)
    : Proces_frame_OpenCL(0, 0, record), requested_(requested) {
  // Filled before any OpenCL call, so the table holds a ramp even when initialization fails.
  fill_grey_ramp();
  env_ = std::make_unique<OpenCL_env>(kind_of(requested));
  // Exceptions from initialize or createProgram are logged and leave program_ null, which the next
  // check turns into an unusable frame.
  try {
    if (!env_->initialize()) return;
    selected_kind_ = env_->selected_kind();
    // A platform of another kind than the one asked for is discarded by the caller; its
    // program would never run.
    if (selected_kind_ != env_->requested_kind()) return;
    program_ = env_->createProgram(kernel_source());
  } catch (...) {
    log_gpu_error("m_OCLEngine initialize or createProgram crashed.", 0);
    program_ = nullptr;
  }
  if (!program_) {
    selected_kind_ = -1;
    return;
  }
  // Kernels are created in enum order; the first missing one stops construction, and the
  // destructor releases those already made.
  for (std::size_t i = 0; i < kernels_.size(); ++i) {
    cl_int err = CL_SUCCESS;
    kernels_[i] = clCreateKernel(program_, kKernelNames[i], &err);
    if (!kernels_[i]) {
      selected_kind_ = -1;
      return;
    }
  }
  queue_ = env_->queue();
  // The frame holds its own reference to the environment's queue and releases it in the
  // destructor.
  clRetainCommandQueue(queue_);
  // Histogram, parameter and grey-table buffers do not depend on frame size, so they are made once
  // here; a failure leaves usable_ false with the error kept by check().
  for (auto& h : raw_hist_)
    if (!make(h, kRawHistBytes)) return;
  if (!make(out_hist_, kOutHistBytes) || !make(dev_params_, sizeof(ColourArgs)) || !make(dev_grey_table_, 65536))
    return;
  convert_type_ = record ? record->iConvertType : 0;
  last_error_ = 0;
  usable_ = true;
}

// clFinish waits for queued work before buffers are released. env_ is a member and is destroyed
// after this body, so every handle here is released while the context still exists.
Proces_frame_OpenCL_impl::~Proces_frame_OpenCL_impl() {
  if (queue_) clFinish(queue_);
  for (cl_kernel k : kernels_)
    if (k) clReleaseKernel(k);
  drop_size_bound();
  for (auto& h : raw_hist_) h.reset();
  out_hist_.reset();
  dev_table_.reset();
  dev_params_.reset();
  dev_grey_table_.reset();
  if (queue_) clReleaseCommandQueue(queue_);
  if (program_) clReleaseProgram(program_);
}

OpenClVendor Proces_frame_OpenCL_impl::selected_vendor() const {
  // An unusable frame reports a kind other than the one asked for, so the caller discards it.
  if (!usable_) return requested_ == OpenClVendor::intel ? OpenClVendor::nvidia : OpenClVendor::intel;
  // Any kind other than nvidia or amd, including the CPU kind, is reported as intel.
  switch (selected_kind_) {
    case kNvidiaVendor: return OpenClVendor::nvidia;
    case kAmdVendor: return OpenClVendor::amd;
    default: return OpenClVendor::intel;
  }
}

// No table resets the frame to the grey ramp, as it does every other frame of the object.
int Proces_frame_OpenCL_impl::set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry) {
  if (!table) {
    fill_grey_ramp();
    return 0;
  }
  // Entries of 4 bytes keep their first three.
  const int step = bytes_per_entry == 4 ? 4 : 3;
  // Copies 256 RGB triples into the 768-byte host table; with 4-byte entries, entry 2 starts at
  // source byte 8. Any size other than 4 is read as 3. The table reaches the device only when a
  // pseudo-colour grey frame runs.
  for (int i = 0; i < 256; ++i) std::memcpy(host_table_ + 3 * i, table + step * i, 3);
  return 0;
}

void Proces_frame_OpenCL_impl::fill_grey_ramp() {
  // Entry i becomes (i, i, i), so the palette maps each grey level to itself.
  for (int i = 0; i < 256; ++i) std::memset(host_table_ + 3 * i, i, 3);
}

// Releases every buffer whose size follows the frame geometry. Clearing the wrapped host pointers
// makes wrap_output build its buffers again, and clearing buffers_ready_ makes upload remake A, B
// and C.
void Proces_frame_OpenCL_impl::drop_size_bound() {
  a_.reset();
  b_.reset();
  c_.reset();
  dev_out8_.reset();
  dev_inter8_.reset();
  dev_display_.reset();
  dev_out8_host_ = dev_display_host_ = nullptr;
  buffers_ready_ = false;
}

int Proces_frame_OpenCL_impl::check_frame_size(int w, int h, int pixel_bytes) {
  // An unchanged geometry keeps all device buffers.
  if (same_geometry(w, h, pixel_bytes)) return 0;
  reset_frame(w, h, 0, pixel_bytes);
  drop_size_bound();
  // The product is taken in 64 bits. Frames above 6553600 pixels, such as 2561 x 2560, turn the AI
  // denoiser off.
  if (static_cast<std::int64_t>(w) * h > 6553600) {
    params_.denoiser_ready = false;
    params_.ai_denoise = false;
  }
  return 0;
}

// Keeps the latest failing code for fail() and returns false, so calls can be chained with &&.
bool Proces_frame_OpenCL_impl::check(cl_int err) {
  if (err == CL_SUCCESS) return true;
  last_error_ = err;
  set_opencl_error(err);
  return false;
}

// Binds one argument per index, starting at 0. Buffers pass their cl_mem handle and other values
// must be 4-byte arithmetic types. Recursion ends at the empty overload, and && stops at the first
// failed binding.
template <typename T, typename... Rest>
bool Proces_frame_OpenCL_impl::set_args(cl_kernel k, cl_uint index, const T& v, const Rest&... rest) {
  cl_int err;
  if constexpr (std::is_same_v<T, ClBuffer>) {
    const cl_mem m = v.get();
    err = clSetKernelArg(k, index, sizeof(cl_mem), &m);
  } else {
    static_assert(std::is_arithmetic_v<T> && sizeof(T) == 4, "kernel values are 32 bits");
    err = clSetKernelArg(k, index, sizeof(T), &v);
  }
  return check(err) && set_args(k, index + 1, rest...);
}

template <typename... Args>
bool Proces_frame_OpenCL_impl::run(Kernel which, int w, int h, bool grid16, const Args&... args) {
  cl_kernel k = kernels_[static_cast<int>(which)];
  // Reported as CL_INVALID_KERNEL rather than passing a null handle to OpenCL.
  if (!k) return check(CL_INVALID_KERNEL);
  if (!set_args(k, 0, args...)) return false;
  std::size_t global[2] = {static_cast<std::size_t>(w), static_cast<std::size_t>(h)};
  std::size_t local[2] = {16, 16};
  // With grid16 the global size is rounded up to whole 16 x 16 groups, so 1000 x 750 launches 1008
  // x 752 items. Without it the local size is null and the runtime picks the group size.
  if (grid16) {
    global[0] = (global[0] + 15) / 16 * 16;
    global[1] = (global[1] + 15) / 16 * 16;
  }
  return check(clEnqueueNDRangeKernel(queue_, k, 2, nullptr, global, grid16 ? local : nullptr, 0, nullptr, nullptr));
}

bool Proces_frame_OpenCL_impl::make(ClBuffer& b, std::size_t bytes, cl_mem_flags flags, void* host) {
  cl_int err = CL_SUCCESS;
  cl_mem m = clCreateBuffer(env_->context(), flags, bytes, host, &err);
  // A null buffer with CL_SUCCESS is recorded as CL_OUT_OF_RESOURCES, so a failure always leaves a
  // nonzero last_error_. On success the old buffer in b is released.
  if (!m) return check(err != CL_SUCCESS ? err : CL_OUT_OF_RESOURCES);
  b.reset(m);
  return true;
}

bool Proces_frame_OpenCL_impl::wrap_output(ClBuffer& b, void*& wrapped, void* host, std::size_t bytes) {
  // Only the host pointer is compared, not the size; check_frame_size drops these buffers when the
  // geometry changes.
  if (b && wrapped == host) return true;
  b.reset();
  wrapped = nullptr;
  if (!make(b, bytes, CL_MEM_USE_HOST_PTR | CL_MEM_WRITE_ONLY, host)) return false;
  wrapped = host;
  return true;
}

bool Proces_frame_OpenCL_impl::zero(ClBuffer& b, std::size_t bytes) {
  const cl_uchar z = 0;
  // The fill is not blocking, but the queue is in order, so later kernels see the zeros.
  return check(clEnqueueFillBuffer(queue_, b.get(), &z, 1, 0, bytes, 0, nullptr, nullptr));
}

bool Proces_frame_OpenCL_impl::read(const ClBuffer& b, void* dst, std::size_t bytes) {
  // CL_TRUE makes the read blocking, so dst holds the data when this returns.
  return check(clEnqueueReadBuffer(queue_, b.get(), CL_TRUE, 0, bytes, dst, 0, nullptr, nullptr));
}

bool Proces_frame_OpenCL_impl::upload() {
  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  if (!buffers_ready_) {
    // (w + 8) x (h + 8) pixels of three 16-bit channels; a size beyond what memory can hold
    // is refused before anything is made.
    std::size_t work = 0, work_bytes = 0;
    // For 1920 x 1080 the work area is 1928 x 1088 = 2097664 pixels. A and B get 12585984 bytes
    // each, and C gets 4195328.
    if (__builtin_mul_overflow(w + 8, h + 8, &work) || __builtin_mul_overflow(work, std::size_t{6}, &work_bytes))
      return check(CL_INVALID_BUFFER_SIZE);
    if (!make(a_, work_bytes) || !make(b_, work_bytes) || !make(c_, work * 2)) return false;
    // Output buffers made for the previous work buffers are dropped with them.
    dev_out8_.reset();
    dev_inter8_.reset();
    dev_display_.reset();
    dev_out8_host_ = dev_display_host_ = nullptr;
    buffers_ready_ = true;
  }
  // Samples wider than 8 bits take 2 bytes each. With no shift they go straight into B; otherwise
  // they go into A and shift_bits writes the shifted values into B.
  if (params_.data_bits > 8) {
    const int shift = params_.shift;
    if (shift <= 0)
      return check(clEnqueueWriteBuffer(queue_, b_.get(), CL_TRUE, 0, w * h * 2, raw_, 0, nullptr, nullptr));
    return check(clEnqueueWriteBuffer(queue_, a_.get(), CL_TRUE, 0, w * h * 2, raw_, 0, nullptr, nullptr)) &&
           run(Kernel::shift_bits, width_, height_, false, a_, b_, shift, width_, height_);
  }
  // 8-bit samples (w x h bytes) go into A and are widened to 16 bits in B. Both paths leave the
  // image in B, where the pipelines start.
  return check(clEnqueueWriteBuffer(queue_, a_.get(), CL_TRUE, 0, w * h, raw_, 0, nullptr, nullptr)) &&
         run(Kernel::copy_8to16bits, width_, height_, false, a_, b_, width_, height_);
}

// Logs the step with the kept error and returns the GPU error code.
int Proces_frame_OpenCL_impl::fail(const char* step) {
  log_gpu_error(step, last_error_);
  return static_cast<int>(WEK_CONVERT_ERR_GPU);
}

// Grey pipeline: B goes through an optional denoise, then a 65536-entry lookup into 8-bit pixels,
// and for 3 or 4 output bytes through a palette copy.
int Proces_frame_OpenCL_impl::proces_bw_frame(WEK_Convert* r) {
  last_error_ = 0;
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  if (!usable_ || !hist || !raw_ || !out8_ || width_ <= 0 || height_ <= 0) return WEK_CONVERT_ERR_ARGUMENT;
  const bool pseudo = params_.pseudo_colour == 1;
  const int bytes = params_.output_pixel_bytes;
  // Grey output may be 1, 3 or 4 bytes a pixel, and a pseudo-colour palette needs 3 or 4.
  if ((pseudo && bytes == 1) || (bytes != 1 && bytes != 3 && bytes != 4)) {
    log_code(WEK_CONVERT_ERR_ARGUMENT, "---WEK_Convert invalid convert type");
    return WEK_CONVERT_ERR_ARGUMENT;
  }
  if (!upload()) return fail(params_.data_bits > 8 ? "proces_bw_frame/shift_bits" : "proces_bw_frame/copy_8to16bits");
  // The image stays in B for the offset-and-gain step: the filter writes A, then the two swap.
  if (params_.noise_filter) {
    if (!run(Kernel::denoise_filter, width_, height_, false, b_, a_, width_, height_, params_.noise_strength, 33.0f,
             2.4f))
      return fail("proces_bw_frame/denoise_filter");
    // Swapping the handles leaves the filtered image in B and frees A as scratch.
    a_.swap(b_);
  }

  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  // Rows of the 8-bit image are padded to a multiple of 4 bytes: a width of 1001 gives a stride of
  // 1004.
  const int stride8 = static_cast<int>((w + 3) & ~std::size_t{3});
  const std::size_t bytes8 = h * static_cast<std::size_t>(stride8);
  const bool with_hist = (r->dwModeFlags & WEK_CONVERT_AUTO_ANALYSE) != 0;
  // The same curve values the CPU frame's tables hold.
  const float k = static_cast<float>(r->strDisplay.iContrast) / 25.0f;
  const float gamma = table_gamma_exponent(r->strDisplay);
  const int bits = std::clamp<int>(params_.data_bits, 8, 16);
  // For 12-bit data this gives 4095.
  const int max_value = (1 << bits) - 1;
  const int flip = params_.vertical_flip, mirror = params_.mirror;

  // One-byte output is written straight into the caller's buffer through a wrapped buffer. Wider
  // output goes first to an intermediate buffer, made once per geometry.
  ClBuffer& dest = bytes == 1 ? dev_out8_ : dev_inter8_;
  bool ok = bytes == 1 ? wrap_output(dev_out8_, dev_out8_host_, out8_, bytes8) : (dev_inter8_ || make(dev_inter8_, bytes8));
  // The grey path uses only the first raw histogram and the output histogram.
  if (ok && with_hist) ok = zero(raw_hist_[0], kRawHistBytes) && zero(out_hist_, kOutHistBytes);
  // One work item per sample value fills the 65536-byte lookup table.
  if (ok)
    ok = run(Kernel::grey_table, 65536, 1, false, dev_grey_table_, params_.scale_min, params_.scale_max, k, gamma,
             params_.tone_curve_flags, max_value);
  if (ok && with_hist)
    ok = run(Kernel::offset_gain_bw_hist, width_, height_, true, b_, dest, width_, height_, stride8, flip, mirror,
             dev_grey_table_, raw_hist_[0], out_hist_);
  else if (ok)
    ok = run(Kernel::offset_gain_bw, width_, height_, false, b_, dest, width_, height_, stride8, flip, mirror,
             dev_grey_table_);
  // After clFinish, a blocking read copies the result into out8_.
  if (ok && bytes == 1) ok = check(clFinish(queue_)) && read(dev_out8_, out8_, bytes8);
  if (!ok) return fail("proces_bw_frame/set_offset_and_gain_16to8bits_bw");

  if (bytes >= 3) {
    // For 3-byte pixels the row is padded to a multiple of 4: a width of 1001 gives 3003, rounded
    // to 3004.
    const int out_stride = bytes == 4 ? static_cast<int>(4 * w) : static_cast<int>((3 * w + 3) & ~std::size_t{3});
    const std::size_t out_bytes = h * static_cast<std::size_t>(out_stride);
    ok = wrap_output(dev_display_, dev_display_host_, out8_, out_bytes);
    // dev_table_ is not size-bound, so it survives geometry changes. It is uploaded only for
    // pseudo colour; otherwise the kernel gets flag 0.
    if (ok && !dev_table_) ok = make(dev_table_, sizeof host_table_);
    if (ok && pseudo)
      ok = check(clEnqueueWriteBuffer(queue_, dev_table_.get(), CL_TRUE, 0, sizeof host_table_, host_table_, 0, nullptr,
                                      nullptr));
    if (ok)
      ok = run(Kernel::copy_pixels_bw, width_, height_, false, dev_inter8_, dev_display_, dev_table_, width_, height_, stride8,
               out_stride, bytes, pseudo ? 1 : 0);
    if (ok) ok = check(clFinish(queue_)) && read(dev_display_, out8_, out_bytes) && check(clFinish(queue_));
    if (!ok) return fail("proces_bw_frame/copy_pixels_bw");
  }

  if (!with_hist) return 0;
  // The 256 output bins are read into iOutput[0] only.
  if (!read(raw_hist_[0], hist->iRaw[0], kRawHistBytes)) return fail("proces_bw_frame/mcuMemcpyDtoH (raw histogram)");
  if (!read(out_hist_, hist->iOutput[0], 256 * sizeof(std::int32_t)))
    return fail("proces_bw_frame/mcuMemcpyDtoH (histogram)");
  return 0;
}

bool Proces_frame_OpenCL_impl::zero_histograms() {
  for (auto& h : raw_hist_)
    if (!zero(h, kRawHistBytes)) return false;
  return zero(out_hist_, kOutHistBytes);
}

bool Proces_frame_OpenCL_impl::upload_colour_params(WEK_Convert* r) {
  const FrameParams& p = params_;
  const ChannelFactors f = planck_factors(p.temperature, p.tint_factor);
  // White levels use the sensor's bit depth, while max_value below uses the frame parameters; both
  // are clamped to 8..16 bits.
  const int bits = std::clamp<int>(r->strSensorInfo.iDataBits, 8, 16);
  const float max_value = static_cast<float>((1 << bits) - 1);
  const WhiteLevels wl = compute_white_levels(p.matrix, max_value, f.r, f.g, f.b, static_cast<float>(p.dark_offset));
  ColourArgs a{};
  std::copy(p.matrix, p.matrix + 9, a.matrix);
  a.dark = static_cast<float>(p.dark_offset);
  a.white[0] = wl.r;
  a.white[1] = wl.g;
  a.white[2] = wl.b;
  const float factors[3] = {f.r, f.g, f.b};
  // A zero channel factor is sent as 1.0.
  for (int k = 0; k < 3; ++k) a.factor[k] = factors[k] == 0 ? 1.0f : factors[k];
  a.saturation = p.saturation;
  a.chroma_saturation = p.chroma_saturation;
  a.max_value = static_cast<float>((1 << std::clamp<int>(p.data_bits, 8, 16)) - 1);
  a.contrast = p.contrast;
  a.gamma_exponent = p.gamma_exponent;
  // The same curve inputs as the grey path: an iContrast of 50 gives 2.0.
  a.table_contrast = static_cast<float>(r->strDisplay.iContrast) / 25.0f;
  a.table_gamma = table_gamma_exponent(r->strDisplay);
  // The write is blocking, so the struct can stay a local.
  return check(clEnqueueWriteBuffer(queue_, dev_params_.get(), CL_TRUE, 0, sizeof a, &a, 0, nullptr, nullptr));
}

bool Proces_frame_OpenCL_impl::directional_demosaic(ClBuffer*& cur, ClBuffer*& other, bool with_hist) {
  // Only the low two bits of the Bayer code are passed, giving four phases. The histogram variant
  // runs on 16 x 16 groups and fills all four raw histograms.
  const int code = params_.bayer_code & 3, strong = params_.strong_sharpening, adaptive = params_.edge_sharpening;
  const float gain = 0.4f;
  const bool ok = with_hist ? run(Kernel::directional_hist, width_, height_, true, *cur, *other, width_, height_, code,
                                  strong, adaptive, gain, raw_hist_[0], raw_hist_[1], raw_hist_[2], raw_hist_[3])
                            : run(Kernel::directional, width_, height_, true, *cur, *other, width_, height_, code,
                                  strong, adaptive, gain);
  // Swapped even when the run failed, because the caller returns at once on failure.
  std::swap(cur, other);
  return ok;
}

bool Proces_frame_OpenCL_impl::three_pass_demosaic(ClBuffer*& cur, ClBuffer*& other, bool with_hist) {
  // The bordered grid: w + 4 rounded down to even, h + 4; the image 2 sites in. Work
  // buffers hold (w + 8) x (h + 8) pixels of three channels, C as many bytes twice over.
  const int gw = (width_ + 4) & ~1, gh = height_ + 4;
  const int code = params_.bayer_code & 3;
  bool ok = run(Kernel::zorv_border, gw, gh, false, *cur, *other, width_, height_, gw, gh);
  std::swap(cur, other);  // cur: the bordered Bayer grid
  if (ok)
    ok = with_hist ? run(Kernel::zorv_pass1_hist, gw, gh, false, *other, *cur, gw, gh, c_, code, width_, height_,
                         raw_hist_[0], raw_hist_[1], raw_hist_[2], raw_hist_[3])
                   : run(Kernel::zorv_pass1, gw, gh, false, *other, *cur, gw, gh, c_, code, width_, height_);
  // Passes 2 and 3 take only `other`, and C is shared by passes 1 and 3.
  if (ok) ok = run(Kernel::zorv_pass2, gw, gh, false, *other, gw, gh, code);
  if (ok) ok = run(Kernel::zorv_pass3, gw, gh, false, *other, gw, gh, code, c_);
  if (ok) ok = run(Kernel::zorv_unborder, width_, height_, false, *other, *cur, width_, height_, gw);
  return ok;  // cur: the colour image
}

int Proces_frame_OpenCL_impl::proces_color_frame(WEK_Convert* r) {
  last_error_ = 0;
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  const bool channels16 = params_.output_channel_bytes == 2;
  const int bytes = params_.output_pixel_bytes;
  // The demosaics read a 2 x 2 quad and its reflected neighbours.
  if (!usable_ || !hist || !raw_ || width_ < 2 || height_ < 2 || (channels16 ? !out16_ : !out8_) ||
      (!channels16 && bytes != 3 && bytes != 4))
    return WEK_CONVERT_ERR_ARGUMENT;
  if (!upload()) return fail(params_.data_bits > 8 ? "proces_color_frame/shift_bits" : "proces_color_frame/copy_8to16bits");
  // Each step reads cur, writes other and swaps them, so cur always names the latest image.
  ClBuffer* cur = &b_;
  ClBuffer* other = &a_;
  if (params_.noise_filter) {
    if (!run(Kernel::denoise_filter, width_, height_, false, *cur, *other, width_, height_, params_.noise_strength,
             33.0f, 2.4f))
      return fail("proces_color_frame/denoise_filter");
    std::swap(cur, other);
  }
  const bool with_hist = (r->dwModeFlags & WEK_CONVERT_AUTO_ANALYSE) != 0;
  // All five histograms are zeroed before the demosaic, the first kernel that fills them.
  if (with_hist && !zero_histograms()) return fail("proces_color_frame/wekdebayer");
  // mode_bit22 selects the directional demosaic, and the 3 x 3 low-pass below runs only with it.
  if (params_.mode_bit22) {
    if (!directional_demosaic(cur, other, with_hist)) return fail("proces_color_frame/wekdebayer");
  } else if (!three_pass_demosaic(cur, other, with_hist)) {
    return fail("proces_color_frame/zorvdebayer");
  }
  // Uploaded before the first kernel that reads dev_params_.
  if (!upload_colour_params(r)) return fail("proces_color_frame/post_processing_for16bits_output");

  const bool out32 = !channels16 && bytes == 4;
  if (out32) {
    // The 32-bit colour is made before the chroma filters, as the CPU frame makes it.
    if (!run(Kernel::color_bgr, width_, height_, false, *cur, *other, width_, height_, dev_params_))
      return fail("proces_color_frame/post_processing_for16bits_output");
    std::swap(cur, other);
  }
  if (params_.gpu_mode_positive && params_.mode_bit22) {
    if (!run(Kernel::lowpass, width_, height_, false, *cur, *other, width_, height_))
      return fail("proces_color_frame/color_lowpass_filter3x3");
    std::swap(cur, other);
  }
  if (params_.chroma_blur) {
    if (!run(Kernel::chroma_blur, width_, height_, false, *cur, *other, width_, height_))
      return fail("proces_color_frame/blurr_cr_cb");
    std::swap(cur, other);
  }

  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  const int flip = params_.vertical_flip, mirror = params_.mirror, red_first = params_.red_first;
  const int lo = params_.scale_min, hi = params_.scale_max, tone_flags = params_.tone_curve_flags;
  // The flag is 1 when there is no contrast, the gamma is 1 and bit 0 of the tone flags is clear.
  // colour48 receives it inverted.
  const int tone_identity = params_.contrast == 0 && params_.gamma_exponent == 1.0f && !(tone_flags & 1);
  if (channels16) {
    // Rows of 3w words; the caller's buffer has p3 x h words more, which are zeroed.
    const int shift = params_.shift;
    if (!run(Kernel::colour48, width_, height_, false, *cur, *other, width_, height_, flip, mirror, red_first, shift,
             tone_identity ? 0 : 1, tone_flags, dev_params_) ||
        !read(*other, out16_, 3 * w * h * sizeof(std::uint16_t)))
      return fail("proces_color_frame/post_processing_for16bits_output");
    // A width of 1001 gives 3003 words a row, so p3 = 1 and h padding words are zeroed. A width of
    // 1000 gives p3 = 0.
    const std::size_t p3 = (4 - (3 * w) % 4) % 4;
    std::memset(out16_ + 3 * w * h, 0, p3 * h * sizeof(std::uint16_t));
  } else {
    // The 32-bit output uses 4w bytes a row; the 24-bit output pads 3w to a multiple of 4.
    const int stride = out32 ? static_cast<int>(4 * w) : static_cast<int>((3 * w + 3) & ~std::size_t{3});
    const std::size_t out_bytes = h * static_cast<std::size_t>(stride);
    bool ok = wrap_output(dev_display_, dev_display_host_, out8_, out_bytes);
    const int fourth = params_.fourth_byte;
    if (ok && out32)
      ok = with_hist ? run(Kernel::colour32_hist, width_, height_, false, *cur, dev_display_, width_, height_, lo, hi,
                           flip, mirror, red_first, fourth, dev_params_, out_hist_)
                     : run(Kernel::colour32, width_, height_, false, *cur, dev_display_, width_, height_, lo, hi, flip,
                           mirror, red_first, fourth, dev_params_);
    else if (ok)
      ok = with_hist ? run(Kernel::colour24_hist, width_, height_, false, *cur, dev_display_, width_, height_, stride,
                           lo, hi, flip, mirror, red_first, tone_identity, tone_flags, dev_params_, out_hist_)
                     : run(Kernel::colour24, width_, height_, false, *cur, dev_display_, width_, height_, stride, lo,
                           hi, flip, mirror, red_first, tone_identity, tone_flags, dev_params_);
    if (ok) ok = check(clFinish(queue_)) && read(dev_display_, out8_, out_bytes);
    if (!ok) return fail("proces_color_frame/set_offset_and_gain_color");
  }

  if (!with_hist) return 0;
  // The colour path reads all four raw histograms and the full 768-bin output histogram.
  for (int k = 0; k < 4; ++k)
    if (!read(raw_hist_[static_cast<std::size_t>(k)], hist->iRaw[k], kRawHistBytes))
      return fail("proces_color_frame/mcuMemcpyDtoH (raw histogram)");
  if (!read(out_hist_, hist->iOutput, kOutHistBytes)) return fail("proces_color_frame/mcuMemcpyDtoH (raw histogram)");
  return 0;
}

// Scores the device by running 101 rounds of upload, 4-bit shift and read-back over a 1024 x 1024
// 16-bit image of 2 MiB. Any failed call scores 0.
int Proces_frame_OpenCL_impl::benchmark_score() {
  if (!usable_) return 0;
  constexpr int kSide = 1024;
  constexpr std::size_t kBytes = std::size_t{kSide} * kSide * 2;
  std::vector<std::uint8_t> host(kBytes, 0xFA);
  ClBuffer in, out;
  if (!make(in, kBytes) || !make(out, kBytes)) return 0;
  // Called before the loop; its result is discarded, and the next call measures the loop.
  elapsed_ms();
  for (int i = 0; i < 101; ++i) {
    if (!check(clEnqueueWriteBuffer(queue_, in.get(), CL_TRUE, 0, kBytes, host.data(), 0, nullptr, nullptr)) ||
        !run(Kernel::shift_bits, kSide, kSide, false, in, out, 4, kSide, kSide) || !read(out, host.data(), kBytes))
      return 0;
  }
  // A 250 ms loop scores 400.
  const double t = elapsed_ms();
  // A run too fast for the clock counts as one millisecond.
  return static_cast<int>(100000.0 / std::max(t, 1.0));
}

Proces_frame_OpenCL* new_opencl_frame(WEK_Convert* record, OpenClVendor vendor) {
  // nothrow new gives null on allocation failure. A constructed frame may still be unusable, which
  // usable() and selected_vendor() show.
  return new (std::nothrow) Proces_frame_OpenCL_impl(record, vendor);
}

}  // namespace wek::develop
