// The CUDA frame's grey and colour pipelines: fixed sequences of uploads, kernel launches on
// the default stream and blocking read-backs, inside the frame's context.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "colour_science.h"
#include "cuda/cuda_context.h"
#include "cuda/proces_frame_cuda.h"
#include "develop_log.h"

namespace wek::develop {
namespace {

using cuda::Kernel;
using cuda::kSuccess;
using cuda::LaunchShape;

// Set once the three-pass demosaic failed in this process: later colour frames use the
// directional demosaic.
std::atomic<bool> g_three_pass_failed{false};

// One 32-bit count per 16-bit sample value: 65536 words, that is the 262144 bytes allocated for
// each raw histogram.
constexpr std::size_t kRawHistWords = 65536;
// The output histogram's 768 words fill its 3072-byte device buffer.
constexpr std::size_t kOutHistWords = 768;

// Blocks of 16 × 16 threads; for a 100 × 50 image the grid is 7 × 4.
LaunchShape tiles16(int w, int h) { return cuda::tiles(w, h, 16, 16); }
// Column strips: grid ceil(w / gx) x ceil(h / gy) of blocks of 1 x threads.
LaunchShape strips(int w, int h, unsigned gx, unsigned gy, unsigned threads) {
  // Rounds the grid up like tiles16 and then replaces the block shape; strips(100, 50, 12, 28, 16)
  // gives a 9 × 2 grid of 1 × 16-thread blocks.
  LaunchShape s = cuda::tiles(w, h, gx, gy);
  s.block_x = 1;
  s.block_y = threads;
  return s;
}

}  // namespace

// Puts the raw frame into in16, starting `row` rows in, which leaves that many border rows above
// it. With row = 1 and w = 100, the image starts 200 bytes in.
int Proces_frame_CUDA_impl::upload_raw(const char* pipeline, std::size_t row) {
  const std::size_t w = static_cast<std::size_t>(width_), n = w * static_cast<std::size_t>(height_);
  const cuda::CUdeviceptr target = buffers_.in16 + row * w * 2;
  char step[64];
  std::snprintf(step, sizeof step, "%s/mcuMemcpyHtoD", pipeline);
  int rc;
  // Samples of more than 8 bits are copied as they are, two bytes each. Otherwise the n bytes are
  // staged in work16 and widened into in16 by copy_8to16bits, so work16 is free again for the
  // steps that follow.
  if (params_.data_bits > 8) {
    if ((rc = fun_.mcuMemcpyHtoD(target, raw_, n * 2)) != kSuccess || (rc = fun_.mcuCtxSynchronize()) != kSuccess)
      return report(step, rc);
    return 0;
  }
  if ((rc = fun_.mcuMemcpyHtoD(buffers_.work16, raw_, n)) != kSuccess || (rc = fun_.mcuCtxSynchronize()) != kSuccess)
    return report(step, rc);
  rc = cuda::launch(fun_, fn(Kernel::copy_8to16bits), tiles16(width_, height_), target, buffers_.work16, width_,
                    height_);
  if (rc != kSuccess) {
    std::snprintf(step, sizeof step, "%s/copy_8to16bits", pipeline);
    return launch_failed("\nset copy 8 to 16 bits error!", step, rc);
  }
  return 0;
}

// Buffers of the current size and kind, made on the first call after a change.
int Proces_frame_CUDA_impl::ensure_device_memory() {
  // The buffers are kept while the frame stays on the same side of grey versus colour, because the
  // two sides allocate different buffers (the 8-bit one or the colour pair). Crossing sides
  // releases everything and allocates afresh.
  if (memory_allocated_ && cuda::colour_kind(allocated_type_) == cuda::colour_kind(params_.convert_type)) return 0;
  if (memory_allocated_) release_device_memory();
  return prepare_device();
}

int Proces_frame_CUDA_impl::push_context(const char* step) {
  const int rc = fun_.mcuCtxPushCurrent(module_.context);
  if (rc == kSuccess) return 0;
  // Nothing was pushed, so nothing is popped.
  last_error_ = rc;
  log_info("Error %d in %s\r\n", rc, step);
  // Callers return this code at once, so a frame whose context cannot be pushed does nothing on
  // the device.
  return static_cast<int>(WEK_CONVERT_ERR_GPU);
}

// Shifts the input buffer's rows into the work buffer when the data needs it, then runs the
// noise filter from the image (`border_rows` rows in) into the start of the other buffer;
// `image` is left where the result starts.
int Proces_frame_CUDA_impl::shift_and_filter(const char* pipeline, int border_rows, cuda::CUdeviceptr& image) {
  // Byte offset of the border rows: border_rows × w samples of 2 bytes; for w = 100 and one border
  // row, 200.
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 2 * static_cast<std::size_t>(border_rows);
  char step[64];
  int rc;
  cuda::CUdeviceptr current = buffers_.in16;
  if (params_.shift != 0) {
    // The border rows are shifted too, so the shift covers the whole bordered buffer from its
    // start.
    const int rows = height_ + border_rows;
    if ((rc = cuda::launch(fun_, fn(Kernel::shift_bits), tiles16(width_, rows), buffers_.work16, current, width_, rows,
                           static_cast<int>(params_.shift))) != kSuccess ||
        (rc = fun_.mcuCtxSynchronize()) != kSuccess) {
      std::snprintf(step, sizeof step, "%s/shift_bits", pipeline);
      return launch_failed("\nset shift bits error!", step, rc);
    }
    current = buffers_.work16;
  }
  // Without noise filtering, the image stays in the shifted or unshifted buffer, past its border
  // rows.
  image = current + row_bytes;
  if (!params_.noise_filter) return 0;
  // The filter writes into whichever of in16 and work16 does not hold the current image. Its
  // result starts at that buffer's first byte, with no border rows above it.
  const cuda::CUdeviceptr other = current == buffers_.in16 ? buffers_.work16 : buffers_.in16;
  if ((rc = cuda::launch(fun_, fn(Kernel::denoise_filter), strips(width_, height_, 12, 28, 16), other, image, width_,
                         height_, params_.noise_strength, 33.0f, 2.4f)) != kSuccess ||
      (rc = fun_.mcuCtxSynchronize()) != kSuccess) {
    std::snprintf(step, sizeof step, "%s/denoise_filter", pipeline);
    return launch_failed("\nprocessing CUDA denoise filter NLM error!", step, rc);
  }
  image = other;
  return 0;
}

int Proces_frame_CUDA_impl::proces_bw_frame(WEK_Convert* r) {
  last_error_ = 0;
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  const int bytes = params_.output_pixel_bytes;
  const bool pseudo = params_.pseudo_colour == 1;
  // The pixel size must match the one the frame was made for, and must be 1, 3 or 4 bytes.
  // Pseudo-colour needs a pixel of more than one byte.
  if (!hist || !raw_ || !out8_ || width_ <= 0 || height_ <= 0 || bytes != pixel_bytes_ ||
      (bytes != 1 && bytes != 3 && bytes != 4) || (pseudo && bytes == 1))
    return static_cast<int>(WEK_CONVERT_ERR_ARGUMENT);
  if (ensure_device_memory() != 0) return static_cast<int>(WEK_CONVERT_ERR_GPU);
  if (const int e = push_context("proces_bw_frame/mcuCtxPushCurrent")) return e;
  if (const int e = upload_raw("proces_bw_frame", 0)) return e;

  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  const bool with_hist = (r->dwModeFlags & WEK_CONVERT_AUTO_ANALYSE) != 0;
  // The region flag is 1 only when the histograms are wanted and WEK_CONVERT_NO_REGION_STATS is
  // set.
  const auto region = static_cast<unsigned char>(with_hist && (r->dwModeFlags & WEK_CONVERT_NO_REGION_STATS));
  int rc;
  cuda::CUdeviceptr current = 0;
  if (const int e = shift_and_filter("proces_bw_frame", 0, current)) return e;

  const int bits = params_.data_bits;
  // The bit depth is clamped to 8–16 bits before the full-scale value is formed: 12 bits give
  // 4095, and 6 bits give 255.
  const int max_value = (1 << std::clamp(bits, 8, 16)) - 1;
  const int flip = params_.vertical_flip, mirror = params_.mirror;
  if (with_hist) {
    // The kernel adds into the histograms, so they are zeroed first; grey frames use only the
    // first raw histogram.
    if ((rc = fun_.mcuMemsetD32(buffers_.raw_hist[0], 0, kRawHistWords)) != kSuccess ||
        (rc = fun_.mcuMemsetD32(buffers_.out_hist, 0, kOutHistWords)) != kSuccess)
      return report("proces_bw_frame/set_offset_and_gain_16to8bits_bw", rc);
    rc = cuda::launch(fun_, fn(Kernel::set_offset_and_gain_bw_hist), tiles16(width_, height_), buffers_.out8, current,
                      width_, height_, bits, params_.scale_min, params_.scale_max, flip, mirror, params_.contrast,
                      table_gamma_exponent(r->strDisplay), max_value, params_.tone_curve_flags, buffers_.raw_hist[0],
                      buffers_.out_hist, region);
  } else {
    rc = cuda::launch(fun_, fn(Kernel::set_offset_and_gain_bw), tiles16(width_, height_), buffers_.out8, current,
                      width_, height_, bits, params_.scale_min, params_.scale_max, flip, mirror, params_.contrast,
                      table_gamma_exponent(r->strDisplay), max_value, params_.tone_curve_flags);
  }
  if (rc != kSuccess)
    return launch_failed("\nset offset and gain bw error!", "proces_bw_frame/set_offset_and_gain_16to8bits_bw", rc);

  // The denoiser's result is taken as it is.
  if (params_.ai_denoise && denoiser_) denoiser_->Denoise(buffers_.out8, 1, (w + 3) / 4 * 4);

  cuda::CUdeviceptr result = buffers_.out8;
  std::size_t n = 0;
  if (bytes == 1) {
    // The 8-bit rows are padded to a multiple of four bytes, the pitch the denoiser is also given:
    // w = 101 gives rows of 104 bytes.
    n = (w + 3) / 4 * 4 * h;
  } else {
    if ((rc = cuda::launch(fun_, fn(Kernel::copy_pixels_bw), tiles16(width_, height_), buffers_.display, buffers_.out8,
                           width_, height_, bytes, row_padding_, params_.red_first, params_.fourth_byte,
                           params_.pseudo_colour, buffers_.table)) != kSuccess ||
        (rc = fun_.mcuCtxSynchronize()) != kSuccess)
      return launch_failed("\ncopy_pixels_bw error!", "proces_bw_frame/copy_pixels_bw", rc);
    result = buffers_.display;
    // Display rows are w × bytes plus the frame's row padding; for w = 100, 3 bytes and 4 bytes of
    // padding, each row is 304 bytes.
    n = (w * static_cast<std::size_t>(bytes) + static_cast<std::size_t>(row_padding_)) * h;
  }
  if ((rc = fun_.mcuMemcpyDtoH(out8_, result, n)) != kSuccess) return report("proces_bw_frame/mcuMemcpyDtoH", rc);
  if (with_hist) {
    // The whole raw histogram is read back, but only the first 256 words of the output histogram,
    // a single grey channel.
    if ((rc = fun_.mcuMemcpyDtoH(hist->iRaw[0], buffers_.raw_hist[0], kRawHistWords * 4)) != kSuccess)
      return report("proces_bw_frame/mcuMemcpyDtoH (raw histogram)", rc);
    if ((rc = fun_.mcuMemcpyDtoH(hist->iOutput[0], buffers_.out_hist, 256 * 4)) != kSuccess)
      return report("proces_bw_frame/mcuMemcpyDtoH (histogram)", rc);
  }
  // Waits for the device before the context is popped.
  if ((rc = fun_.mcuCtxSynchronize()) != kSuccess) return report("proces_bw_frame/mcuCtxSynchronize", rc);
  fun_.mcuCtxPopCurrent(nullptr);
  return 0;
}

// The three-pass demosaic is tried first unless it failed earlier in the process or mode_bit22 is
// set. On failure its resources are released, and the same frame is redone with the directional
// demosaic; if the release fails, the frame fails with the stored error.
int Proces_frame_CUDA_impl::demosaic(cuda::CUdeviceptr image, bool with_hist, unsigned char region) {
  const cuda::CUdeviceptr target = buffers_.colour[0];
  if (!g_three_pass_failed && !params_.mode_bit22) {
    if (three_pass_demosaic(image, target, with_hist, region) == kSuccess) return 0;
    // Every later colour frame of the process takes the directional demosaic, and so does this one.
    if (!release_three_pass()) return report("proces_color_frame/demosaicking", last_error_);
    params_.mode_bit22 = true;
    g_three_pass_failed = true;
  }
  int rc;
  const LaunchShape shape = strips(width_, height_, 16, 28, 32);
  // Only the low two bits of the Bayer code are passed, picking one of four layouts.
  const int code = params_.bayer_code & 3, strong = params_.strong_sharpening, adaptive = params_.edge_sharpening;
  if (with_hist) {
    // All four raw histograms are zeroed because the directional kernel adds into them.
    for (cuda::CUdeviceptr h : buffers_.raw_hist)
      if ((rc = fun_.mcuMemsetD32(h, 0, kRawHistWords)) != kSuccess)
        return report("proces_color_frame/demosaicking", rc);
    rc = cuda::launch(fun_, fn(Kernel::wekvegosmooth_hist), shape, target, image, width_, height_, code, strong,
                      adaptive, 0.0f, 0.4f, buffers_.raw_hist[0], buffers_.raw_hist[1], buffers_.raw_hist[2],
                      buffers_.raw_hist[3], region);
  } else {
    rc = cuda::launch(fun_, fn(Kernel::wekvegosmooth), shape, target, image, width_, height_, code, strong, adaptive,
                      0.0f, 0.4f);
  }
  if (rc != kSuccess)
    return launch_failed("\nprocessing CUDA demosaicking error!", "proces_color_frame/demosaicking", rc);
  return 0;
}

int Proces_frame_CUDA_impl::post_process(cuda::CUdeviceptr target, cuda::CUdeviceptr source, bool channels16) {
  const FrameParams& p = params_;
  const ChannelFactors f = planck_factors(p.temperature, p.tint_factor);
  const float* m = p.matrix;
  // Row padding, red-first order and the bit shift apply only to 16-bit output here; for 8-bit
  // output the later set_offset_and_gain launch is given the padding and red-first order.
  const int padding = channels16 ? row_padding_ : 0;
  const int red_first = channels16 ? p.red_first : 0;
  const int shift = channels16 ? p.shift : 0;
  const int channel_bytes = channels16 ? 2 : 1;
  const int rc = cuda::launch(fun_, fn(Kernel::post_processing_for16bits_output), tiles16(width_, height_),
                              target, source, width_, height_, static_cast<int>(p.data_bits),
                              padding, static_cast<int>(p.vertical_flip), static_cast<int>(p.mirror), m[0], m[1], m[2],
                              m[3], m[4], m[5], m[6], m[7], m[8], p.temperature, p.tint_factor, p.saturation,
                              p.chroma_saturation, f.r, f.g, f.b, red_first, p.contrast, p.gamma_exponent, 0, shift,
                              channel_bytes, static_cast<float>(p.dark_offset), p.tone_curve_flags);
  if (rc != kSuccess)
    return launch_failed("\nset post_processing_for16bits_output error!",
                         "proces_color_frame/post_processing_for16bits_output", rc);
  return 0;
}

// Denoises the finished colour output in place, with rows at their real pitch.
void Proces_frame_CUDA_impl::denoise_colour(bool channels16, int bytes) {
  const std::size_t w = static_cast<std::size_t>(width_);
  // Rows carry their real pitch: padded 8-bit rows, or 3 w samples of 16 bits.
  const int rc = channels16 ? denoiser_->Denoise(buffers_.colour[1], 2, 6 * w)
                            : denoiser_->Denoise(buffers_.display, bytes,
                                                 w * static_cast<std::size_t>(bytes) + static_cast<std::size_t>(row_padding_));
  // A failing denoiser clears last_error_, and the log line carries 0 rather than the code.
  // drop_denoiser is then called, and the frame still completes without the denoise.
  if (rc == 0) return;
  // Not a conversion failure: the result is returned without the denoiser.
  last_error_ = 0;
  log_info("Error %d in %s\r\n", 0, channels16 ? "proces_color_frame/Denoise" : "proces_color_frame/DenoiseRGB");
  drop_denoiser();
}

int Proces_frame_CUDA_impl::proces_color_frame(WEK_Convert* r) {
  last_error_ = 0;
  take_params(r);
  WEK_Histogram* hist = r->strDisplay.pHistogram;
  const bool channels16 = params_.output_channel_bytes == 2;
  const int bytes = params_.output_pixel_bytes;
  // The demosaics read a 2 x 2 quad and its neighbours; the caller's buffer was sized for the
  // frame's pixel kind.
  if (!hist || !raw_ || width_ < 2 || height_ < 2 || (channels16 ? !out16_ : !out8_) || bytes != pixel_bytes_ ||
      (bytes != 3 && bytes != 4) || (channels16 && bytes != 3))
    return static_cast<int>(WEK_CONVERT_ERR_ARGUMENT);
  if (ensure_device_memory() != 0) return static_cast<int>(WEK_CONVERT_ERR_GPU);
  if (const int e = push_context("proces_color_frame/mcuCtxPushCurrent")) return e;
  // Uploads one row in, leaving the border row that the demosaic reads above the image.
  if (const int e = upload_raw("proces_color_frame", 1)) return e;

  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  const bool with_hist = (r->dwModeFlags & WEK_CONVERT_AUTO_ANALYSE) != 0;
  const auto region = static_cast<unsigned char>(with_hist && (r->dwModeFlags & WEK_CONVERT_NO_REGION_STATS));
  int rc;
  // The 16-bit image lies one row in, below a border row.
  cuda::CUdeviceptr image = 0;
  if (const int e = shift_and_filter("proces_color_frame", 1, image)) return e;
  if (const int e = demosaic(image, with_hist, region)) return e;

  // The image moves between the two colour work buffers: low-pass, chroma blur and colour
  // correction. The 32-bit output is corrected before the filters, as the CPU frame makes it;
  // either way the corrected, filtered image ends in the second buffer.
  const std::size_t bordered = (h + 4) * w * 6;
  const bool out32 = !channels16 && bytes == 4;
  cuda::CUdeviceptr a = buffers_.colour[0], b = buffers_.colour[1];
  // For 32-bit output, correction goes from colour[0] into colour[1], and the swap makes the
  // filters run colour[1] → colour[0] → colour[1]. Otherwise the filters run colour[0] → colour[1]
  // → colour[0], and correction writes colour[1].
  if (out32) {
    if (const int e = post_process(b, a, channels16)) return e;
    std::swap(a, b);
  }
  const LaunchShape filter_shape = strips(width_, height_, 16, 30, 32);
  // The low-pass filter runs only with the positive GPU mode and the directional demosaic;
  // otherwise a plain copy moves the image, so the next step reads the same buffer either way.
  if (params_.gpu_mode_positive && params_.mode_bit22) {
    if ((rc = cuda::launch(fun_, fn(Kernel::color_lowpass_filter3x3), filter_shape, b, a, width_, height_)) != kSuccess)
      return launch_failed("\nfilter 3x3 CUDA error!", "proces_color_frame/color_lowpass_filter3x3", rc);
  } else if ((rc = fun_.mcuMemcpyDtoD(b, a, bordered)) != kSuccess) {
    return report("proces_color_frame/mcuMemcpyDtoD", rc);
  }
  if (params_.chroma_blur) {
    if ((rc = cuda::launch(fun_, fn(Kernel::blurr_cr_cb), filter_shape, a, b, width_, height_)) != kSuccess)
      return launch_failed("\nfilter 3x3 CUDA error!", "proces_color_frame/blurr_cr_cb", rc);
  } else if ((rc = fun_.mcuMemcpyDtoD(a, b, bordered)) != kSuccess) {
    return report("proces_color_frame/mcuMemcpyDtoD", rc);
  }
  if (!out32) {
    if (const int e = post_process(b, a, channels16)) return e;
  }
  const cuda::CUdeviceptr c1 = buffers_.colour[1];

  if (!channels16) {
    const int flip = params_.vertical_flip, mirror = params_.mirror;
    // The 32-bit writer's curve takes the gamma as the CPU frame's tone table has it.
    const float gamma = out32 ? table_gamma_exponent(r->strDisplay) : params_.gamma_exponent;
    if (with_hist) {
      // Only the output histogram is zeroed here; the raw histograms were filled during the
      // demosaic.
      if ((rc = fun_.mcuMemsetD32(buffers_.out_hist, 0, kOutHistWords)) != kSuccess)
        return report("proces_color_frame/set_offset_and_gain_16to8bits", rc);
      rc = cuda::launch(fun_, fn(Kernel::set_offset_and_gain_hist), tiles16(width_, height_), buffers_.display, c1,
                        width_, height_, bytes, params_.scale_min, params_.scale_max, row_padding_, flip, mirror,
                        params_.red_first, params_.fourth_byte, params_.contrast, gamma, params_.tone_curve_flags,
                        buffers_.out_hist, region);
    } else {
      rc = cuda::launch(fun_, fn(Kernel::set_offset_and_gain), tiles16(width_, height_), buffers_.display, c1, width_,
                        height_, bytes, params_.scale_min, params_.scale_max, row_padding_, flip, mirror,
                        params_.red_first, params_.fourth_byte, params_.contrast, gamma, params_.tone_curve_flags);
    }
    if (rc != kSuccess)
      return launch_failed("\nset offset and gain error!", "proces_color_frame/set_offset_and_gain_16to8bits", rc);
  }
  if (params_.ai_denoise && denoiser_) denoise_colour(channels16, bytes);

  if (channels16) {
    // Rows of 3w words one after another; the caller's buffer has row-padding x h words
    // more, which are zeroed rather than filled from behind the image on the device.
    const std::size_t words = 3 * w * h;
    if ((rc = fun_.mcuMemcpyDtoH(out16_, c1, words * 2)) != kSuccess)
      return report("proces_color_frame/mcuMemcpyDtoH", rc);
    // The padding words at the end of the caller's buffer are set to zero on the host rather than
    // read from the device.
    std::memset(out16_ + words, 0, static_cast<std::size_t>(row_padding_) * h * 2);
  } else {
    const std::size_t n = h * (w * static_cast<std::size_t>(bytes) + static_cast<std::size_t>(row_padding_));
    if ((rc = fun_.mcuMemcpyDtoH(out8_, buffers_.display, n)) != kSuccess)
      return report("proces_color_frame/mcuMemcpyDtoH", rc);
  }
  if (with_hist) {
    // All four raw histograms and the full 768-word output histogram are read back, unlike the
    // grey path, which reads only 256 output words.
    for (int k = 0; k < 4; ++k)
      if ((rc = fun_.mcuMemcpyDtoH(hist->iRaw[k], buffers_.raw_hist[static_cast<std::size_t>(k)], kRawHistWords * 4)) !=
          kSuccess)
        return report("proces_color_frame/mcuMemcpyDtoH (raw histogram)", rc);
    if ((rc = fun_.mcuMemcpyDtoH(hist->iOutput, buffers_.out_hist, kOutHistWords * 4)) != kSuccess)
      return report("proces_color_frame/mcuMemcpyDtoH (histogram)", rc);
  }
  fun_.mcuCtxPopCurrent(nullptr);
  return 0;
}

}  // namespace wek::develop
