// A pseudo-colour table handed to an object reaches the frame of the back end that converts,
// survives a change of image size, and WEK_SetPseudoLut with no table puts the grey ramp back,
// so pseudo colour then equals 32-bit grey pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "cuda_conversions.h"

namespace wek::develop::test {

// A table far from the grey ramp: entry i is (i, 255 - i, i / 3).
inline std::vector<std::uint8_t> tinted_table() {
  std::vector<std::uint8_t> t(768);
  for (int i = 0; i < 256; ++i) {
    t[3 * i] = static_cast<std::uint8_t>(i);
    t[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    t[3 * i + 2] = static_cast<std::uint8_t>(i / 3);
  }
  return t;
}

// The 32-bit pseudo-colour image the table gives for a 32-bit grey image: per pixel bytes 2,
// 1, 0 of the grey value's entry, then 0.
inline std::vector<std::uint8_t> through_table(const std::vector<std::uint8_t>& grey32,
                                               const std::vector<std::uint8_t>& table) {
  std::vector<std::uint8_t> out(grey32.size());
  for (std::size_t i = 0; i + 3 < grey32.size(); i += 4) {
    const std::uint8_t* e = table.data() + 3 * grey32[i];
    out[i] = e[2];
    out[i + 1] = e[1];
    out[i + 2] = e[0];
    out[i + 3] = 0;
  }
  return out;
}

struct TableSize {
  int w, h;
};

// Converts in `gpu_mode` at `first`, then at `second`; the table is set before the first
// conversion and taken away after the second.
inline void check_table_reset(int gpu_mode, TableSize first, TableSize second) {
  const WEK_SensorInfo s = sensor(12);
  Object o(WEK_BW_CONVERT, &s);
  ASSERT_EQ(o.create_result(), 0u);
  WEK_Convert c = o.record();
  c.iGpuMode = gpu_mode;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
  o.set_range(100, 3900, 100, 0);
  const auto table = tinted_table();
  const auto raw1 = test_image(first.w, first.h, 12, false, 3);
  const auto raw2 = test_image(second.w, second.h, 12, false, 4);
  std::vector<std::uint8_t> grey1, grey2, pseudo;
  ASSERT_EQ(convert(o, Out::grey32, 0, first.w, first.h, raw1, grey1), 0u);
  ASSERT_EQ(convert(o, Out::grey32, 0, second.w, second.h, raw2, grey2), 0u);

  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), table.data(), 3), 0u);
  ASSERT_EQ(convert(o, Out::pseudo32, 0, first.w, first.h, raw1, pseudo), 0u);
  EXPECT_EQ(pseudo, through_table(grey1, table)) << "the table set";
  ASSERT_EQ(convert(o, Out::pseudo32, 0, second.w, second.h, raw2, pseudo), 0u);
  EXPECT_EQ(pseudo, through_table(grey2, table)) << "the table set, after a change of size";

  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), nullptr, 3), 0u);
  ASSERT_EQ(convert(o, Out::pseudo32, 0, second.w, second.h, raw2, pseudo), 0u);
  EXPECT_EQ(pseudo, grey2) << "no table: the grey ramp";
  ASSERT_EQ(convert(o, Out::pseudo32, 0, first.w, first.h, raw1, pseudo), 0u);
  EXPECT_EQ(pseudo, grey1) << "no table: the grey ramp, after a change of size";
  EXPECT_EQ(o.record().iGpuMode, gpu_mode) << "a conversion fell back to the CPU";
}

}  // namespace wek::develop::test
