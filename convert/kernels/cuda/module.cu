// The CUDA conversion module: one entry per kernel the frame looks up by name. Each thread
// converts one pixel through the per-pixel steps of pixels.h and first checks its
// coordinates, since the grid is rounded up to whole blocks.
#include <cstddef>

#include "pixels.h"

namespace {

__device__ inline bool pixel_of(int w, int h, std::size_t& i) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= w || y >= h) return false;
  i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  return true;
}

}  // namespace

extern "C" __global__ void shift_bits(const unsigned short* in, unsigned short* out, int shift, int w, int h) {
  std::size_t i;
  if (pixel_of(w, h, i)) out[i] = wek_cuda::shift_bits(in[i], shift);
}

extern "C" __global__ void copy_8to16bits(const unsigned char* in, unsigned short* out, int w, int h) {
  std::size_t i;
  if (pixel_of(w, h, i)) out[i] = wek_cuda::widen_8bit(in[i]);
}
