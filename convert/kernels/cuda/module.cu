// The CUDA conversion module: one entry per kernel the frame and its denoiser look up by
// name, plus two no frame uses (test, grey_lowpass_filter3x3). Every entry hands its thread
// and its parameters to the per-pixel function of the same name in the headers beside this
// file, which the test driver also runs on the host.
//
// Parameters: destination first, source second; integers are int unless marked 8-bit (u8);
// buffers are device pointers. Launch shapes: one thread per pixel (any block shape, e.g.
// 16 x 16 tiles) unless a kernel names its tile: denoise_filter 12 x 28 pixels per block,
// wekvegosmooth(_hist) 16 x 28, color_lowpass_filter3x3 and blurr_cr_cb 16 x 30 (blocks of
// any shape, e.g. 1 x 16 or 1 x 32 threads); the three-pass kernels one thread per site.
// Gamma exponents: set_offset_and_gain_bw and the 4-byte form of set_offset_and_gain take the
// exponent of the CPU frame's tables, 100 / display gamma; the 3-byte form and the
// post-processing take the snapshot's, 1 / (display gamma / 100). The two differ in the last
// bit for some gammas.
#include "colour_correction.h"
#include "demosaic_directional.h"
#include "filters.h"
#include "float_copies.h"
#include "grey_steps.h"
#include "offset_gain.h"
#include "three_pass.h"
#include "unused_kernels.h"

using namespace wek_cuda;

namespace {

// The bordered Bayer image of the three-pass demosaic: a texture of one unsigned 16-bit
// channel, point sampling, coordinates in sites, the nearest edge sample outside.
struct TextureSampler {
  cudaTextureObject_t texture;
  __device__ int at(int x, int y) const {
    return tex2D<unsigned short>(texture, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  }
};

}  // namespace

#define WEK_ENTRY extern "C" __global__ void

// ---- grey ----

WEK_ENTRY shift_bits(u16* dst, const u16* src, int w, int h, int shift) {
  wek_cuda::shift_bits(this_thread(), dst, src, w, h, shift);
}

WEK_ENTRY copy_8to16bits(u16* dst, const u8* src, int w, int h) {
  wek_cuda::copy_8to16bits(this_thread(), dst, src, w, h);
}

WEK_ENTRY set_offset_and_gain_bw(u8* dst, const u16* src, int w, int h, int data_bits, int lo, int hi, int flip,
                                 int mirror, float contrast, float gamma_exponent, int max_value, int flags) {
  wek_cuda::set_offset_and_gain_bw(this_thread(), dst, src, w, h, data_bits, lo, hi, flip, mirror, contrast,
                                   gamma_exponent, max_value, flags);
}

WEK_ENTRY set_offset_and_gain_bw_hist(u8* dst, const u16* src, int w, int h, int data_bits, int lo, int hi, int flip,
                                      int mirror, float contrast, float gamma_exponent, int max_value, int flags,
                                      int* raw_hist, int* out_hist, u8 leave_out) {
  wek_cuda::set_offset_and_gain_bw_hist<AtomicCount>(this_thread(), dst, src, w, h, data_bits, lo, hi, flip, mirror,
                                                     contrast, gamma_exponent, max_value, flags, raw_hist, out_hist,
                                                     leave_out);
}

WEK_ENTRY copy_pixels_bw(u8* dst, const u8* src, int w, int h, int pixel_bytes, int padding, int red_first, u8 fourth,
                         int pseudo, const u8* table) {
  wek_cuda::copy_pixels_bw(this_thread(), dst, src, w, h, pixel_bytes, padding, red_first, fourth, pseudo, table);
}

// ---- filters ----

WEK_ENTRY denoise_filter(u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                         float threshold_factor) {
  wek_cuda::denoise_filter(this_thread(), dst, src, w, h, strength, read_noise, threshold_factor);
}

WEK_ENTRY denoise_filter_bw(u16* dst, const u16* src, int w, int h, float strength, float read_noise,
                            float threshold_factor) {
  wek_cuda::denoise_filter_bw(this_thread(), dst, src, w, h, strength, read_noise, threshold_factor);
}

WEK_ENTRY color_lowpass_filter3x3(u16* dst, const u16* src, int w, int h) {
  wek_cuda::color_lowpass_filter3x3(this_thread(), dst, src, w, h);
}

WEK_ENTRY blurr_cr_cb(u16* dst, const u16* src, int w, int h) { wek_cuda::blurr_cr_cb(this_thread(), dst, src, w, h); }

WEK_ENTRY grey_lowpass_filter3x3(u16* dst, const u16* src, int w, int h) {
  wek_cuda::grey_lowpass_filter3x3(this_thread(), dst, src, w, h);
}

// ---- directional demosaic ----

WEK_ENTRY wekvegosmooth(u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive, float reserved,
                        float gain) {
  wek_cuda::wekvegosmooth(this_thread(), dst, src, w, h, code, strong, adaptive, reserved, gain);
}

WEK_ENTRY wekvegosmooth_hist(u16* dst, const u16* src, int w, int h, int code, int strong, int adaptive,
                             float reserved, float gain, int* h1, int* h2, int* h3, int* h4, u8 leave_out) {
  wek_cuda::wekvegosmooth_hist<AtomicCount>(this_thread(), dst, src, w, h, code, strong, adaptive, reserved, gain, h1,
                                            h2, h3, h4, leave_out);
}

// ---- three-pass demosaic, one set per Bayer phase ----
// Pass 1: colour image, texture, w', h', colour row stride (samples), direction map, its row
// stride (bytes), minimum, maximum; the _h form then the four raw histograms, the left-out
// value and the image's width w.

#define WEK_THREE_PASS(phase, code)                                                                                   \
  WEK_ENTRY kernel_dfpd_1_##phase(u16* rgb, cudaTextureObject_t texture, int gw, int gh, int stride, u8* map,          \
                                  int map_stride, int lo, int hi) {                                                   \
    wek_cuda::kernel_dfpd_1<code>(this_thread(), rgb, TextureSampler{texture}, gw, gh, stride, map, map_stride, lo,   \
                                  hi);                                                                                \
  }                                                                                                                   \
  WEK_ENTRY kernel_dfpd_1_##phase##_h(u16* rgb, cudaTextureObject_t texture, int gw, int gh, int stride, u8* map,      \
                                      int map_stride, int lo, int hi, int* h1, int* h2, int* h3, int* h4,             \
                                      u8 leave_out, int w) {                                                          \
    wek_cuda::kernel_dfpd_1_h<code, AtomicCount>(this_thread(), rgb, TextureSampler{texture}, gw, gh, stride, map,    \
                                                 map_stride, lo, hi, h1, h2, h3, h4, leave_out, w);                   \
  }                                                                                                                   \
  WEK_ENTRY kernel_dfpd_2_##phase(u16* rgb, int gw, int gh, int stride, int lo, int hi) {                             \
    wek_cuda::kernel_dfpd_2<code>(this_thread(), rgb, gw, gh, stride, lo, hi);                                        \
  }                                                                                                                   \
  WEK_ENTRY kernel_dfpd_3_##phase(u16* rgb, int gw, int gh, int stride, const u8* map, int map_stride, int lo,        \
                                  int hi) {                                                                           \
    wek_cuda::kernel_dfpd_3<code>(this_thread(), rgb, gw, gh, stride, map, map_stride, lo, hi);                       \
  }

WEK_THREE_PASS(RGGB, 0)
WEK_THREE_PASS(GRBG, 1)
WEK_THREE_PASS(GBRG, 2)
WEK_THREE_PASS(BGGR, 3)

// ---- colour correction and the 8-bit colour writers ----

WEK_ENTRY post_processing_for16bits_output(u16* dst, const u16* src, int w, int h, int data_bits, int padding,
                                           int flip, int mirror, float m0, float m1, float m2, float m3, float m4,
                                           float m5, float m6, float m7, float m8, float temperature, float tint,
                                           float saturation, float chroma_saturation, float factor_r, float factor_g,
                                           float factor_b, int red_first, float contrast, float gamma_exponent,
                                           int reserved, int shift, int channel_bytes, float dark, int tone_flags) {
  wek_cuda::post_processing_for16bits_output(this_thread(), dst, src, w, h, data_bits, padding, flip, mirror, m0, m1,
                                             m2, m3, m4, m5, m6, m7, m8, temperature, tint, saturation,
                                             chroma_saturation, factor_r, factor_g, factor_b, red_first, contrast,
                                             gamma_exponent, reserved, shift, channel_bytes, dark, tone_flags);
}

WEK_ENTRY set_offset_and_gain(u8* dst, const u16* src, int w, int h, int pixel_bytes, int lo, int hi, int padding,
                              int flip, int mirror, int red_first, u8 fourth, float contrast, float gamma_exponent,
                              int tone_flags) {
  wek_cuda::set_offset_and_gain(this_thread(), dst, src, w, h, pixel_bytes, lo, hi, padding, flip, mirror, red_first,
                                fourth, contrast, gamma_exponent, tone_flags);
}

WEK_ENTRY set_offset_and_gain_hist(u8* dst, const u16* src, int w, int h, int pixel_bytes, int lo, int hi,
                                   int padding, int flip, int mirror, int red_first, u8 fourth, float contrast,
                                   float gamma_exponent, int tone_flags, int* out_hist, u8 leave_out) {
  wek_cuda::set_offset_and_gain_hist<AtomicCount>(this_thread(), dst, src, w, h, pixel_bytes, lo, hi, padding, flip,
                                                  mirror, red_first, fourth, contrast, gamma_exponent, tone_flags,
                                                  out_hist, leave_out);
}

// ---- the denoiser's float images ----

WEK_ENTRY copy_1_byte_to_floatbuf(float* dst, const u8* src, int w, int h, int src_pitch) {
  wek_cuda::copy_1_byte_to_floatbuf(this_thread(), dst, src, w, h, src_pitch);
}

WEK_ENTRY copy_1_byte_from_floatbuf(u8* dst, const float* src, int w, int h, int dst_pitch) {
  wek_cuda::copy_1_byte_from_floatbuf(this_thread(), dst, src, w, h, dst_pitch);
}

WEK_ENTRY copy_3_byte_to_floatbuf(float* dst, const u8* src, int w, int h, int pixel_bytes, int src_pitch) {
  wek_cuda::copy_3_byte_to_floatbuf(this_thread(), dst, src, w, h, pixel_bytes, src_pitch);
}

WEK_ENTRY copy_3_byte_from_floatbuf(u8* dst, const float* src, int w, int h, int pixel_bytes, int dst_pitch) {
  wek_cuda::copy_3_byte_from_floatbuf(this_thread(), dst, src, w, h, pixel_bytes, dst_pitch);
}

WEK_ENTRY copy_1_word_to_floatbuf(float* dst, const u16* src, int w, int h, int samples_per_pixel, int src_pitch) {
  wek_cuda::copy_1_word_to_floatbuf(this_thread(), dst, src, w, h, samples_per_pixel, src_pitch);
}

WEK_ENTRY copy_1_word_from_floatbuf(u16* dst, const float* src, int w, int h, int samples_per_pixel, int dst_pitch) {
  wek_cuda::copy_1_word_from_floatbuf(this_thread(), dst, src, w, h, samples_per_pixel, dst_pitch);
}

// ---- not launched by the frames ----

WEK_ENTRY yuv2rgb(u16* dst, const u16* src, int w, int h) { wek_cuda::yuv2rgb(this_thread(), dst, src, w, h); }

WEK_ENTRY rgb2yuv(u16* dst, const u16* src, int w, int h) { wek_cuda::rgb2yuv(this_thread(), dst, src, w, h); }

WEK_ENTRY test(int* dst, int n) { wek_cuda::test(this_thread(), dst, n); }
