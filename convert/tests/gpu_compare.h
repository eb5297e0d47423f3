// What the GPU back ends' tests compare with: the same object's conversion on the CPU frame,
// a raw test image, and the largest difference between two images.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "develop_api.h"

namespace wek::develop::test {

inline void set_gpu_mode(const Object& o, int mode) {
  WEK_Convert c = o.record();
  c.iGpuMode = mode;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
}

// Largest difference between two byte images of the same size.
inline int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int d = a.size() == b.size() ? 0 : 256;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
  return d;
}

// A raw image with every value of `bits` bits somewhere and smooth areas between.
inline std::vector<std::uint16_t> test_image(int w, int h, int bits, bool aligned, unsigned seed = 1) {
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  const unsigned max = (1u << bits) - 1;
  unsigned x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    unsigned v = (i % 3 == 0) ? (x >> 8) & max : static_cast<unsigned>((i * 97) % (max + 1));
    if (aligned) v <<= 16 - bits;
    raw[i] = static_cast<std::uint16_t>(v);
  }
  return raw;
}

// The raw image as a caller passes it: one byte a sample for data of 8 bits or fewer.
inline std::vector<std::uint16_t> as_passed(const std::vector<std::uint16_t>& samples, int bits) {
  if (bits > 8) return samples;
  std::vector<std::uint16_t> packed((samples.size() + 1) / 2);
  auto* bytes = reinterpret_cast<std::uint8_t*>(packed.data());
  for (std::size_t i = 0; i < samples.size(); ++i) bytes[i] = static_cast<std::uint8_t>(samples[i]);
  return packed;
}

}  // namespace wek::develop::test
