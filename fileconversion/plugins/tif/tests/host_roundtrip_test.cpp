// Saving and loading through the image library's CWEKImgio, which finds the TIFF and Q16
// plug-ins in its own folder: every image form a plug-in writes comes back as the reader
// defines it (16-bit and 8-bit grey exactly, colour as its grey value).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tif_test_util.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace tif_test;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

class HostRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    WEK_Imgio_PlugInit(nullptr);
    object = WEK_Imgio_CreateObject(0, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    WEK_Imgio_DeleteObject(object);
    WEK_Imgio_PlugUnInit();
  }

  int Save(Bild& record, void* image, int format, const std::string& type, const std::filesystem::path& file,
           std::uint32_t flags = 0) {
    return object->SaveFile(&record, image, format, type.c_str(), static_cast<int>(type.size()) + 1,
                            file.c_str(), &flags, nullptr, 0);
  }
  // Loads into a caller's record of the same size, asking for the given alignment.
  int Load(Bild& record, std::vector<std::uint16_t>& buffer, int width, int height, bool upper,
           const std::string& type, const std::filesystem::path& file) {
    record = Bild{};
    record.width = width;
    record.height = height;
    record.upperAligned = upper ? 1 : 0;
    buffer.assign(static_cast<std::size_t>(width) * height, 0xABCD);
    record.pixels = buffer.data();
    int check = 0;
    return object->LoadFile(&record, buffer.data(), 2, type.c_str(), static_cast<int>(type.size()) + 1,
                            file.c_str(), 0, nullptr, &check);
  }

  IsolatedEnvironment env;
  TempDir dir;
  CWEKImgio* object = nullptr;
};

TEST_F(HostRoundTrip, SixteenBitGreyTiffAndQ16AreExact) {
  const int w = 23;
  const int h = 9;
  for (const std::string type : {"tif", "q16"}) {
    for (const bool upper : {false, true}) {
      std::vector<std::uint16_t> pixels = pattern16(w, h, 4095);
      if (upper) {
        for (auto& v : pixels) v = static_cast<std::uint16_t>(v << 4);
      }
      const std::vector<std::uint16_t> saved = pixels;
      Bild record = record_for(w, h, 12, upper);
      record.pixels = pixels.data();
      const auto file = dir.path() / ("grey16." + type);
      ASSERT_EQ(Save(record, pixels.data(), 2, type, file), 0) << type;
      EXPECT_EQ(pixels, saved) << type;

      Bild loaded;
      std::vector<std::uint16_t> buffer;
      ASSERT_EQ(Load(loaded, buffer, w, h, upper, type, file), 0) << type;
      EXPECT_EQ(buffer, saved) << type << " upper " << upper;
      EXPECT_EQ(loaded.bitsPerPixel, 12) << type;
      EXPECT_EQ(loaded.serialNumber, 4711u) << type;
      EXPECT_EQ(loaded.width, w);
      EXPECT_EQ(loaded.height, h);
    }
  }
}

TEST_F(HostRoundTrip, OneBytePerPixelRecordsKeepTheirBytes) {
  const int w = 7;
  const int h = 3;
  for (const std::string type : {"tif@?", "q16@?"}) {
    std::vector<std::uint8_t> bytes = pattern8(static_cast<std::size_t>(w) * h);
    Bild record = record_for(w, h, 8, false);
    record.pixels = reinterpret_cast<std::uint16_t*>(bytes.data());
    const auto file = dir.path() / "bytes.img";
    ASSERT_EQ(Save(record, bytes.data(), 2, type, file), 0) << type;
    Bild loaded;
    std::vector<std::uint16_t> buffer;
    ASSERT_EQ(Load(loaded, buffer, w, h, false, type, file), 0) << type;
    EXPECT_EQ(loaded.bytesPerPixel, 1);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data(), bytes.size()), 0) << type;
  }
}

TEST_F(HostRoundTrip, EightBitAndColourTiff) {
  const int w = 5;
  const int h = 3;
  const int stride8 = 8;
  const int stride24 = 16;
  // The caller's layout: bottom-up rows padded to 4 bytes, colour as blue-green-red.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(stride8) * h, 0xEE);
  std::vector<std::uint8_t> colour(static_cast<std::size_t>(stride24) * h, 0xEE);
  std::vector<std::uint16_t> expected_grey;
  std::vector<std::uint16_t> expected_colour;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int row = h - 1 - y;
      const auto v = static_cast<std::uint8_t>(x * 50 + y * 7);
      grey[row * stride8 + x] = v;
      expected_grey.push_back(v);
      const std::uint8_t r = static_cast<std::uint8_t>(255 - x * 40), g = static_cast<std::uint8_t>(y * 90),
                         b = static_cast<std::uint8_t>(x * 30 + y);
      std::uint8_t* p = &colour[row * stride24 + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = r;
      expected_colour.push_back(static_cast<std::uint16_t>((30 * r + 59 * g + 11 * b) / 100));
    }
  }
  Bild record = record_for(w, h, 8, false);
  const auto grey_file = dir.path() / "grey8.tif";
  ASSERT_EQ(Save(record, grey.data(), 1, "tif", grey_file), 0);
  const auto colour_file = dir.path() / "colour.tif";
  ASSERT_EQ(Save(record, colour.data(), 0x100, "tif", colour_file), 0);

  Bild loaded;
  std::vector<std::uint16_t> buffer;
  ASSERT_EQ(Load(loaded, buffer, w, h, false, "tif", grey_file), 0);
  EXPECT_EQ(buffer, expected_grey);
  ASSERT_EQ(Load(loaded, buffer, w, h, false, "tif", colour_file), 0);
  EXPECT_EQ(buffer, expected_colour);
}

TEST_F(HostRoundTrip, FortyEightBitTiffIsWrittenButNotRead) {
  std::vector<std::uint16_t> rgb(2 * 2 * 3, 1000);
  Bild record = record_for(2, 2, 16, false);
  const auto file = dir.path() / "colour48.tif";
  ASSERT_EQ(Save(record, rgb.data(), 0x400, "tif", file), 0);
  Bild loaded;
  std::vector<std::uint16_t> buffer;
  EXPECT_EQ(static_cast<std::uint32_t>(Load(loaded, buffer, 2, 2, false, "tif", file)), kErrContent);
}

}  // namespace
