// Saving and loading through the image library's CWEKImgio, which finds the TIFF and Q16
// plug-ins in its own folder: every image form a plug-in writes comes back as the reader
// defines it (16-bit and 8-bit grey exactly, colour as its grey value).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tif_test_util.h"
#include "wek/imgio/byte_order.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace tif_test;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

// Fixture for saving and loading through a CWEKImgio object: each test starts the plug-ins, gets a
// fresh object and a temporary folder, and stops the plug-ins again when it ends.
class HostRoundTrip : public ::testing::Test {
 protected:
  // WEK_Imgio_PlugInit runs before the object is created. The ASSERT_NE ends the test here, so no
  // test body ever calls through a null object.
  void SetUp() override {
    WEK_Imgio_PlugInit(nullptr);
    object = WEK_Imgio_CreateObject(0, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
  }
  // Runs SetUp in reverse: the object is deleted before the plug-ins are stopped.
  void TearDown() override {
    WEK_Imgio_DeleteObject(object);
    WEK_Imgio_PlugUnInit();
  }

  // Returns the library's answer unchanged; every test treats 0 as success. flags is passed by
  // address, so the callee may change this local copy.
  int Save(Bild& record, void* image, int format, const std::string& type, const std::filesystem::path& file,
           std::uint32_t flags = 0) {
    // The type length counts the terminating null as well, for example 4 for "tif".
    return object->SaveFile(&record, image, format, type.c_str(), static_cast<int>(type.size()) + 1,
                            file.c_str(), &flags, nullptr, 0);
  }
  // Loads into a caller's record of the same size, asking for the given alignment.
  int Load(Bild& record, std::vector<std::uint16_t>& buffer, int width, int height, bool upper,
           const std::string& type, const std::filesystem::path& file) {
    // The record is cleared first, so nothing from an earlier load (bits, alignment, serial
    // number) carries into this one. Only the size, the alignment request and the pixel pointer
    // are set.
    record = Bild{};
    record.width = width;
    record.height = height;
    record.upperAligned = upper ? 1 : 0;
    // The buffer holds exactly width*height values and is filled with 0xABCD, so a pixel the load
    // never writes shows up as a mismatch.
    buffer.assign(static_cast<std::size_t>(width) * height, 0xABCD);
    record.pixels = buffer.data();
    int check = 0;
    // Format 2 is the code the tests also pass to Save for 16-bit buffers. check is filled by the
    // call but never looked at.
    return object->LoadFile(&record, buffer.data(), 2, type.c_str(), static_cast<int>(type.size()) + 1,
                            file.c_str(), 0, nullptr, &check);
  }

  IsolatedEnvironment env;
  TempDir dir;
  CWEKImgio* object = nullptr;
};

// Each of the two plug-ins is tried with both alignments, and each load asks for the alignment the
// file was saved with, so no shift is expected.
TEST_F(HostRoundTrip, SixteenBitGreyTiffAndQ16AreExact) {
  const int w = 23;
  const int h = 9;
  for (const std::string type : {"tif", "q16"}) {
    for (const bool upper : {false, true}) {
      std::vector<std::uint16_t> pixels = pattern16(w, h, 4095);
      if (upper) {
        // Moves the 12-bit values into the top bits: 4095 << 4 = 65520 still fits in 16 bits.
        for (auto& v : pixels) v = static_cast<std::uint16_t>(v << 4);
      }
      const std::vector<std::uint16_t> saved = pixels;
      Bild record = record_for(w, h, 12, upper);
      record.pixels = pixels.data();
      const auto file = dir.path() / ("grey16." + type);
      ASSERT_EQ(Save(record, pixels.data(), 2, type, file), 0) << type;
      // Saving must leave the caller's pixels as they were.
      EXPECT_EQ(pixels, saved) << type;

      Bild loaded;
      std::vector<std::uint16_t> buffer;
      ASSERT_EQ(Load(loaded, buffer, w, h, upper, type, file), 0) << type;
      EXPECT_EQ(buffer, saved) << type << " upper " << upper;
      // 12 comes from the saved record, not from the range of the pixel values.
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
    // The 16-bit pixel pointer is aimed at byte data; a record of 8 bits is saved from w*h bytes.
    record.pixels = reinterpret_cast<std::uint16_t*>(bytes.data());
    const auto file = dir.path() / "bytes.img";
    ASSERT_EQ(Save(record, bytes.data(), 2, type, file), 0) << type;
    Bild loaded;
    std::vector<std::uint16_t> buffer;
    ASSERT_EQ(Load(loaded, buffer, w, h, false, type, file), 0) << type;
    EXPECT_EQ(loaded.bytesPerPixel, 1);
    // Only the first 21 bytes of the 42-byte buffer are compared: the loader packs one byte per
    // pixel instead of widening to 16 bits.
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data(), bytes.size()), 0) << type;
  }
}

TEST_F(HostRoundTrip, EightBitAndColourTiff) {
  const int w = 5;
  const int h = 3;
  // Rows of 5 bytes are padded to 8, the next multiple of 4.
  const int stride8 = 8;
  // Rows of 15 bytes (5 pixels of 3 bytes) are padded to 16.
  const int stride24 = 16;
  // The caller's layout: bottom-up rows padded to 4 bytes, colour as blue-green-red.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(stride8) * h, 0xEE);
  std::vector<std::uint8_t> colour(static_cast<std::size_t>(stride24) * h, 0xEE);
  std::vector<std::uint16_t> expected_grey;
  std::vector<std::uint16_t> expected_colour;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are flipped: image row y = 0 is stored as the last row of the caller's buffer.
      const int row = h - 1 - y;
      // The largest value is 4*50 + 2*7 = 214, so every value fits in a byte.
      const auto v = static_cast<std::uint8_t>(x * 50 + y * 7);
      grey[row * stride8 + x] = v;
      expected_grey.push_back(v);
      const std::uint8_t r = static_cast<std::uint8_t>(255 - x * 40), g = static_cast<std::uint8_t>(y * 90),
                         b = static_cast<std::uint8_t>(x * 30 + y);
      std::uint8_t* p = &colour[row * stride24 + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = r;
      // The grey value the reader gives a colour pixel, with integer division. For x = 0, y = 0: r
      // = 255, g = 0, b = 0, so 7650 / 100 = 76.
      expected_colour.push_back(static_cast<std::uint16_t>((30 * r + 59 * g + 11 * b) / 100));
    }
  }
  // One record serves both saves; the format code (1 for the grey buffer, 0x100 for the colour
  // one) selects how the buffer is read.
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
  // Three 16-bit values per pixel of a 2 x 2 image, all 1000.
  std::vector<std::uint16_t> rgb(2 * 2 * 3, 1000);
  Bild record = record_for(2, 2, 16, false);
  const auto file = dir.path() / "colour48.tif";
  ASSERT_EQ(Save(record, rgb.data(), 0x400, "tif", file), 0);
  Bild loaded;
  std::vector<std::uint16_t> buffer;
  // The writer accepts this form, but the reader refuses it with kErrContent.
  EXPECT_EQ(static_cast<std::uint32_t>(Load(loaded, buffer, 2, 2, false, "tif", file)), kErrContent);
}

// A small BigTIFF ("wekraw") file of one image whose directory states the given size.
std::vector<std::uint8_t> small_bigtiff(std::uint16_t width, std::uint16_t height, std::size_t data_bytes) {
  // 'II' marks little-endian order, 0x2B is the BigTIFF version 43, then 8 is the size of an
  // offset and 0 is the reserved field.
  std::vector<std::uint8_t> f = {'I', 'I', 0x2B, 0, 8, 0, 0, 0};
  // Writes v little-endian in the given number of bytes.
  auto put = [&f](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The first directory starts right after the 16-byte header.
  put(16, 8);  // first directory
  const std::uint64_t entries = 7;
  // Header 16 + entry count 8 + 7 entries of 20 bytes + next-directory offset 8 = 172, where the
  // pixel data begin.
  const std::uint64_t data_at = 16 + 8 + entries * 20 + 8;
  put(entries, 8);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t value) {
    put(tag, 2);
    put(type, 2);
    // Each entry holds one value, stored inline in its 8-byte value field.
    put(1, 8);
    put(value, 8);
  };
  // ImageWidth, ImageLength, BitsPerSample 16, Compression none, StripOffsets as a LONG8,
  // SamplesPerPixel 1, StripByteCounts as a LONG8.
  entry(256, 3, width);
  entry(257, 3, height);
  entry(258, 3, 16);
  entry(259, 3, 1);
  entry(273, 16, data_at);
  entry(277, 3, 1);
  entry(279, 16, data_bytes);
  put(0, 8);  // no further directory
  // The data are filled with 0x5A, so every 16-bit pixel reads as 0x5A5A.
  f.resize(f.size() + data_bytes, 0x5A);
  return f;
}

// A file of 10 KB that states 65535 x 65535 pixels is refused by every call before anything
// of that size is allocated, and every call says so: none reports a size for it.
TEST_F(HostRoundTrip, FilesFarSmallerThanTheirStatedSizeAreRefusedByEveryCall) {
  TiffBuilder tiff(false);
  // 10000 data bytes, against 65535 * 65535 * 2, about 8.6 GB, that the directory claims.
  const std::uint32_t at = tiff.Data(std::vector<std::uint8_t>(10000, 0x5A));
  tiff.Add(256, 4, {65535});
  tiff.Add(257, 4, {65535});
  tiff.Add(258, 3, {16});
  tiff.Add(273, 4, {at});
  tiff.Add(277, 3, {1});
  tiff.Add(279, 4, {10000});
  const auto tif_file = dir.path() / "huge.tif";
  write_file(tif_file, tiff.Build());
  const auto wekraw_file = dir.path() / "huge.wekraw";
  write_file(wekraw_file, small_bigtiff(65535, 65535, 10000));

  struct Case {
    std::filesystem::path file;
    std::string type;
  };
  // Both files go through the multi-image calls: open, read, close.
  for (const Case& c : {Case{tif_file, "tif"}, Case{wekraw_file, "wekraw"}}) {
    SCOPED_TRACE(c.type);
    Bild record = record_for(16, 16, 16, false);
    std::vector<std::uint16_t> buffer(16 * 16);
    record.pixels = buffer.data();
    // The -1 stays in place unless OpenMulti writes an image count; the check below requires that
    // it stays.
    int images = -1;
    EXPECT_NE(object->OpenMulti(c.file.c_str(), &record, 2, c.type.c_str(), wek::imgio::kOpenRead, nullptr, 0, &images,
                                nullptr, nullptr),
              0);
    EXPECT_EQ(images, -1);
    // The read after the failed open must fail as well, with this code, and must not touch the 16
    // x 16 buffer.
    EXPECT_EQ(object->ReadMulti(&record, buffer.data(), 0, nullptr, 0, &images, nullptr, nullptr),
              static_cast<int>(0xA0123004u));
    // CloseMulti is called even after a failed open.
    object->CloseMulti();
  }

  // The same file stating the size its data hold is read.
  write_file(wekraw_file, small_bigtiff(100, 50, 10000));
  Bild record = record_for(100, 50, 16, false);
  std::vector<std::uint16_t> pixels(100 * 50);
  int images = 0;
  ASSERT_EQ(object->OpenMulti(wekraw_file.c_str(), &record, 2, "wekraw", wek::imgio::kOpenRead, nullptr, 0,
                              &images, nullptr, nullptr),
            0);
  EXPECT_EQ(images, 1);
  EXPECT_EQ(object->ReadMulti(&record, pixels.data(), 0, nullptr, 0, &images, nullptr, nullptr), 0);
  EXPECT_EQ(pixels, std::vector<std::uint16_t>(100 * 50, 0x5A5A));
  object->CloseMulti();

  Bild info{};
  int out = -1;
  // GetFileInfo refuses the file and leaves info's zero width as it was.
  EXPECT_EQ(static_cast<std::uint32_t>(object->GetFileInfo(&info, tif_file.c_str(), nullptr, &out)), kErrFile);
  EXPECT_EQ(info.width, 0);
  Bild loaded;
  std::vector<std::uint16_t> buffer;
  EXPECT_EQ(static_cast<std::uint32_t>(Load(loaded, buffer, 16, 16, false, "tif", tif_file)), kErrFile);

  // A Q16 header stating 65535 x 65535 before 10 KB of pixels.
  std::vector<std::uint8_t> q16(1024 + 10000, 0);
  std::memcpy(q16.data(), "WEK-", 4);
  const std::uint32_t fields[] = {1024 + 10000, 1024, 65535, 65535};
  // The four fields go little-endian at offsets 4, 8, 12 and 16, right after "WEK-". The last two
  // are the stated 65535 x 65535.
  for (std::size_t i = 0; i < 4; ++i) wek::imgio::store_le32(&q16[4 + 4 * i], fields[i]);
  const auto q16_file = dir.path() / "huge.q16";
  write_file(q16_file, q16);
  // The Q16 plug-in refuses with a code of its own, both for the file information and for the
  // load.
  EXPECT_EQ(static_cast<std::uint32_t>(object->GetFileInfo(&info, q16_file.c_str(), nullptr, &out)), 0xA0123004u);
  EXPECT_EQ(static_cast<std::uint32_t>(Load(loaded, buffer, 16, 16, false, "q16", q16_file)), 0xA0123004u);
}

// The same file written well: the real size is told and read.
TEST_F(HostRoundTrip, TallTiffIsToldAndReadWhole) {
  const int w = 2;
  // 16000 rows, above the 12000 that the large-image test in the reader tests also steps over.
  const int h = 16000;
  std::vector<std::uint16_t> pixels = pattern16(w, h, 65535);
  const std::vector<std::uint16_t> saved = pixels;
  Bild record = record_for(w, h, 16, true);
  record.pixels = pixels.data();
  const auto file = dir.path() / "tall.tif";
  ASSERT_EQ(Save(record, pixels.data(), 2, "tif", file), 0);
  Bild info{};
  int out = -1;
  ASSERT_EQ(object->GetFileInfo(&info, file.c_str(), nullptr, &out), 0);
  EXPECT_EQ(info.width, w);
  EXPECT_EQ(info.height, h);
  Bild loaded;
  std::vector<std::uint16_t> buffer;
  ASSERT_EQ(Load(loaded, buffer, w, h, true, "tif", file), 0);
  // EXPECT_TRUE on the comparison keeps a failure from printing all 32000 values.
  EXPECT_TRUE(buffer == saved);
}

}  // namespace
