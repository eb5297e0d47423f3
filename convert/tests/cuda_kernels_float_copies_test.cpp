// The denoiser's copies between images and float images of four floats per pixel: the scale
// of each unit, row pitches, the limits on the way back and the kept fourth byte.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_launch.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 5, kH = 3;

TEST(CudaFloatCopies, OneBytePerPixel) {
  const int pitch = 8;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(pitch) * kH, 0xEE);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) image[static_cast<std::size_t>(y) * pitch + x] = static_cast<std::uint8_t>(50 * x + y);
  std::vector<float> floats(4 * kW * kH, -1.0f);
  ASSERT_TRUE(run_on_host("copy_1_byte_to_floatbuf", tiles(kW, kH, 16, 16), dev(floats), dev(image), kW, kH, pitch));
  EXPECT_EQ(floats[4 * (1 * kW + 2) + 0], static_cast<float>(101) / 255.0f);
  EXPECT_EQ(floats[4 * (1 * kW + 2) + 2], floats[4 * (1 * kW + 2) + 0]);
  EXPECT_EQ(floats[4 * (1 * kW + 2) + 3], 0.0f);

  // Back: the first float times 255, limited and truncated; the rows' padding untouched.
  floats[0] = 2.0f;     // above white
  floats[4] = -0.5f;    // below black
  std::vector<std::uint8_t> back(image.size(), 0xEE);
  ASSERT_TRUE(run_on_host("copy_1_byte_from_floatbuf", tiles(kW, kH, 16, 16), dev(back), dev(floats), kW, kH, pitch));
  EXPECT_EQ(back[0], 255);
  EXPECT_EQ(back[1], 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 2; x < pitch; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * pitch + x;
      EXPECT_EQ(back[i], image[i]) << x << "," << y;  // round trip, padding included
    }
}

TEST(CudaFloatCopies, ThreeOrFourBytePixelsKeepTheFourthByte) {
  for (int bytes : {3, 4}) {
    const int pitch = kW * bytes + 4;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(pitch) * kH);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<float> floats(4 * kW * kH);
    ASSERT_TRUE(run_on_host("copy_3_byte_to_floatbuf", tiles(kW, kH, 16, 16), dev(floats), dev(image), kW, kH, bytes,
                            pitch));
    const std::size_t px = static_cast<std::size_t>(pitch) + 2 * bytes;  // pixel (2, 1)
    EXPECT_EQ(floats[4 * (kW + 2) + 1], static_cast<float>(image[px + 1]) / 128.0f);
    EXPECT_EQ(floats[4 * (kW + 2) + 3], 0.0f);
    std::vector<std::uint8_t> back(image.size(), 0x5A);
    ASSERT_TRUE(run_on_host("copy_3_byte_from_floatbuf", tiles(kW, kH, 16, 16), dev(back), dev(floats), kW, kH, bytes,
                            pitch));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < bytes; ++c) {
          const std::size_t i = static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes + c;
          EXPECT_EQ(back[i], c < 3 ? image[i] : 0x5A) << bytes << " bytes, " << x << "," << y << " byte " << c;
        }
  }
}

TEST(CudaFloatCopies, SixteenBitSamples) {
  // One sample per pixel: into the first three floats, back from the first.
  const int pitch = 2 * kW + 6;
  std::vector<std::uint16_t> grey(static_cast<std::size_t>(pitch / 2) * kH);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint16_t>(i * 4099);
  std::vector<float> floats(4 * kW * kH);
  ASSERT_TRUE(run_on_host("copy_1_word_to_floatbuf", tiles(kW, kH, 16, 16), dev(floats), dev(grey), kW, kH, 1, pitch));
  EXPECT_EQ(floats[4 * (kW + 1) + 2], static_cast<float>(grey[pitch / 2 + 1]) / 65535.0f);
  floats[4 * 3] = 1.5f;
  std::vector<std::uint16_t> back(grey.size(), 0x1234);
  ASSERT_TRUE(run_on_host("copy_1_word_from_floatbuf", tiles(kW, kH, 16, 16), dev(back), dev(floats), kW, kH, 1, pitch));
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const bool pixel = static_cast<int>(i % (pitch / 2)) < kW;
    EXPECT_EQ(back[i], i == 3 ? 65535 : pixel ? grey[i] : 0x1234) << i;
  }

  // Three samples per pixel: each in the float of the same place and back.
  std::vector<std::uint16_t> colour(3 * kW * kH);
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint16_t>(65535 - i * 1000);
  ASSERT_TRUE(run_on_host("copy_1_word_to_floatbuf", tiles(kW, kH, 16, 16), dev(floats), dev(colour), kW, kH, 3,
                          6 * kW));
  EXPECT_EQ(floats[4 * 2 + 1], static_cast<float>(colour[3 * 2 + 1]) / 65535.0f);
  EXPECT_EQ(floats[4 * 2 + 3], 0.0f);
  std::vector<std::uint16_t> colour_back(colour.size());
  ASSERT_TRUE(run_on_host("copy_1_word_from_floatbuf", tiles(kW, kH, 16, 16), dev(colour_back), dev(floats), kW, kH, 3,
                          6 * kW));
  EXPECT_EQ(colour_back, colour);
}

}  // namespace
}  // namespace wek::develop::test
