// The conversion module's kernels run on the host, for the test-only CUDA driver: the same
// per-pixel functions the device runs, called once per thread of the launch's grid. Device
// pointers of the test driver are host addresses, so the kernels read and write them directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wek_fake_cuda {

struct Launch {
  unsigned grid[3];
  unsigned block[3];
};

// A pitched 2D texture as the test driver made it: one unsigned 16-bit channel, point
// sampling, integer coordinates in sites, a read outside the grid giving the nearest edge.
struct TextureView {
  const unsigned char* base = nullptr;
  std::size_t pitch = 0;
  int width = 0;
  int height = 0;
};

// Set by the test driver: finds the texture of a texture object made by cuTexObjectCreate.
using TextureResolver = TextureView (*)(std::uint64_t object);
void set_texture_resolver(TextureResolver resolver);

// Whether the host runner knows a kernel of that name.
bool has_kernel(const char* name);

// Runs a kernel over every thread of the launch with the driver's parameter array; false when
// no kernel has that name.
bool run_kernel(const char* name, const Launch& launch, void** parameters);

}  // namespace wek_fake_cuda
