// The loops of colour_loops.h built for AVX2 (this file only runs where the processor has it).
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colour_loops.h"

namespace wek::develop {

// Each wrapper here only forwards to its static inline loop in colour_loops.h, so this file
// compiles its own copy with AVX2 enabled while keeping the same operations and order.
void color_planes_avx2(const ColourCorrection& c, const float* r, const float* g, const float* b, int n, int* out_r,
                       int* out_g, int* out_b) {
  color_planes_loop(c, r, g, b, n, out_r, out_g, out_b);
}

void add_neighbours_avx2(const float* c0, const float* c1, const float* c2, const float* c3, const float* n0,
                         const float* n1, const float* n2, const float* n3, const float* g, float* u0, float* u1,
                         float* u2, float* u3, float* den, float multiplier, int begin, int end) {
  add_neighbours_loop(c0, c1, c2, c3, n0, n1, n2, n3, g, u0, u1, u2, u3, den, multiplier, begin, end);
}

void quad_row_start_avx2(const float* s0, const float* s1, const float* s2, const float* s3, float* g, float* u0,
                         float* u1, float* u2, float* u3, float* den, int n, float strength, float floor_term,
                         float threshold_factor) {
  quad_row_start_loop(s0, s1, s2, s3, g, u0, u1, u2, u3, den, n, strength, floor_term, threshold_factor);
}

void copy_streaming_avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  // Up to the first 32-byte boundary as usual, then whole blocks past the cache.
  const std::size_t head = std::min(n, (32 - reinterpret_cast<std::uintptr_t>(dst) % 32) % 32);
  // The head is the byte count that brings dst to a 32-byte boundary, capped at n: dst % 32 == 5
  // gives 27, an aligned dst gives 0. The streaming store needs that alignment.
  std::memcpy(dst, src, head);
  std::size_t k = head;
  for (; k + 32 <= n; k += 32) {
    __m256i v;
    // src need not be aligned, so each block is loaded through memcpy.
    std::memcpy(&v, src + k, sizeof v);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + k), v);
  }
  // The tail of fewer than 32 bytes is copied normally.
  std::memcpy(dst + k, src + k, n - k);
}

// Orders the streaming stores before any later store.
void streaming_done_avx2() { _mm_sfence(); }

}  // namespace wek::develop
