// The pixel loop of one demosaicking row, eight pixels at a time with AVX2 (this file is built
// for AVX2 and runs only where the processor has it). Every operation is the one the plain
// loop (demosaic.cpp) does, in the same order and precision: the results are identical.
#include <cstring>

#include "demosaic_row.h"

namespace wek::develop {
namespace {

typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef float F32x8 __attribute__((vector_size(32)));
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::uint16_t U16x16 __attribute__((vector_size(32)));

inline I32x8 load_i32(const std::int32_t* p) {
  I32x8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline I32x8 load_u16(const std::uint16_t* p) {
  U16x8 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, I32x8);
}

// trunc(v) limited to 0 .. 65535.
inline I32x8 limit16(F32x8 v) {
  const F32x8 zero = {};
  const F32x8 top = zero + 65535.0f;
  v = v > zero ? v : zero;
  v = v < top ? v : top;
  return __builtin_convertvector(v, I32x8);
}

inline U16x8 to_u16(I32x8 v) { return __builtin_convertvector(v, U16x8); }

inline void store_plane(float* d, I32x8 v) {
  const F32x8 f = __builtin_convertvector(v, F32x8);
  std::memcpy(d, &f, sizeof f);
}

// Red, green, blue of eight pixels to 24 interleaved samples.
inline void store_rgb(std::uint16_t* d, U16x8 r, U16x8 g, U16x8 b) {
  const U16x16 rg = __builtin_shufflevector(r, g, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const U16x16 bb = __builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const U16x16 first =
      __builtin_shufflevector(rg, bb, 0, 8, 16, 1, 9, 17, 2, 10, 18, 3, 11, 19, 4, 12, 20, 5);
  const U16x8 rest = __builtin_shufflevector(rg, bb, 13, 21, 6, 14, 22, 7, 15, 23);
  std::memcpy(d, &first, sizeof first);
  std::memcpy(d + 16, &rest, sizeof rest);
}

// `dc`: red in column j + dc of the quad of every even j (j + 1 - dc for odd j). Lanes where
// the layout is that of the even columns take the first form of each sum.
template <int DC, bool kPlanes>
int pixels(const RowJob& job) {
  const I32x8 even_layout = DC == 0 ? I32x8{-1, 0, -1, 0, -1, 0, -1, 0} : I32x8{0, -1, 0, -1, 0, -1, 0, -1};
  const std::int32_t* rv = job.red_v + 1;  // index -1 valid
  const std::int32_t* bv = job.blue_v + 1;
  const std::uint16_t* red_near = job.p[1 + job.red_row];
  const std::uint16_t* blue_near = job.p[2 - job.red_row];
  const F32x8 zero = {};
  const F32x8 one = zero + 1.0f;
  const F32x8 weight = zero + job.weight;
  const int w = job.w;
  int j = 0;
  for (; j + 8 <= w; j += 8) {
    // Red at (j, j + 2) or (j + 1, j - 1); blue the other way round.
    const I32x8 red_a = (3 * load_i32(rv + j) + load_i32(rv + j + 2)) >> 4;
    const I32x8 red_b = (3 * load_i32(rv + j + 1) + load_i32(rv + j - 1)) >> 4;
    const I32x8 blue_a = (3 * load_i32(bv + j) + load_i32(bv + j + 2)) >> 4;
    const I32x8 blue_b = (3 * load_i32(bv + j + 1) + load_i32(bv + j - 1)) >> 4;
    const I32x8 green_a = (load_u16(red_near + j + 1) + load_u16(blue_near + j)) >> 1;
    const I32x8 green_b = (load_u16(red_near + j) + load_u16(blue_near + j + 1)) >> 1;
    const I32x8 red = even_layout ? red_a : red_b;
    const I32x8 blue = even_layout ? blue_b : blue_a;
    const I32x8 green = even_layout ? green_a : green_b;

    const I32x8 k = load_i32(job.sharp + j);
    const F32x8 x = __builtin_convertvector(k, F32x8) / 256.0f;
    F32x8 l = one;
    if (job.edge) std::memcpy(&l, job.edge + j, sizeof l);
    const F32x8 product = weight * l * x;
    const F32x8 delta = k != 0 ? product : zero;
    const I32x8 r = limit16(__builtin_convertvector(red, F32x8) + delta);
    const I32x8 g = limit16(__builtin_convertvector(green, F32x8) + delta);
    const I32x8 b = limit16(__builtin_convertvector(blue, F32x8) + delta);
    if constexpr (kPlanes) {
      store_plane(job.plane[0] + j, r);
      store_plane(job.plane[1] + j, g);
      store_plane(job.plane[2] + j, b);
    } else {
      store_rgb(job.dst + 3 * static_cast<std::size_t>(j), to_u16(r), to_u16(g), to_u16(b));
    }
  }
  return j;
}

}  // namespace

void demosaic_sums_avx2(const RowJob& job) { row_sums(job); }

int demosaic_pixels_avx2(const RowJob& job) {
  if (job.plane[0]) return job.red_col == 0 ? pixels<0, true>(job) : pixels<1, true>(job);
  return job.red_col == 0 ? pixels<0, false>(job) : pixels<1, false>(job);
}

}  // namespace wek::develop
