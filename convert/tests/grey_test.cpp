// Grey and pseudo-colour conversion on the CPU: the grey table, the byte layout of every
// output kind, the histograms, and a 24-bit result read back by an independent decoder.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "develop_api.h"
#include "read_back_pixels.h"

namespace wek::develop::test {
namespace {

std::vector<std::uint8_t> to8(const Object& o, const std::vector<std::uint16_t>& raw, int w, int h, int flags = 0) {
  std::vector<std::uint8_t> out(output_size(w, h, 1));
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), flags, 0, w, h, raw.data(), out.data()), 0u);
  return out;
}

TEST(ConvertGreyTable, TwelveBitRangeExamples) {
  Object o;
  o.set_range(0, 4095);
  const std::vector<std::uint16_t> raw = {0, 2048, 4095, 4096, 65535, 1, 100, 4094};
  const auto out = to8(o, raw, 8, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 127);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);  // above the data range
  EXPECT_EQ(out[4], 255);
  EXPECT_EQ(out[7], 254);
}

TEST(ConvertGreyTable, DataAlignedToTheTopBitIndexesTheTableDirectly) {
  WEK_SensorInfo s = sensor(12, 2);
  Object o(WEK_BW_CONVERT, &s);
  o.set_range(0, 4095);
  std::vector<std::uint16_t> raw;
  for (int v = 32768; v <= 32783; ++v) raw.push_back(static_cast<std::uint16_t>(v));
  const auto out = to8(o, raw, 16, 1);
  for (std::uint8_t v : out) EXPECT_EQ(v, 127);
  // The raw histogram holds the counts at the native 12-bit values.
  const std::vector<std::uint16_t> one(16, 1600);
  to8(o, one, 16, 1);
  const WEK_Histogram* hist = o.histogram();
  EXPECT_EQ(hist->iRaw[0][100], 16);
  for (int v = 4096; v < 65536; ++v) ASSERT_EQ(hist->iRaw[0][v], 0) << v;
}

TEST(ConvertGreyTable, ScaleMinimumAndEmptyRange) {
  Object o;
  o.set_range(100, 4095);
  auto out = to8(o, {0, 50, 100, 4095}, 4, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 255);
  // An empty range shows everything above the minimum as white, without dividing by zero.
  o.set_range(1000, 1000);
  out = to8(o, {999, 1000, 1001, 4000}, 4, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);
  // An inverted range shows black.
  o.set_range(3000, 1000);
  out = to8(o, {500, 2000, 3500, 4095}, 4, 1);
  for (std::uint8_t v : out) EXPECT_EQ(v, 0);
}

TEST(ConvertGreyTable, ToneCurveKeepsMidGreyForEveryContrast) {
  for (int contrast : {-100, -25, 0, 25, 100}) {
    Object o;
    o.set_range(0, 4094, 100, contrast);
    const auto out = to8(o, {2047, 0, 4094, 1000}, 4, 1);
    EXPECT_EQ(out[0], 127) << contrast;
    EXPECT_GE(out[2], 254) << contrast;  // the curve ends at 1 up to float rounding
    if (contrast > 0) {
      EXPECT_LT(out[3], 62) << contrast;  // an S-curve darkens the lower quarter
    } else if (contrast < 0) {
      EXPECT_GT(out[3], 62) << contrast;  // its inverse lightens it
    }
  }
}

TEST(ConvertGreyTable, GammaAndTransferCurve) {
  Object o;
  o.set_range(0, 4000, 200);  // gamma 2: exponent 0.5
  EXPECT_EQ(to8(o, {1000}, 1, 1)[0], 127);
  o.set_range(0, 4000, 100, 0, 1);  // BT.2020 transfer curve
  const auto out = to8(o, {40, 2000}, 2, 1);
  EXPECT_EQ(out[0], 11);  // 4.5 x 0.01 x 255
  EXPECT_EQ(out[1], static_cast<int>(255 * (1.0992968 * std::pow(0.5, 0.45) - 0.09929682)));
}

TEST(ConvertGreyConversion, EightBitDataIsReadAsBytes) {
  WEK_SensorInfo s = sensor(8);
  Object o(WEK_BW_CONVERT, &s);
  o.set_range(0, 255);
  const std::uint8_t bytes[8] = {0, 255, 0, 255, 255, 0, 255, 0};
  std::uint8_t out[8] = {};
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 8, 1, reinterpret_cast<const std::uint16_t*>(bytes), out), 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], bytes[i]) << i;
}

// The byte layout of every output kind, with flip and mirror. The image is 3 x 2 pixels with
// six different grey values; the reference is each pixel's value from an unflipped 8-bit
// conversion.
TEST(ConvertGreyConversion, OutputLayouts) {
  const int w = 3, h = 2;
  const std::vector<std::uint16_t> raw = {0, 800, 1600, 2400, 3200, 4095};
  Object o;
  o.set_range(0, 4095);
  const auto ref8 = to8(o, raw, w, h);
  auto value = [&](int x, int y) { return ref8[y * 4 + x]; };
  // Pseudo-colour table with three different bytes per entry.
  std::vector<std::uint8_t> table(768);
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[3 * i + 2] = static_cast<std::uint8_t>(i ^ 0x55);
  }

  enum Call { grey8, grey24, grey32, pseudo24, pseudo32 };
  struct Case {
    Call call;
    int flags;
    int pixel_bytes;
    int stride;
  };
  const Case cases[] = {
      {grey8, 0, 1, 4},      {grey8, 1, 1, 4},      {grey8, 2, 1, 4},      {grey8, 3, 1, 4},
      {grey24, 0, 3, 12},    {grey24, 1, 3, 12},    {grey24, 2, 3, 12},    {grey24, 3, 3, 12},
      {grey32, 0x100, 4, 12}, {grey32, 0x101, 4, 12}, {grey32, 0x102, 4, 12}, {grey32, 0x103, 4, 12},
      {pseudo24, 0, 3, 12},  {pseudo24, 3, 3, 12},  {pseudo32, 0x100, 4, 12}, {pseudo32, 0x102, 4, 12},
  };
  for (const auto& c : cases) {
    Object obj;
    obj.set_range(0, 4095);
    ASSERT_EQ(api().WEK_SetPseudoLut(obj.get(), table.data(), 3), 0u);
    const std::size_t size = static_cast<std::size_t>(c.stride) * h;
    std::vector<std::uint8_t> out(size + 16, 0xEE);  // guard bytes after the image
    std::uint32_t rc = 0;
    switch (c.call) {
      case grey8: rc = api().WEK_Convert16TO8(obj.get(), c.flags, 0, w, h, raw.data(), out.data()); break;
      case grey24:
      case grey32: rc = api().WEK_Convert16TO24(obj.get(), c.flags, 0, w, h, raw.data(), out.data()); break;
      case pseudo24:
      case pseudo32: rc = api().WEK_Convert16TOPSEUDO(obj.get(), c.flags, 0, w, h, raw.data(), out.data()); break;
    }
    ASSERT_EQ(rc, 0u);
    const bool flip = c.flags & 1, mirror = c.flags & 2;
    const std::string what = "call " + std::to_string(c.call) + " flags " + std::to_string(c.flags);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = out.data() + (flip ? h - 1 - y : y) * c.stride;
      for (int x = 0; x < w; ++x) {
        const std::uint8_t g = value(x, y);
        const std::uint8_t* px = row + (mirror ? w - 1 - x : x) * c.pixel_bytes;
        std::array<std::uint8_t, 4> expected{g, g, g, 0};
        if (c.call == pseudo24 || c.call == pseudo32)
          expected = {table[3 * g + 2], table[3 * g + 1], table[3 * g], 0};
        for (int k = 0; k < c.pixel_bytes; ++k)
          EXPECT_EQ(px[k], expected[k]) << what << " pixel " << x << "," << y << " byte " << k;
      }
      for (int p = w * c.pixel_bytes; p < c.stride; ++p) EXPECT_EQ(row[p], 0) << what << " padding";
    }
    for (std::size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << what << " wrote past the image";
  }
}

TEST(ConvertPseudoColour, ColourSensorAndDefaultTableGiveGrey) {
  const std::vector<std::uint16_t> raw = {0, 1000, 2000, 4095};
  std::vector<std::uint8_t> grey(16), pseudo(16);
  {
    Object o;  // default table: the grey ramp
    ASSERT_EQ(api().WEK_Convert16TO24(o.get(), 0, 0, 4, 1, raw.data(), grey.data()), 0u);
    ASSERT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), 0, 0, 4, 1, raw.data(), pseudo.data()), 0u);
    EXPECT_EQ(grey, pseudo);
  }
  std::vector<std::uint8_t> red(768, 0);
  for (int i = 0; i < 256; ++i) red[3 * i] = static_cast<std::uint8_t>(i);
  WEK_SensorInfo s = sensor(12, 1);  // colour sensor
  Object o(WEK_PSEUDO_CONVERT, &s);
  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), red.data(), 3), 0u);
  ASSERT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), 0, 0, 4, 1, raw.data(), pseudo.data()), 0u);
  EXPECT_EQ(grey, pseudo);
  // A monochrome object uses the table; a null table resets the grey ramp.
  Object m(WEK_PSEUDO_CONVERT);
  ASSERT_EQ(api().WEK_SetPseudoLut(m.get(), red.data(), 3), 0u);
  ASSERT_EQ(api().WEK_Convert16TOPSEUDO(m.get(), 0, 0, 4, 1, raw.data(), pseudo.data()), 0u);
  EXPECT_EQ(pseudo[3 * 3 + 2], 255);  // red last in memory
  EXPECT_EQ(pseudo[3 * 3 + 0], 0);
  ASSERT_EQ(api().WEK_SetPseudoLut(m.get(), nullptr, 3), 0u);
  ASSERT_EQ(api().WEK_Convert16TOPSEUDO(m.get(), 0, 0, 4, 1, raw.data(), pseudo.data()), 0u);
  EXPECT_EQ(grey, pseudo);
}

TEST(ConvertPseudoColour, FourByteEntries) {
  std::vector<std::uint8_t> table(1024);
  for (int i = 0; i < 256; ++i) {
    table[4 * i] = 10;
    table[4 * i + 1] = 20;
    table[4 * i + 2] = static_cast<std::uint8_t>(i);
    table[4 * i + 3] = 99;
  }
  Object o(WEK_PSEUDO_CONVERT);
  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), table.data(), 4), 0u);
  const std::vector<std::uint16_t> raw = {4095};
  std::uint8_t out[4] = {1, 1, 1, 1};
  ASSERT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), 0x100, 0, 1, 1, raw.data(), out), 0u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(out[3], 0);  // the fourth byte of a pseudo-colour pixel is always 0
}

TEST(ConvertHistograms, SumToThePixelCount) {
  const int w = 97, h = 61;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(0, 4095);
  std::vector<std::uint16_t> raw(w * h);
  for (auto& v : raw) v = static_cast<std::uint16_t>(d(rng));
  for (int call = 0; call < 3; ++call) {
    Object o(WEK_BW_CONVERT);
    std::vector<std::uint8_t> out(output_size(w, h, 4));
    std::uint32_t rc = 0;
    if (call == 0) rc = api().WEK_Convert16TO8(o.get(), 0, 0, w, h, raw.data(), out.data());
    if (call == 1) rc = api().WEK_Convert16TO24(o.get(), 0x100, 0, w, h, raw.data(), out.data());
    if (call == 2) rc = api().WEK_Convert16TOPSEUDO(o.get(), 2, 0, w, h, raw.data(), out.data());
    ASSERT_EQ(rc, 0u) << call;
    const WEK_Histogram* hist = o.histogram();
    const auto sum = [](const std::int32_t* p, int n) { return std::accumulate(p, p + n, std::int64_t{0}); };
    EXPECT_EQ(sum(hist->iRaw[0], 65536), w * h);
    EXPECT_EQ(sum(hist->iOutput[0], 256), w * h);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(sum(hist->iRaw[k], 65536), 0);
    for (int k = 1; k < 3; ++k) EXPECT_EQ(sum(hist->iOutput[k], 256), 0);
    for (int v : {0, 17, 2048, 4095}) {
      const auto expected = std::count(raw.begin(), raw.end(), v);
      EXPECT_EQ(hist->iRaw[0][v], expected) << v;
    }
  }
}

// A 24-bit pseudo-colour result wrapped in a BMP header (bottom-up rows, so the conversion
// is flipped) and decoded by ImageMagick: blue, green, red order and the row padding must
// be what a BMP reader expects.
TEST(ConvertGreyConversion, TwentyFourBitOutputDecodesAsBmp) {
  const int w = 5, h = 3;  // 15 bytes per row: one padding byte
  std::vector<std::uint16_t> raw(w * h);
  for (int i = 0; i < w * h; ++i) raw[i] = static_cast<std::uint16_t>(i * 290);
  std::vector<std::uint8_t> table(768);
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);        // red
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);  // green
    table[3 * i + 2] = 40;                                // blue
  }
  Object o(WEK_PSEUDO_CONVERT);
  o.set_range(0, 4095);
  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), table.data(), 3), 0u);
  const std::size_t stride = 16;
  std::vector<std::uint8_t> pixels(stride * h);
  ASSERT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), WEK_CONVERT_FLIP, 0, w, h, raw.data(), pixels.data()), 0u);
  const auto ref = to8(o, raw, w, h);  // the grey value of every pixel, top-down

  std::vector<std::uint8_t> bmp(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bmp[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(54 + pixels.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, static_cast<std::uint32_t>(pixels.size()));
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  wek::testsupport::TempDir dir;
  const auto file = dir.path() / "pseudo.bmp";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());

  const std::vector<ReadPixel> read = read_back_pixels(file);
  for (const auto [x, y, r, g, b] : read) {
    const std::uint8_t v = ref[static_cast<std::size_t>(y) * 8 + x];  // 8-bit rows are 8 bytes for w = 5
    EXPECT_EQ(r, v) << x << "," << y;
    EXPECT_EQ(g, 255 - v) << x << "," << y;
    EXPECT_EQ(b, 40) << x << "," << y;
  }
  EXPECT_EQ(read.size(), static_cast<std::size_t>(w) * h);
}

}  // namespace
}  // namespace wek::develop::test
