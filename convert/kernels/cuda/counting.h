// How the histogram kernels count. On the device many threads add to one bin at once, so
// they add atomically; the host runner runs one thread at a time and adds plainly.
#pragma once

#include "thread_grid.h"

namespace wek_cuda {

struct AtomicCount {
  WEK_PIXEL void operator()(int* bin) const {
#ifdef __CUDA_ARCH__
    atomicAdd(bin, 1);
#else
    ++*bin;
#endif
  }
};

struct PlainCount {
  WEK_PIXEL void operator()(int* bin) const { ++*bin; }
};

// With the left-out value 1 the histograms skip the pixels of columns 17 to 292 in rows 0
// to 7 of the image (2,208 pixels); the dispatcher takes that many off its count.
WEK_PIXEL bool left_out(int x, int y, u8 leave_out) {
  return leave_out == 1 && y >= 0 && y <= 7 && x >= 17 && x <= 292;
}

}  // namespace wek_cuda
