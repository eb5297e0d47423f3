// What the CUDA fall-back tests check of every object that could not use the driver: a
// conversion large enough for a GPU still gives the CPU's result.
#pragma once

#include <cstdint>
#include <vector>

#include "develop_api.h"

namespace wek::develop::test {

inline void expect_cpu_conversion(const Object& o) {
  constexpr int kSide = 128;
  std::vector<std::uint16_t> raw(kSide * kSide);
  for (int i = 0; i < kSide * kSide; ++i) raw[i] = static_cast<std::uint16_t>(i % 4096);
  std::vector<std::uint8_t> out(raw.size());
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, kSide, kSide, raw.data(), out.data()), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4095], 255);
}

}  // namespace wek::develop::test
