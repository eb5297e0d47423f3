// Launches a conversion module kernel on the host runner the way the frames launch it on the
// device: the parameters in order, each as the type the frame passes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "cuda/cuda_module_record.h"
#include "host_kernels.h"

namespace wek::develop::test {

using cuda::LaunchShape;
using cuda::tiles;

template <class... Args>
bool run_on_host(const char* name, LaunchShape shape, Args... args) {
  void* parameters[] = {static_cast<void*>(&args)..., nullptr};
  const wek_fake_cuda::Launch launch{{shape.grid_x, shape.grid_y, 1}, {shape.block_x, shape.block_y, 1}};
  return wek_fake_cuda::run_kernel(name, launch, parameters);
}

// A device pointer as the test driver hands it out: the host address.
template <class T>
T* dev(std::vector<T>& v) {
  return v.data();
}

// Samples of `bits` bits with some structure (gradients) and some noise, deterministic.
inline std::vector<std::uint16_t> raw_image(int w, int h, int bits, unsigned seed = 7) {
  std::mt19937 rng(seed);
  const int max = (1 << bits) - 1;
  std::uniform_int_distribution<int> noise(-max / 16, max / 16);
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int base = (x * max / (w > 1 ? w - 1 : 1) + y * max / (h > 1 ? 2 * (h - 1) : 1)) / 2 + ((x ^ y) & 1) * max / 8;
      raw[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(std::clamp(base + noise(rng), 0, max));
    }
  return raw;
}

}  // namespace wek::develop::test
