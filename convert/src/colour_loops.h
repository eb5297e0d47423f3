// Loops over plain arrays that run in two builds: as they stand, and built for AVX2 in
// colour_avx2.cpp, chosen at run time (vector_rows_enabled). Both builds do the same
// operations in the same order without fused multiply-add: identical results. Static: each
// file that includes this keeps its own copy, built for that file's processor.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colour_steps.h"

namespace wek::develop {

static inline float clamp_level(float x, float hi) {
  x = x > 0 ? x : 0.0f;
  return x < hi ? x : hi;
}

// color_planes: the arithmetic of color_pixel (without the tone curve), pixel k of the planes.
static inline void color_planes_loop(const ColourCorrection& c, const float* __restrict r, const float* __restrict g,
                                     const float* __restrict b, int n, int* __restrict out_r,
                                     int* __restrict out_g, int* __restrict out_b) {
  const float d = c.dark, wr = c.white[0], wg = c.white[1], wb = c.white[2];
  const float m0 = c.matrix[0], m1 = c.matrix[1], m2 = c.matrix[2], m3 = c.matrix[3], m4 = c.matrix[4],
              m5 = c.matrix[5], m6 = c.matrix[6], m7 = c.matrix[7], m8 = c.matrix[8];
  const float f0 = c.factor[0], f1 = c.factor[1], f2 = c.factor[2];
  const float s = c.saturation, v1 = c.chroma_saturation - 1.0f, hi_limit = c.max_value;
  for (int k = 0; k < n; ++k) {
    const float x = clamp_level(r[k] - d, wr), y = clamp_level(g[k] - d, wg), z = clamp_level(b[k] - d, wb);
    const float t = (x + y + z) / 3.0f;
    const float R = m0 * x + m1 * y + m2 * z;
    const float G = m3 * x + m4 * y + m5 * z;
    const float B = m6 * x + m7 * y + m8 * z;
    const float mean = (R + G + B) / 3.0f;
    const float k1 = t / (1.0f < mean ? mean : 1.0f);
    const float R2 = (k1 * R + d) / f0, G2 = (k1 * G + d) / f1, B2 = (k1 * B + d) / f2;
    float hi = R2, lo = R2;
    hi = hi < G2 ? G2 : hi;
    hi = hi < B2 ? B2 : hi;
    lo = G2 < lo ? G2 : lo;
    lo = B2 < lo ? B2 : lo;
    const float q = (hi - lo) / hi;
    const float f = hi == 0 ? 0.0f : q;
    const float gain = (v1 * f + 1.0f) * s;
    out_r[k] = static_cast<int>(clamp_level((R2 - t) * gain + t, hi_limit));
    out_g[k] = static_cast<int>(clamp_level((G2 - t) * gain + t, hi_limit));
    out_b[k] = static_cast<int>(clamp_level((B2 - t) * gain + t, hi_limit));
  }
}

// The noise filter's neighbour step: adds the neighbours n (already at their quad offset) to
// the sums of the quads [begin, end). All arrays are distinct parts of one block; all values
// are exact whole numbers.
static inline void add_neighbours_loop(const float* __restrict c0, const float* __restrict c1,
                                       const float* __restrict c2, const float* __restrict c3,
                                       const float* __restrict n0, const float* __restrict n1,
                                       const float* __restrict n2, const float* __restrict n3,
                                       const float* __restrict g, float* __restrict u0, float* __restrict u1,
                                       float* __restrict u2, float* __restrict u3, float* __restrict den,
                                       float multiplier, int begin, int end) {
  for (int qj = begin; qj < end; ++qj) {
    const float j = std::fabs(n0[qj] - c0[qj]) + std::fabs(n1[qj] - c1[qj]) + std::fabs(n2[qj] - c2[qj]) +
                    std::fabs(n3[qj] - c3[qj]);
    // 2 within the noise, 1 up to twice it, 0 beyond.
    const float w = ((j <= g[qj] ? 1.0f : 0.0f) + (j <= 2 * g[qj] ? 1.0f : 0.0f)) * multiplier;
    u0[qj] += w * n0[qj];
    u1[qj] += w * n1[qj];
    u2[qj] += w * n2[qj];
    u3[qj] += w * n3[qj];
    den[qj] += w;
  }
}

// The noise filter's start of a quad row: each quad's noise threshold from its four samples
// s0..s3, and its sums begun with its own samples at weight 8.
static inline void quad_row_start_loop(const float* __restrict s0, const float* __restrict s1,
                                       const float* __restrict s2, const float* __restrict s3, float* __restrict g,
                                       float* __restrict u0, float* __restrict u1, float* __restrict u2,
                                       float* __restrict u3, float* __restrict den, int n, float strength,
                                       float floor_term, float threshold_factor) {
  for (int qj = 0; qj < n; ++qj) {
    g[qj] = (std::sqrt(s0[qj] / strength) + std::sqrt(s1[qj] / strength) + std::sqrt(s2[qj] / strength) +
             std::sqrt(s3[qj] / strength) + floor_term) *
            threshold_factor;
    u0[qj] = 8 * s0[qj];
    u1[qj] = 8 * s1[qj];
    u2[qj] = 8 * s2[qj];
    u3[qj] = 8 * s3[qj];
    den[qj] = 8;
  }
}

// A copy whose destination is not kept in the cache (an output image larger than the cache
// is written without being read first); streaming_done_avx2 orders it before what follows.
void copy_streaming_avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
void streaming_done_avx2();

void quad_row_start_avx2(const float* s0, const float* s1, const float* s2, const float* s3, float* g, float* u0,
                         float* u1, float* u2, float* u3, float* den, int n, float strength, float floor_term,
                         float threshold_factor);
void color_planes_avx2(const ColourCorrection& c, const float* r, const float* g, const float* b, int n, int* out_r,
                       int* out_g, int* out_b);
void add_neighbours_avx2(const float* c0, const float* c1, const float* c2, const float* c3, const float* n0,
                         const float* n1, const float* n2, const float* n3, const float* g, float* u0, float* u1,
                         float* u2, float* u3, float* den, float multiplier, int begin, int end);

}  // namespace wek::develop
