// The display curve and the 8-bit display values, shared by the OpenCL program (this text
// comes first in it) and the CUDA module with its host runner (which include it): the CPU
// frame's float operations in the same order, the gamma power and the BT.2020 curve in
// double where the device has it. Written in what OpenCL C and C++ both accept; the macros
// below name what differs between the two (qualifiers, types, float functions).
#ifndef WEK_DISPLAY_MATH_H
#define WEK_DISPLAY_MATH_H

#ifdef __OPENCL_C_VERSION__
#pragma OPENCL FP_CONTRACT OFF
#define WEK_SHARED
#define WEK_GLOBAL __global
#define WEK_UCHAR uchar
#define WEK_U16 ushort
#define WEK_EXPF(x) exp(x)
#define WEK_LOGF(x) log(x)
#define WEK_SQRTF(x) sqrt(x)
#define WEK_FABSF(x) fabs(x)
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#define WEK_POW(v, e) ((float)pow((double)(v), (double)(e)))
#define WEK_BT2020(v) ((float)(1.0992968 * pow((double)(v), 0.45) - 0.09929682))
#else
#define WEK_POW(v, e) pow((v), (e))
#define WEK_BT2020(v) (1.0992968f * pow((v), 0.45f) - 0.09929682f)
#endif
#else
#include <math.h>
#include <stddef.h>
#ifdef __CUDACC__
#define WEK_SHARED __host__ __device__ inline
#else
#define WEK_SHARED inline
#endif
#define WEK_GLOBAL
#define WEK_UCHAR unsigned char
#define WEK_U16 unsigned short
#define WEK_EXPF(x) expf(x)
#define WEK_LOGF(x) logf(x)
#define WEK_SQRTF(x) sqrtf(x)
#define WEK_FABSF(x) fabsf(x)
#define WEK_POW(v, e) ((float)pow((double)(v), (double)(e)))
#define WEK_BT2020(v) ((float)(1.0992968 * pow((double)(v), 0.45) - 0.09929682))
#endif

// x / s through an S-curve of contrast k (k > 0 steepens, k < 0 flattens the mid-tones),
// then the gamma power or, with flags bit 0, the BT.2020 transfer curve; scaled back by s.
WEK_SHARED float wek_tone_curve(float x, float k, float gamma_exponent, float s, int flags) {
  const float u = x / s;
  float v;
  if (k == 0.0f) {
    v = u;
  } else if (k > 0.0f) {
    const float e = WEK_EXPF((1.0f - 2.0f * u) * k);
    const float l = WEK_EXPF(-k);
    v = (1.0f - e) / (2.0f * (2.0f / (1.0f + l) - 1.0f) * (1.0f + e)) + 0.5f;
    if (!(v > 0.0f)) return 0.0f;
  } else {
    const float q = 2.0f / (WEK_EXPF(k) + 1.0f) - 1.0f;
    const float z = (1.0f - 2.0f * q * u + q) / (2.0f * q * u + 1.0f - q);
    v = z <= 0.0f ? 0.5f - 10.0f / (2.0f * k) : 0.5f + WEK_LOGF(z) / (2.0f * k);
    if (!(v > 0.0f)) return 0.0f;
  }
  if (flags & 1) {
    if (v <= 0.01805397f) return s * 4.5f * v;
    return s * WEK_BT2020(v);
  }
  if (gamma_exponent == 1.0f) return s * v;
  return s * WEK_POW(v, gamma_exponent);
}

// Grey display value: 0 for nothing (and NaN), 255 from 255 up, else truncated.
WEK_SHARED WEK_UCHAR wek_grey_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return (WEK_UCHAR)v;
}

// Colour channel display value: 255 above 254.5, else truncated.
WEK_SHARED WEK_UCHAR wek_channel_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v > 254.5f) return 255;
  return (WEK_UCHAR)(int)v;
}

// The 8-bit value of a grey sample: white above the data range, black at or below the
// minimum, white for an empty range and black for an inverted one, else the display curve.
WEK_SHARED WEK_UCHAR wek_grey_value(int v, int lo, int hi, float k, float gamma_exponent, int flags, int max_value) {
  if (v > max_value) return 255;
  if (v <= lo) return 0;
  const long range = (long)hi - lo;
  if (range == 0) return 255;
  if (range < 0) return 0;
  const float u = (float)((long)v - lo) / (float)range;
  return wek_grey_byte(255.0f * wek_tone_curve(u, k, gamma_exponent, 1.0f, flags));
}

// The display range of a channel: 0 at or below the minimum, else (v - min) * 255 / range.
WEK_SHARED float wek_linear_value(int v, int lo, int hi) {
  const long range = (long)hi - lo;
  return (v > lo && range != 0) ? (float)((long)v - lo) * 255.0f / (float)range : 0.0f;
}

// Pixel x of a row of 3- or 4-byte grey or pseudo-colour pixels (`stride` bytes) from the
// 8-bit value g: grey as g, g, g, pseudo colour as bytes 2, 1, 0 of the table's entry g (3
// bytes each), then 0 for a fourth byte. The row's last pixel zeroes the row's padding.
WEK_SHARED void wek_grey_display_pixel(WEK_GLOBAL WEK_UCHAR* row, int x, int w, int pixel_bytes, size_t stride,
                                       WEK_UCHAR g, int pseudo, WEK_GLOBAL const WEK_UCHAR* table) {
  WEK_GLOBAL WEK_UCHAR* d = row + (size_t)x * pixel_bytes;
  if (pseudo) {
    d[0] = table[3 * g + 2];
    d[1] = table[3 * g + 1];
    d[2] = table[3 * g];
  } else {
    d[0] = d[1] = d[2] = g;
  }
  if (pixel_bytes == 4) d[3] = 0;
  if (x == w - 1)
    for (size_t p = (size_t)w * pixel_bytes; p < stride; ++p) row[p] = 0;
}

#endif
