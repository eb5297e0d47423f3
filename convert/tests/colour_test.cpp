// Colour conversion on the CPU: demosaicking of all four Bayer patterns, channel order and
// placement of the 24/32/48-bit outputs, the noise filter, the white-balance measurement, and
// a lit colour chart read back by an independent decoder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "develop_api.h"
#include "read_back_pixels.h"

namespace wek::develop::test {
namespace {

struct Rgb {
  double r, g, b;
};
using Scene = std::function<Rgb(double x, double y)>;

// Colour of raw position (row, column) in each pattern: 0 red, 1 green, 2 blue.
int bayer_colour(int code, int row, int col) {
  static const int kLayouts[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  return kLayouts[code][(row & 1) * 2 + (col & 1)];
}

// Samples a scene the way a sensor with the given pattern sees it: raw (i, j) holds the
// channel of its position at the point (x = j, y = i).
std::vector<std::uint16_t> mosaic(int w, int h, int code, const Scene& scene) {
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const Rgb c = scene(j, i);
      const double v[3] = {c.r, c.g, c.b};
      raw[static_cast<std::size_t>(i) * w + j] = static_cast<std::uint16_t>(std::lround(v[bayer_colour(code, i, j)]));
    }
  return raw;
}

// Shot noise of a sensor with one electron per count: standard deviation sqrt(level). The
// white-balance search takes the pixels a little below the brightest one, so a perfectly
// even card, all of its pixels at the brightest level, would leave it nothing.
void add_shot_noise(std::vector<std::uint16_t>& raw, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  for (auto& v : raw)
    v = static_cast<std::uint16_t>(std::clamp<long>(std::lround(v + std::sqrt(v) * noise(rng)), 0, 4095));
}

Scene flat(double r, double g, double b) {
  return [=](double, double) { return Rgb{r, g, b}; };
}

// A 12-bit colour sensor that passes colours through: identity matrix, no dark offset.
WEK_SensorInfo neutral_sensor(int bits = 12, std::uint32_t flags = 1) {
  WEK_SensorInfo s = sensor(bits, flags | 1);
  s.iDarkOffset = 0;
  return s;
}

void set_filter(const Object& o, std::uint32_t filter_flags) {
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = filter_flags;
  ASSERT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
}

std::size_t words48(int w, int h) { return output_size(w, h, 3); }  // (3w + p3) x h words

std::vector<std::uint16_t> to48(const Object& o, const std::vector<std::uint16_t>& raw, int w, int h, int code,
                                int flags = 0) {
  std::vector<std::uint16_t> out(words48(w, h), 0xAAAA);
  EXPECT_EQ(api().WEK_Convert16TOCOL16(o.get(), flags, code, w, h, raw.data(), out.data()), 0u);
  return out;
}

std::vector<std::uint8_t> to_colour(const Object& o, const std::vector<std::uint16_t>& raw, int w, int h, int code,
                                    int flags = 0) {
  std::vector<std::uint8_t> out(output_size(w, h, (flags & WEK_CONVERT_OUTPUT32) ? 4 : 3), 0xAA);
  EXPECT_EQ(api().WEK_Convert16TOCOL(o.get(), flags, code, w, h, raw.data(), out.data()), 0u);
  return out;
}

// Every 48-bit output pixel of a flat field is exactly the field's colour, in every
// pattern, with every sharpening option, the chroma filters and the noise filter: the
// sharpening kernel and the filters add nothing where nothing changes.
TEST(ConvertColour, FlatFieldsComeOutExactInEveryPattern) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  const int w = 9, h = 7;  // odd sizes: reflected borders and a last half quad
  const struct {
    std::uint32_t flags;
    std::uint32_t filter;
  } cases[] = {
      {WEK_CONVERT_STORE_FLAGS, 0},
      {WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_SHARPEN_STRONG, 0},
      {WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_SHARPEN_EDGE, 0},
      {WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_SHARPEN_STRONG | WEK_CONVERT_SHARPEN_EDGE, 0},
      {WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_CHROMA_BLUR, 0},
      {WEK_CONVERT_STORE_FLAGS, 1},  // noise filter
      {WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_CHROMA_BLUR | WEK_CONVERT_SHARPEN_EDGE, 1},
  };
  for (const auto& c : cases)
    for (int code = 0; code < 4; ++code) {
      set_filter(o, c.filter);
      const auto raw = mosaic(w, h, code, flat(1000, 2000, 3000));
      const auto out = to48(o, raw, w, h, code, static_cast<int>(c.flags));
      for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
        ASSERT_EQ(out[3 * p], 3000) << "pattern " << code << " flags 0x" << std::hex << c.flags << " filter " << c.filter;
        ASSERT_EQ(out[3 * p + 1], 2000) << "pattern " << code;
        ASSERT_EQ(out[3 * p + 2], 1000) << "pattern " << code;
      }
    }
}

// An object set to a GPU back end that converts on the CPU (no device here) adds the chroma
// low-pass of the GPU pipelines: flat fields stay exact, in 48 bits and in the 32-bit path
// where it works on blue, green, red; a colour edge keeps its two sides.
TEST(ConvertColour, ChromaLowPassOfTheGpuFallback) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s), o32(WEK_COLOR_CONVERT, &s);
  for (const Object* obj : {&o, &o32}) {
    WEK_Convert c = obj->record();
    c.iGpuMode = WEK_GPU_MODE_OPENCL;
    ASSERT_EQ(api().WEK_ConvertSet(obj->get(), &c), 0u);
  }
  const int w = 10, h = 8;
  for (int code = 0; code < 4; ++code) {
    const auto raw = mosaic(w, h, code, flat(1000, 2000, 3000));
    const auto out = to48(o, raw, w, h, code);
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
      ASSERT_EQ(out[3 * p], 3000) << code;
      ASSERT_EQ(out[3 * p + 1], 2000) << code;
      ASSERT_EQ(out[3 * p + 2], 1000) << code;
    }
    const auto out32 = to_colour(o32, raw, w, h, code, WEK_CONVERT_OUTPUT32);
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
      ASSERT_EQ(out32[4 * p], 186) << code;
      ASSERT_EQ(out32[4 * p + 1], 124) << code;
      ASSERT_EQ(out32[4 * p + 2], 62) << code;
    }
  }
  const int ew = 24;
  const Scene edge = [](double x, double) { return x < 12 ? Rgb{3000, 1000, 1000} : Rgb{1000, 1000, 3000}; };
  const auto out = to48(o, mosaic(ew, h, 0, edge), ew, h, 0);
  const std::uint16_t* left = &out[3 * (4 * ew + 3)];
  const std::uint16_t* right = &out[3 * (4 * ew + 20)];
  EXPECT_NEAR(left[2], 3000, 30);  // red
  EXPECT_NEAR(left[0], 1000, 30);
  EXPECT_NEAR(right[0], 3000, 30);  // blue
  EXPECT_NEAR(right[2], 1000, 30);
}

// A smooth scene, mosaicked and demosaicked, matches the scene at the centre of every raw
// quad (x = j + 0.5, y = i + 0.5). The first and last row and column, whose neighbourhoods
// are reflected back into the image, are left out. A grey ramp comes back exactly; a
// coloured scene within 30 counts of 4095 (0.7 % of full scale) and 12 on average: the
// sharpening kernel, zero on every flat field and on a grey ramp, picks up where the three
// colours curve or slope differently.
TEST(ConvertColour, SmoothSceneMatchesTruthAtQuadCentres) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  const int w = 64, h = 48;
  const struct {
    Scene scene;
    double worst, mean;
  } cases[] = {
      {[](double x, double y) {
         const double v = 1000 + 20 * x + 10 * y;
         return Rgb{v, v, v};
       },
       0, 0},
      {[](double x, double y) {
         return Rgb{1800 + 900 * std::sin(x / 11.0) * std::cos(y / 13.0), 2000 + 15 * x - 10 * y,
                    1500 + 700 * std::cos((x + y) / 15.0)};
       },
       30, 12},
  };
  for (const auto& c : cases)
    for (int code = 0; code < 4; ++code) {
      const auto out = to48(o, mosaic(w, h, code, c.scene), w, h, code);
      double worst = 0, sum = 0;
      int n = 0;
      for (int i = 1; i + 2 < h; ++i)
        for (int j = 1; j + 2 < w; ++j) {
          const Rgb t = c.scene(j + 0.5, i + 0.5);
          const std::uint16_t* p = &out[3 * (static_cast<std::size_t>(i) * w + j)];
          for (double e : {std::abs(p[2] - t.r), std::abs(p[1] - t.g), std::abs(p[0] - t.b)}) {
            worst = std::max(worst, e);
            sum += e;
            ++n;
          }
        }
      EXPECT_LE(worst, c.worst + 1) << "pattern " << code;  // + 1: the output is truncated
      EXPECT_LE(sum / n, c.mean + 1) << "pattern " << code;
    }
}

// Channel order per output depth: blue, green, red unless red first is asked for; the
// 32-bit pixel ends with the Bayer record's fourth byte; padding and tails are zero.
TEST(ConvertColour, ChannelOrderPerOutputDepth) {
  const WEK_SensorInfo s = neutral_sensor();
  // A 48-bit conversion makes an object one of 16-bit channels, which the 8-bit colour call
  // refuses; each kind gets its own object.
  Object o(WEK_COLOR_CONVERT, &s), o16(WEK_COLOR_CONVERT, &s);
  WEK_Bayer bayer{};
  bayer.wsize = sizeof bayer;
  bayer.wFourthByte = 0x17F;  // only the low byte counts
  ASSERT_EQ(api().WEK_ConvertSetBayer(o.get(), &bayer), 0u);
  const int w = 5, h = 4, code = 2;
  const auto raw = mosaic(w, h, code, flat(1000, 2000, 3000));
  // 1000, 2000, 3000 of 4095 on the 0..255 scale, truncated.
  const std::uint8_t red = 62, green = 124, blue = 186;
  for (bool red_first : {false, true}) {
    const int order = red_first ? WEK_CONVERT_RED_FIRST : 0;
    const std::uint8_t first = red_first ? red : blue, third = red_first ? blue : red;

    auto out24 = to_colour(o, raw, w, h, code, order);
    const std::size_t stride = 16;  // 15 pixel bytes and one zero
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        const std::uint8_t* p = &out24[i * stride + 3 * j];
        EXPECT_EQ(p[0], first);
        EXPECT_EQ(p[1], green);
        EXPECT_EQ(p[2], third);
      }
      EXPECT_EQ(out24[i * stride + 15], 0);
    }

    auto out32 = to_colour(o, raw, w, h, code, order | WEK_CONVERT_OUTPUT32);
    for (int p = 0; p < w * h; ++p) {
      EXPECT_EQ(out32[4 * p], first);
      EXPECT_EQ(out32[4 * p + 1], green);
      EXPECT_EQ(out32[4 * p + 2], third);
      EXPECT_EQ(out32[4 * p + 3], 0x7F);
    }

    auto out48 = to48(o16, raw, w, h, code, order);
    for (int p = 0; p < w * h; ++p) {
      EXPECT_EQ(out48[3 * p], red_first ? 1000 : 3000);
      EXPECT_EQ(out48[3 * p + 1], 2000);
      EXPECT_EQ(out48[3 * p + 2], red_first ? 3000 : 1000);
    }
    // Rows one after another; the (3w + p3) x h words end in p3 x h zero words.
    for (std::size_t k = 3 * static_cast<std::size_t>(w) * h; k < out48.size(); ++k) EXPECT_EQ(out48[k], 0) << k;

    // The histograms: every raw sample once by its position.
    const WEK_Histogram* hist = o16.histogram();
    EXPECT_EQ(hist->iRaw[0][1000], 6);  // pattern 2: red at odd rows, even columns of 5 x 4
    EXPECT_EQ(hist->iRaw[3][3000], 4);
    EXPECT_EQ(hist->iRaw[1][2000] + hist->iRaw[2][2000], 10);
  }
  // The 32-bit conversion above counted red, green and blue bytes.
  to_colour(o, raw, w, h, code, WEK_CONVERT_OUTPUT32);
  const WEK_Histogram* hist = o.histogram();
  EXPECT_EQ(hist->iOutput[0][red], w * h);
  EXPECT_EQ(hist->iOutput[1][green], w * h);
  EXPECT_EQ(hist->iOutput[2][blue], w * h);
}

// The display curve (gamma, contrast) acts on brightness the same way in colour as in grey:
// a neutral grey field converts to the grey conversion's value in the 24-bit output (within
// the truncation of one step), at whole levels in the 32-bit output (within 2), and to
// 4095 x curve(level / 4095) in the 48-bit output.
TEST(ConvertColour, ToneCurveActsAsInGrey) {
  const WEK_SensorInfo s = neutral_sensor();
  const int w = 8, h = 6;
  for (const auto& [gamma, contrast] : {std::pair{100, 0}, std::pair{220, 0}, std::pair{45, 0}, std::pair{100, 40},
                                        std::pair{160, -30}}) {
    Object grey, colour(WEK_COLOR_CONVERT, &s), colour16(WEK_COLOR_CONVERT, &s);
    grey.set_range(0, 4095, gamma, contrast);
    colour.set_range(0, 4095, gamma, contrast);
    colour16.set_range(0, 4095, gamma, contrast);
    for (int level : {150, 1000, 2048, 3000, 4000}) {
      const std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h, static_cast<std::uint16_t>(level));
      std::vector<std::uint8_t> g(output_size(w, h, 1));
      ASSERT_EQ(api().WEK_Convert16TO8(grey.get(), 0, 0, w, h, raw.data(), g.data()), 0u);
      const auto c24 = to_colour(colour, raw, w, h, 0);
      const auto c32 = to_colour(colour, raw, w, h, 0, WEK_CONVERT_OUTPUT32);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(c24[3 * 9 + k], g[9], 1) << "gamma " << gamma << " contrast " << contrast << " level " << level;
        EXPECT_NEAR(c32[4 * 9 + k], g[9], 2) << "gamma " << gamma << " contrast " << contrast << " level " << level;
      }
      if (contrast == 0) {
        const auto c48 = to48(colour16, raw, w, h, 0);
        const double want = 4095 * std::pow(level / 4095.0, 100.0 / gamma);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c48[3 * 9 + k], want, 2) << "gamma " << gamma << " level " << level;
      }
    }
  }
}

// Mirror and flip only move pixels: every output depth, mirrored or flipped, is the plain
// output with its pixels or rows reversed, padding still at the end of each row.
TEST(ConvertColour, MirrorAndFlipMovePixels) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s), o16(WEK_COLOR_CONVERT, &s);
  const int w = 7, h = 5, code = 0;
  const Scene scene = [](double x, double y) { return Rgb{300 + 400 * x, 2000 + 300 * y, 3500 - 200 * x - 100 * y}; };
  const auto raw = mosaic(w, h, code, scene);
  struct Depth {
    int pixel;          // bytes or words per pixel
    std::size_t stride;  // per row, in bytes or words
    int flags;
  };
  const Depth depths[] = {{3, 24, 0}, {4, 28, WEK_CONVERT_OUTPUT32}, {3, 21, -1}};
  for (const Depth& d : depths) {
    auto run = [&](int move) {
      std::vector<int> v;
      if (d.flags < 0) {
        const auto out = to48(o16, raw, w, h, code, move);
        v.assign(out.begin(), out.end());
      } else {
        const auto out = to_colour(o, raw, w, h, code, d.flags | move);
        v.assign(out.begin(), out.end());
      }
      return v;
    };
    const auto plain = run(0), mirrored = run(WEK_CONVERT_MIRROR), flipped = run(WEK_CONVERT_FLIP);
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j)
        for (int k = 0; k < d.pixel; ++k) {
          const int at = static_cast<int>(i * d.stride) + j * d.pixel + k;
          EXPECT_EQ(mirrored[static_cast<int>(i * d.stride) + (w - 1 - j) * d.pixel + k], plain[at]) << d.pixel;
          EXPECT_EQ(flipped[static_cast<int>((h - 1 - i) * d.stride) + j * d.pixel + k], plain[at]) << d.pixel;
        }
    if (d.flags == 0) {
      for (int i = 0; i < h; ++i) EXPECT_EQ(mirrored[i * d.stride + 21], 0);
    }
  }
}

// Below a 2 x 2 quad there is nothing to demosaic: refused, not read outside the image.
TEST(ConvertColour, ImagesBelowOneQuadAreRefused) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s), o16(WEK_COLOR_CONVERT, &s);
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{6, 1}}) {
    std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h, 1000);
    std::vector<std::uint8_t> out(output_size(w, h, 4));
    std::vector<std::uint16_t> out16(words48(w, h));
    EXPECT_EQ(api().WEK_Convert16TOCOL(o.get(), 0, 0, w, h, raw.data(), out.data()), WEK_CONVERT_ERR_ARGUMENT) << w;
    EXPECT_EQ(api().WEK_Convert16TOCOL16(o16.get(), 0, 0, w, h, raw.data(), out16.data()), WEK_CONVERT_ERR_ARGUMENT)
        << w;
    int t = 0, tint = 0;
    EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw.data(), 0, 0, w, h),
              WEK_CONVERT_ERR_WHITEBALANCE);
  }
  set_filter(o16, 1);
  for (const auto& [w, h] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{2, 3}}) {
    const auto raw = mosaic(w, h, 0, flat(1000, 2000, 3000));
    const auto out = to48(o16, raw, w, h, 0);
    EXPECT_EQ(out[0], 3000) << w << "x" << h;
    EXPECT_EQ(out[2], 1000) << w << "x" << h;
  }
}

// 48-bit output of data aligned to the most significant bit is aligned the same way, and a
// tall narrow image fills its whole buffer without reading past the frame's work image.
TEST(ConvertColour, FortyEightBitOutputOfAlignedAndNarrowImages) {
  const WEK_SensorInfo s = neutral_sensor(12, 3);
  Object o(WEK_COLOR_CONVERT, &s);
  const Scene scene = [](double x, double y) { return Rgb{(800 + 37 * x) * 16, (2100 + 11 * y) * 16, (3000 - 5 * x) * 16}; };
  const int w = 6, h = 5;
  const auto out = to48(o, mosaic(w, h, 1, scene), w, h, 1);
  for (std::size_t k = 0; k < 3 * static_cast<std::size_t>(w) * h; ++k) EXPECT_EQ(out[k] % 16, 0) << k;
  const auto flat_out = to48(o, mosaic(w, h, 1, flat(1000 * 16, 2000 * 16, 3000 * 16)), w, h, 1);
  EXPECT_EQ(flat_out[0], 3000 * 16);
  EXPECT_EQ(flat_out[2], 1000 * 16);

  const int nw = 2, nh = 300;  // p3 = 2: 600 tail words, far more than the work image's spare rows
  const auto narrow = to48(o, mosaic(nw, nh, 0, flat(16000, 32000, 48000)), nw, nh, 0);
  ASSERT_EQ(narrow.size(), 8u * nh);
  for (std::size_t k = 0; k < 6u * nh; k += 3) ASSERT_EQ(narrow[k], 48000) << k;
  for (std::size_t k = 6u * nh; k < narrow.size(); ++k) ASSERT_EQ(narrow[k], 0) << k;
}

// A grey conversion moves the frame to its own size without colour work images; a colour
// conversion or a white-balance measurement of that size afterwards gets images of its size.
TEST(ConvertColour, WorkImagesFollowTheSizeAcrossGreyConversions) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  const auto small = mosaic(16, 12, 0, flat(1000, 2000, 3000));
  to48(o, small, 16, 12, 0);
  const int w = 40, h = 30;
  auto raw = mosaic(w, h, 0, flat(1500, 1500, 1500));
  add_shot_noise(raw, 9);
  std::vector<std::uint8_t> grey(output_size(w, h, 1));
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, w, h, raw.data(), grey.data()), 0u);
  int t = 0, tint = 0;
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw.data(), 0, 0, w, h), 0u);
  EXPECT_NEAR(t, 6500, 200);
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, w, h, raw.data(), grey.data()), 0u);
  const auto out = to48(o, raw, w, h, 0);
  EXPECT_NEAR(out[3 * (15 * w + 20) + 1], 1500, 200);
}

// Raw images of 8 bits are one byte per pixel, in the conversions and in the white-balance
// measurement; buffers of exactly one byte per pixel are never read past.
TEST(ConvertColour, EightBitRawIsReadAsBytes) {
  const WEK_SensorInfo s = neutral_sensor(8);
  Object o(WEK_COLOR_CONVERT, &s);
  const int w = 6, h = 12;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      bytes[static_cast<std::size_t>(i) * w + j] = static_cast<std::uint8_t>(40 * (1 + bayer_colour(0, i, j)));
  auto* raw = reinterpret_cast<const std::uint16_t*>(bytes.data());
  std::vector<std::uint16_t> out(words48(w, h));
  ASSERT_EQ(api().WEK_Convert16TOCOL16(o.get(), 0, 0, w, h, raw, out.data()), 0u);
  EXPECT_EQ(out[0], 120);
  EXPECT_EQ(out[1], 80);
  EXPECT_EQ(out[2], 40);
  std::mt19937 rng(5);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(148 + rng() % 5);
  int t = 0, tint = 99;
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw, 0, 0, w, h), 0u);
  EXPECT_NEAR(t, 6500, 150);
  EXPECT_NEAR(tint, 0, 3);  // 8-bit steps: the brightest pixels lean a little to green
}

// A single bright sample in a dark field, sharpened strongly and edge-adaptively: every
// channel stays within the data range in the 48-bit output, and the 32-bit output runs.
TEST(ConvertColour, SharpenedHotPixelStaysInRange) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s), o16(WEK_COLOR_CONVERT, &s);
  const int w = 12, h = 12;
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h, 100);
  raw[5 * w + 6] = 4095;
  const int flags = WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_SHARPEN_STRONG | WEK_CONVERT_SHARPEN_EDGE;
  const auto out = to48(o16, raw, w, h, 0, flags);
  bool changed = false;
  for (std::size_t k = 0; k < 3 * static_cast<std::size_t>(w) * h; ++k) {
    EXPECT_LE(out[k], 4095) << k;
    changed = changed || out[k] != 100;
  }
  EXPECT_TRUE(changed);
  to_colour(o, raw, w, h, 0, flags | WEK_CONVERT_OUTPUT32);
}

double variance(const std::vector<std::uint16_t>& out, int w, int h, int channel) {
  double sum = 0, sq = 0;
  int n = 0;
  for (int i = 2; i < h - 2; ++i)
    for (int j = 2; j < w - 2; ++j) {
      const double v = out[3 * (static_cast<std::size_t>(i) * w + j) + channel];
      sum += v;
      sq += v * v;
      ++n;
    }
  return sq / n - (sum / n) * (sum / n);
}

// The noise filter lowers the noise of a flat area and leaves a step edge as it was.
TEST(ConvertNoiseFilter, LowersNoiseAndKeepsEdges) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  const int w = 48, h = 40;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 25);
  std::vector<std::uint16_t> raw = mosaic(w, h, 0, flat(1000, 2000, 3000));
  for (auto& v : raw) v = static_cast<std::uint16_t>(std::lround(v + noise(rng)));

  set_filter(o, 0);
  const auto plain = to48(o, raw, w, h, 0);
  set_filter(o, 1);
  const auto filtered = to48(o, raw, w, h, 0);
  for (int ch = 0; ch < 3; ++ch) EXPECT_LT(variance(filtered, w, h, ch), 0.5 * variance(plain, w, h, ch)) << ch;

  // A step between two flat areas, on a quad boundary: nothing across it is averaged in.
  const Scene step = [](double x, double) { return x < 24 ? Rgb{500, 600, 700} : Rgb{3000, 3500, 3900}; };
  const auto edge = mosaic(w, h, 0, step);
  set_filter(o, 0);
  const auto edge_plain = to48(o, edge, w, h, 0);
  set_filter(o, 1);
  EXPECT_EQ(to48(o, edge, w, h, 0), edge_plain);
}

// A grey card under black-body light of a known temperature: the measured white gives that
// temperature back with no tint, and converting with it makes the card neutral.
TEST(ConvertWhiteBalance, GreyCardMeasuresItsColourTemperature) {
  const WEK_SensorInfo s = neutral_sensor();
  const int w = 64, h = 48;
  for (int kelvin : {2800, 4000, 6500, 9000}) {
    Object o(WEK_COLOR_CONVERT, &s);
    float fr, fg, fb;
    ASSERT_EQ(api().WEK_GetMaxLimit(&fr, &fg, &fb, static_cast<float>(kelvin), 0, 12), 0u);
    auto raw = mosaic(w, h, 3, flat(1500 * fr, 1500 * fg, 1500 * fb));
    add_shot_noise(raw, kelvin);
    // The pattern comes from the last colour conversion.
    std::vector<std::uint8_t> out(output_size(w, h, 3));
    ASSERT_EQ(api().WEK_Convert16TOCOL(o.get(), 0, 3, w, h, raw.data(), out.data()), 0u);
    int t = 0, tint = 99;
    ASSERT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw.data(), 4, 2, 60, 40), 0u) << kelvin;
    EXPECT_NEAR(t, kelvin, 0.02 * kelvin);
    EXPECT_EQ(tint, 0) << kelvin;

    WEK_Display d{};
    d.wsize = sizeof d;
    ASSERT_EQ(api().WEK_WhiteBalanceToDisplayStruct(o.get(), &d, 0, w, h, raw.data(), 0, 0, w, h), 0u);
    EXPECT_NEAR(d.iColorTemp, kelvin, 0.02 * kelvin);
    EXPECT_EQ(d.iTint, 0);
    ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
    ASSERT_EQ(api().WEK_Convert16TOCOL(o.get(), 0, 3, w, h, raw.data(), out.data()), 0u);
    double sum[3] = {0, 0, 0};
    for (int i = 14; i < 34; ++i)
      for (int j = 22; j < 42; ++j)
        for (int k = 0; k < 3; ++k) sum[k] += out[i * output_size(w, 1, 3) + 3 * j + k] / 400.0;
    EXPECT_NEAR(sum[0], sum[1], 1.5) << kelvin;
    EXPECT_NEAR(sum[2], sum[1], 1.5) << kelvin;
  }
}

TEST(ConvertWhiteBalance, RegionOfNineRowsFindsNothing) {
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  const int w = 32, h = 32;
  auto raw = mosaic(w, h, 0, flat(1500, 1500, 1500));
  add_shot_noise(raw, 1);
  int t = 0, tint = 0;
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw.data(), 0, 5, w, 14),
            WEK_CONVERT_ERR_WHITEBALANCE);
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, raw.data(), 0, 5, w, 15), 0u);
  EXPECT_NEAR(t, 6500, 150);
  // A region that is all saturated has no white either.
  const auto bright = mosaic(w, h, 0, flat(4090, 4090, 4090));
  EXPECT_EQ(api().WEK_GetWhiteBalance(o.get(), &t, &tint, 0, w, h, bright.data(), 0, 0, w, h),
            WEK_CONVERT_ERR_WHITEBALANCE);
}

// Patches of a synthetic chart, as 8-bit display colours.
struct Patch {
  std::uint8_t r, g, b;
};
constexpr Patch kChart[4][6] = {
    {{200, 40, 40}, {40, 180, 40}, {40, 60, 200}, {220, 210, 40}, {200, 50, 190}, {40, 190, 200}},
    {{230, 130, 40}, {120, 80, 50}, {90, 150, 200}, {100, 120, 40}, {160, 120, 200}, {220, 160, 140}},
    {{130, 40, 60}, {60, 110, 90}, {240, 240, 240}, {180, 90, 130}, {50, 40, 110}, {150, 200, 100}},
    {{230, 230, 230}, {180, 180, 180}, {130, 130, 130}, {90, 90, 90}, {50, 50, 50}, {20, 20, 20}},
};

// The chart lit by 3200 K light on a Bayer sensor: white balance measured on the white patch,
// converted to 24-bit colour, saved as PPM, turned into PNG by ImageMagick and read back.
// Every patch centre comes back as the chart's colour. With WEK_KEEP_CHART set to a file
// name the PNG is also copied there for a person to look at.
TEST(ConvertColourChart, LitChartReadsBackThroughImageMagick) {
  const int patch = 40, w = 6 * patch, h = 4 * patch, code = 0;
  const WEK_SensorInfo s = neutral_sensor();
  Object o(WEK_COLOR_CONVERT, &s);
  float fr, fg, fb;
  ASSERT_EQ(api().WEK_GetMaxLimit(&fr, &fg, &fb, 3200.0f, 0, 12), 0u);
  // Raw level of display value 255 before the light's colour; the strongest channel of the
  // light stays clear of saturation.
  const double full = std::floor(3700 / std::max({fr, fg, fb}));
  const Scene chart = [&](double x, double y) {
    const Patch& p = kChart[std::min(3, static_cast<int>(y) / patch)][std::min(5, static_cast<int>(x) / patch)];
    return Rgb{p.r / 255.0 * full * fr, p.g / 255.0 * full * fg, p.b / 255.0 * full * fb};
  };
  std::vector<std::uint16_t> raw = mosaic(w, h, code, chart);
  add_shot_noise(raw, 3);
  set_filter(o, 1);

  std::vector<std::uint8_t> out(output_size(w, h, 3));
  ASSERT_EQ(api().WEK_Convert16TOCOL(o.get(), 0, code, w, h, raw.data(), out.data()), 0u);
  WEK_Display d{};
  d.wsize = sizeof d;
  // The white patch: third column, third row.
  ASSERT_EQ(api().WEK_WhiteBalanceToDisplayStruct(o.get(), &d, 0, w, h, raw.data(), 2 * patch + 5, 2 * patch + 5,
                                                  3 * patch - 5, 3 * patch - 5),
            0u);
  EXPECT_NEAR(d.iColorTemp, 3200, 100);
  d.iScaleMin = 0;
  d.iScaleMax = static_cast<int>(full);
  ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
  ASSERT_EQ(api().WEK_Convert16TOCOL(o.get(), WEK_CONVERT_RED_FIRST, code, w, h, raw.data(), out.data()), 0u);

  wek::testsupport::TempDir dir;
  const auto ppm = dir.path() / "chart.ppm", png = dir.path() / "chart.png";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    const std::size_t stride = output_size(w, 1, 3);
    for (int i = 0; i < h; ++i) f.write(reinterpret_cast<const char*>(&out[i * stride]), 3 * w);
  }
  {
    const auto limit = wek::testsupport::kWaitLimit;
    const auto made = wek::testsupport::runCommand({"convert", ppm.string(), png.string()}, static_cast<int>(limit.count()));
    ASSERT_EQ(made.exitCode, 0) << "convert to PNG failed or did not end within " << limit.count()
                                << " ms: " << made.output;
  }
  if (const char* keep = std::getenv("WEK_KEEP_CHART")) std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);

  const std::vector<ReadPixel> pixels = read_back_pixels(png);
  ASSERT_FALSE(pixels.empty());
  // The mean of the 16 x 16 centre of every patch.
  double sums[4][6][3] = {};
  const int centre = 16 * 16;
  for (const auto [x, y, r, g, b] : pixels) {
    if (x % patch < patch / 2 - 8 || x % patch >= patch / 2 + 8) continue;
    if (y % patch < patch / 2 - 8 || y % patch >= patch / 2 + 8) continue;
    double* s = sums[y / patch][x / patch];
    s[0] += static_cast<double>(r) / centre;
    s[1] += static_cast<double>(g) / centre;
    s[2] += static_cast<double>(b) / centre;
  }
  EXPECT_EQ(pixels.size(), static_cast<std::size_t>(w) * h);
  for (int py = 0; py < 4; ++py)
    for (int px = 0; px < 6; ++px) {
      const Patch& want = kChart[py][px];
      EXPECT_NEAR(sums[py][px][0], want.r, 5) << "patch " << px << "," << py;
      EXPECT_NEAR(sums[py][px][1], want.g, 5) << "patch " << px << "," << py;
      EXPECT_NEAR(sums[py][px][2], want.b, 5) << "patch " << px << "," << py;
    }
}

}  // namespace
}  // namespace wek::develop::test
