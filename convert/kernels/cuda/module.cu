// The CUDA conversion module: one entry per kernel the frame and its denoiser look up by
// name. Every entry hands its thread and its parameters to the per-pixel function of the
// same name (the headers beside this file), which the test driver also runs on the host.
// Parameters: destination first, source second; integers are int unless 8-bit (u8).
#include "grey_steps.h"

using namespace wek_cuda;

extern "C" __global__ void shift_bits(u16* dst, const u16* src, int w, int h, int shift) {
  wek_cuda::shift_bits(this_thread(), dst, src, w, h, shift);
}

extern "C" __global__ void copy_8to16bits(u16* dst, const u8* src, int w, int h) {
  wek_cuda::copy_8to16bits(this_thread(), dst, src, w, h);
}

extern "C" __global__ void set_offset_and_gain_bw(u8* dst, const u16* src, int w, int h, int data_bits, int lo, int hi,
                                                  int flip, int mirror, float contrast, float gamma_exponent,
                                                  int max_value, int flags) {
  wek_cuda::set_offset_and_gain_bw(this_thread(), dst, src, w, h, data_bits, lo, hi, flip, mirror, contrast,
                                   gamma_exponent, max_value, flags);
}

extern "C" __global__ void set_offset_and_gain_bw_hist(u8* dst, const u16* src, int w, int h, int data_bits, int lo,
                                                       int hi, int flip, int mirror, float contrast,
                                                       float gamma_exponent, int max_value, int flags, int* raw_hist,
                                                       int* out_hist, u8 leave_out) {
  wek_cuda::set_offset_and_gain_bw_hist<AtomicCount>(this_thread(), dst, src, w, h, data_bits, lo, hi, flip, mirror,
                                                     contrast, gamma_exponent, max_value, flags, raw_hist, out_hist,
                                                     leave_out);
}

extern "C" __global__ void copy_pixels_bw(u8* dst, const u8* src, int w, int h, int pixel_bytes, int padding,
                                          int red_first, u8 fourth, int pseudo, const u8* table) {
  wek_cuda::copy_pixels_bw(this_thread(), dst, src, w, h, pixel_bytes, padding, red_first, fourth, pseudo, table);
}
