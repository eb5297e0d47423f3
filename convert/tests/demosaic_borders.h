// What a correct demosaic gives at the image's borders, checked on a back end's 48-bit
// colour output through the exports: a flat Bayer field (one level per colour) comes out the
// same at every pixel, the last row and column included; a smooth ramp changes at the borders
// by no more than it changes inside the image. Odd and even sizes, every Bayer phase. The
// default demosaic of the GPU back ends has no CPU counterpart, so these properties are what
// its borders are held to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gpu_compare.h"

namespace wek::develop::test {

constexpr const char* kBayerPhases[] = {"RGGB", "GRBG", "GBRG", "BGGR"};

// The level of each Bayer colour of a field: red, green, blue.
constexpr int kFieldLevels[3] = {1000, 2000, 3000};

// Colour of raw position (x, y) for Bayer code 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR: 0 red, 1 green, 2 blue.
inline int bayer_colour_at(int code, int x, int y) {
  const bool red_row = (y & 1) == ((code & 3) >> 1), red_column = (x & 1) == (code & 1);
  if (red_row && red_column) return 0;
  return (!red_row && !red_column) ? 2 : 1;
}

// A Bayer field: every sample its colour's level plus slope_x * x + slope_y * y.
inline std::vector<std::uint16_t> bayer_field(int w, int h, int code, int slope_x, int slope_y) {
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint16_t>(kFieldLevels[bayer_colour_at(code, x, y)] + slope_x * x + slope_y * y);
  return raw;
}

// A 48-bit colour image: three samples per pixel, rows of 3 w samples.
struct Colour48 {
  int w = 0, h = 0;
  std::vector<std::uint16_t> samples;
  int at(int x, int y, int c) const { return samples[3 * (static_cast<std::size_t>(y) * w + x) + c]; }
};

// A colour object of 16-bit data set to the back end `gpu_mode` with the default (three-pass)
// demosaic on the device.
inline void use_back_end(const Object& o, int gpu_mode) {
  WEK_Convert c = o.record();
  c.iGpuMode = gpu_mode;
  c.dwModeFlags = WEK_CONVERT_STORE_FLAGS;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
}

inline Colour48 convert48(const Object& o, int code, int w, int h, const std::vector<std::uint16_t>& raw) {
  Colour48 r;
  r.w = w;
  r.h = h;
  std::vector<std::uint16_t> words(output_size(w, h, 3), 0xABCD);
  EXPECT_EQ(api().WEK_Convert16TOCOL16(o.get(), 0, code, w, h, raw.data(), words.data()), 0u);
  words.resize(3 * static_cast<std::size_t>(w) * h);
  r.samples = std::move(words);
  return r;
}

// Empty when every pixel equals the centre pixel; else how many differ and the first of them.
inline std::string pixels_off_flat(const Colour48& img) {
  int off = 0;
  std::ostringstream first;
  const int cx = img.w / 2, cy = img.h / 2;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      for (int c = 0; c < 3; ++c)
        if (img.at(x, y, c) != img.at(cx, cy, c) && off++ == 0)
          first << "(" << x << "," << y << ") channel " << c << " is " << img.at(x, y, c) << ", the centre "
                << img.at(cx, cy, c);
  if (off == 0) return {};
  return std::to_string(off) + " channel samples differ from the centre pixel's, first " + first.str();
}

// Empty when, along every line of the ramp's direction (rows when `along_x`, else columns)
// and for every channel, the first and last two steps are no larger than the largest step
// between the border zones (6 pixels at each end) plus `slack`; else the worst border step.
inline std::string border_steps(const Colour48& img, bool along_x, int slack) {
  const int n = along_x ? img.w : img.h, lines = along_x ? img.h : img.w;
  auto value = [&](int line, int i, int c) { return along_x ? img.at(i, line, c) : img.at(line, i, c); };
  std::string worst;
  int worst_excess = 0;
  for (int line = 0; line < lines; ++line)
    for (int c = 0; c < 3; ++c) {
      int inner = 0;
      for (int i = 6; i + 1 < n - 6; ++i) inner = std::max(inner, std::abs(value(line, i + 1, c) - value(line, i, c)));
      for (int i : {0, 1, n - 3, n - 2}) {
        const int step = std::abs(value(line, i + 1, c) - value(line, i, c));
        const int excess = step - (inner + slack);
        if (excess > worst_excess) {
          worst_excess = excess;
          std::ostringstream m;
          m << (along_x ? "row " : "column ") << line << " channel " << c << ": step " << step << " between "
            << i << " and " << i + 1 << ", inside at most " << inner;
          worst = m.str();
        }
      }
    }
  return worst;
}

struct Size {
  int w, h;
};

// A flat field of every size, every Bayer phase, converted by `o`: flat to the last pixel.
template <std::size_t N>
void expect_flat_fields_stay_flat(const Object& o, const Size (&sizes)[N]) {
  for (const Size& z : sizes)
    for (int code = 0; code < 4; ++code) {
      SCOPED_TRACE(::testing::Message() << z.w << " x " << z.h << " " << kBayerPhases[code]);
      EXPECT_EQ(pixels_off_flat(convert48(o, code, z.w, z.h, bayer_field(z.w, z.h, code, 0, 0))), "");
    }
}

// Ramps of 16 levels a pixel across images of every size and down the same sizes turned, every
// Bayer phase: no step at the borders larger than inside.
template <std::size_t N>
void expect_ramps_without_border_steps(const Object& o, const Size (&sizes)[N]) {
  for (const Size& z : sizes)
    for (int code = 0; code < 4; ++code)
      for (const bool along_x : {true, false}) {
        const int w = along_x ? z.w : z.h, h = along_x ? z.h : z.w;
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " " << kBayerPhases[code]);
        const auto raw = bayer_field(w, h, code, along_x ? 16 : 0, along_x ? 0 : 16);
        EXPECT_EQ(border_steps(convert48(o, code, w, h, raw), along_x, 0), "");
      }
}

}  // namespace wek::develop::test
