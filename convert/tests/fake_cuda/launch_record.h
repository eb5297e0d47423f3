// One kernel launch as the test-only CUDA driver saw it, handed to tests by
// wek_fake_cuda_launch_record: the kernel's name, the context current, the launch's shape and
// the value of each parameter the module declares, with, for a value that points into device
// memory, the bytes from it to the end of its allocation (so a test can tell afterwards how
// far a kernel could reach, whatever became of the allocation).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wek_fake_cuda {

struct LaunchRecord {
  static constexpr int kMaxParameters = 16;

  char kernel[64];
  const void* context;  // current during the launch
  unsigned grid[3];
  unsigned block[3];
  unsigned shared_bytes;
  int parameter_count;  // declared parameters recorded (the first kMaxParameters)
  std::uint64_t parameters[kMaxParameters];  // each value's bytes, zero-extended
  std::size_t room[kMaxParameters];  // bytes left in the allocation a value points into, else 0

  // A parameter read as a 32-bit integer.
  int int_parameter(int i) const { return static_cast<int>(static_cast<std::uint32_t>(parameters[i])); }
};

}  // namespace wek_fake_cuda
