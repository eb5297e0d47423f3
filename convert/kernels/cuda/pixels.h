// The per-pixel steps of the CUDA conversion kernels. Each is a plain function of one pixel's
// values, compiled for the device by nvcc and for the host by the C++ compiler, so a test
// driver on the host runs the same arithmetic the device does.
#pragma once

#ifdef __CUDACC__
#define WEK_PIXEL __host__ __device__ inline
#else
#define WEK_PIXEL inline
#endif

namespace wek_cuda {

// A sample moved right by `shift` (data aligned to the most significant bit).
WEK_PIXEL unsigned short shift_bits(unsigned short sample, int shift) {
  return static_cast<unsigned short>(sample >> shift);
}

// A raw sample of 8 bits or fewer, widened.
WEK_PIXEL unsigned short widen_8bit(unsigned char sample) { return sample; }

}  // namespace wek_cuda
