// What every kernel of the CUDA conversion module shares: the marker that compiles a function
// for the device and the host alike, the thread's place in the launch, and the ways a thread
// finds the pixels it converts. The test driver runs the same functions on the host, one
// thread after another, so nothing here may depend on threads running together.
#pragma once

#ifdef __CUDACC__
#define WEK_PIXEL __host__ __device__ inline
#else
#define WEK_PIXEL inline
#endif

namespace wek_cuda {

using u8 = unsigned char;
using u16 = unsigned short;

// One thread of a launch: its block, its place in the block and the block's size.
struct Thread {
  unsigned block_x, block_y;
  unsigned x, y;
  unsigned block_w, block_h;
};

#ifdef __CUDACC__
__device__ inline Thread this_thread() {
  return {blockIdx.x, blockIdx.y, threadIdx.x, threadIdx.y, blockDim.x, blockDim.y};
}
#endif

// One thread per pixel: the pixel of the thread, false outside the w x h image (the grid is
// rounded up to whole blocks).
WEK_PIXEL bool pixel_of(const Thread& t, int w, int h, int& x, int& y) {
  const long long px = static_cast<long long>(t.block_x) * t.block_w + t.x;
  const long long py = static_cast<long long>(t.block_y) * t.block_h + t.y;
  if (px >= w || py >= h) return false;
  x = static_cast<int>(px);
  y = static_cast<int>(py);
  return true;
}

// One block per tile of TileW x TileH pixels: the block's threads share the tile's pixels
// out, whatever the block's shape, each pixel to exactly one thread. f(x, y) per pixel.
template <int TileW, int TileH, class F>
WEK_PIXEL void for_tile(const Thread& t, int w, int h, F f) {
  const long long x0 = static_cast<long long>(t.block_x) * TileW;
  const long long y0 = static_cast<long long>(t.block_y) * TileH;
  if (t.block_w == 0 || t.block_h == 0) return;
  for (unsigned r = t.y; r < static_cast<unsigned>(TileH); r += t.block_h) {
    if (y0 + r >= h) break;
    for (unsigned c = t.x; c < static_cast<unsigned>(TileW); c += t.block_w) {
      if (x0 + c >= w) break;
      f(static_cast<int>(x0 + c), static_cast<int>(y0 + r));
    }
  }
}

WEK_PIXEL int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

WEK_PIXEL unsigned long long offset(int x, int y, int w) {
  return static_cast<unsigned long long>(y) * static_cast<unsigned long long>(w) + static_cast<unsigned long long>(x);
}

}  // namespace wek_cuda
