// Record filling, time stamps and metadata, over simulated cameras and hand-made pixels.
#include <cstring>
#include <vector>

#include "bild_fill.h"
#include "capture_fixture.h"
#include "sdk.h"

namespace capture_test {
namespace {

using namespace wek::capture;

class RecordFillTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ASSERT_TRUE(bind_sdk());
  }
};

TEST_F(RecordFillTest, RegionOriginMovesTheColourCell) {
  WEK_SimCamera c = describe("usb3_colour12");
  // A step of one lets the region start on any column and row, so both odd and even origins can be
  // set.
  c.description.roiStepHorz = 1;
  c.description.roiStepVert = 1;
  c.description.colourPattern = 0x1234;
  HANDLE cam = add(c);
  struct Case {
    std::uint16_t x0, y0, pattern;
  };
  // Only the parity of the origin matters: an odd-to-even step in x swaps the nibbles within each
  // byte (0x1234 to 0x2143), one in y swaps the bytes (0x3412), both give 0x4321, and 3,3 is odd
  // again and gives 0x1234.
  for (const Case& k : {Case{1, 1, 0x1234}, Case{2, 1, 0x2143}, Case{1, 2, 0x3412},
                        Case{2, 2, 0x4321}, Case{3, 3, 0x1234}}) {
    // Corners are inclusive: x0 to x0+63 is 64 columns and y0 to y0+15 is 16 rows, which the width
    // and height checks expect.
    ASSERT_EQ(WEK_SetROI(cam, k.x0, k.y0, k.x0 + 63, k.y0 + 15), 0u);
    Bild b;
    fillBildStructure(cam, &b);
    EXPECT_EQ(b.colourPattern, k.pattern) << k.x0 << "," << k.y0;
    EXPECT_EQ(b.width, 64);
    EXPECT_EQ(b.height, 16);
    EXPECT_EQ(b.colourSensor, 1);
    EXPECT_EQ(b.bitsPerPixel, 12);
    EXPECT_EQ(b.bytesPerPixel, 2);
    EXPECT_EQ(b.version, 405);
    EXPECT_STREQ(b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  }
}

TEST_F(RecordFillTest, EightBitCameraRecordIsOneBytePerPixel) {
  HANDLE cam = add("usb_mono8");
  Bild b;
  fillBildStructure(cam, &b);
  EXPECT_EQ(b.bitsPerPixel, 8);
  EXPECT_EQ(b.bytesPerPixel, 1);
  EXPECT_EQ(pixelBytes(&b), 1u);
}

// Both queries are made to fail, and fillBildStructure must then keep what the record already
// held: 100 for the dark offset, two bytes per pixel and a width of 64.
TEST_F(RecordFillTest, FailedQueriesKeepTheirPresets) {
  HANDLE cam = add("gige_mono12");
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetSensorDarkOffset", WEK_ERROR_INVALIDHANDLE, 1), 0u);
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetCameraDescription", WEK_ERROR_INVALIDHANDLE, 1), 0u);
  Bild b;
  fillBildStructure(cam, &b);
  EXPECT_EQ(b.darkOffset, 100);
  EXPECT_EQ(b.bytesPerPixel, 2);
  EXPECT_EQ(b.width, 64);
}

// The stamp example: pixels 4..13 hold 20 24 01 05 10 15 00 12 34 56, pixels 0..3 00 12 34 56.
struct StampCase {
  int bits;
  bool upper;
};

class StampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTest, DecodesTheExample) {
  const auto [bits, upper] = GetParam();
  // Read as BCD, the stamp gives 2024-01-05 10:15:00 with fraction digits 123456, and pixels 0..3
  // give a counter of 123456, one stamp byte per pixel.
  const std::uint8_t pairs[14] = {0x00, 0x12, 0x34, 0x56, 0x20, 0x24, 0x01,
                                  0x05, 0x10, 0x15, 0x00, 0x12, 0x34, 0x56};
  const int w = 16, h = 4;
  std::vector<std::uint16_t> words(w * h, 0);
  std::vector<std::uint8_t> bytes(w * h, 0);
  // Upper-aligned values below 16 bits move up by 16 - bits, so at 12 bits 0x24 is stored as
  // 0x240; 16-bit and lower-aligned images use no shift.
  const int shift = (upper && bits < 16) ? 16 - bits : 0;
  for (int i = 0; i < 14; ++i) {
    words[i] = static_cast<std::uint16_t>(pairs[i] << shift);
    bytes[i] = pairs[i];
  }
  Bild b{};
  b.width = w;
  b.height = h;
  b.bitsPerPixel = bits;
  b.upperAligned = upper;
  b.timestampMode = 1;
  // An 8-bit image has one byte per pixel, so the byte buffer is passed through the word pointer.
  b.pixels = bits > 8 ? words.data() : reinterpret_cast<std::uint16_t*>(bytes.data());
  fillBildFromStamp(&b);
  EXPECT_EQ(b.year, 2024);
  EXPECT_EQ(b.month, 1);
  EXPECT_EQ(b.day, 5);
  EXPECT_EQ(b.hour, 10);
  EXPECT_EQ(b.minute, 15);
  EXPECT_EQ(b.second, 0);
  EXPECT_EQ(b.millisecond, 123);
  const std::uint8_t counter[4] = {0x56, 0x34, 0x12, 0x00};
  EXPECT_EQ(std::memcmp(b.imageCounter, counter, 4), 0);
  const std::uint8_t digits[3] = {0x56, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(b.timeDigits, digits, 3), 0);

  TimeStampRecord t{};
  t.size = sizeof t;
  decodeTimeStamp(&b, &t);
  EXPECT_EQ(t.size, sizeof t);
  // The BCD counter 00 12 34 56 gives 123456, and the fraction digits 12 34 56 give 123456
  // microseconds, of which the record above kept 123 milliseconds.
  EXPECT_EQ(+t.imageCounter, 123456u);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 15);
  EXPECT_EQ(+t.microseconds, 123456u);
}

INSTANTIATE_TEST_SUITE_P(Depths, StampTest,
                         ::testing::Values(StampCase{16, false}, StampCase{12, true},
                                           StampCase{12, false}, StampCase{8, false}));

// The year stays at its value-initialised 0 in each case: stamp mode 0, no pixels even with a
// stamp mode set, and a 3 x 3 image whose 9 pixels are fewer than the 14 stamp pixels.
TEST(StampRules, NoStampModeOrNoPixelsChangesNothing) {
  std::vector<std::uint16_t> words(64, 0x99);
  Bild b{};
  b.width = 8;
  b.height = 8;
  b.bitsPerPixel = 16;
  b.pixels = words.data();
  b.timestampMode = 0;
  fillBildFromStamp(&b);
  EXPECT_EQ(b.year, 0);
  b.timestampMode = 2;
  b.pixels = nullptr;
  fillBildFromStamp(&b);
  EXPECT_EQ(b.year, 0);
  // An image smaller than the stamp is not read.
  b.pixels = words.data();
  b.width = 3;
  b.height = 3;
  fillBildFromStamp(&b);
  EXPECT_EQ(b.year, 0);
}

TEST_F(RecordFillTest, MetadataBehindTheImage) {
  WEK_SimCamera c = describe("usb3_colour12");
  HANDLE cam = add(c, 64, 16);
  // The block behind a 12-bit image, one metadata byte per pixel, aligned as the camera sends.
  std::uint16_t alignment = 0;
  ASSERT_EQ(WEK_GetBitAlignment(cam, &alignment), 0u);
  // Alignment 0 puts the 12-bit values in the upper bits, so each metadata byte is shifted up by
  // 4.
  const int shift = alignment == 0 ? 4 : 0;
  MetaDataRecord m{};
  m.size = sizeof m;
  const std::uint8_t counter[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(m.imageCounter, counter, 4);
  m.microseconds[0] = 0x56;
  m.microseconds[1] = 0x34;
  m.microseconds[2] = 0x12;
  m.second = 0x09;
  m.minute = 0x08;
  m.hour = 0x07;
  m.day = 0x06;
  m.month = 0x05;
  m.year = 0x24;
  m.exposure = 1234;
  m.imageType = 2;
  // The 64 x 16 image pixels are followed by 68 pixels, one per metadata byte.
  std::vector<std::uint16_t> pixels(64 * 16 + 68, 0);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&m);
  for (int i = 0; i < 68; ++i) pixels[64 * 16 + i] = static_cast<std::uint16_t>(raw[i] << shift);

  Bild b;
  // fillBildStructure sets the size and depth that place the block; the pixel pointer is set
  // afterwards so the block is read from the test's buffer.
  fillBildStructure(cam, &b);
  b.pixels = pixels.data();
  fillBildMetaData(cam, &b);
  EXPECT_EQ(b.metadataMode, 1);
  EXPECT_EQ(b.year, 2024);
  EXPECT_EQ(b.month, 5);
  EXPECT_EQ(b.day, 6);
  EXPECT_EQ(b.hour, 7);
  EXPECT_EQ(b.minute, 8);
  EXPECT_EQ(b.second, 9);
  EXPECT_EQ(b.millisecond, 123);
  EXPECT_EQ(b.exposure, 1234u);
  EXPECT_EQ(b.imageType, 2);
  EXPECT_EQ(std::memcmp(b.imageCounter, counter, 4), 0);
  // Counter bytes 78 56 34 12, least significant first, read as BCD 12345678.
  EXPECT_EQ(getMetaImageCounter(&b), 12345678u);

  MetaDataRecord copy{};
  copy.size = 20;  // the caller's record is written only within its size word
  // Exposure lies beyond the first 20 bytes, so it keeps 0xABCD, while year, inside them, is
  // copied.
  copy.exposure = 0xABCD;
  CopyMetaData(cam, &b, &copy);
  EXPECT_EQ(copy.size, 20);
  EXPECT_EQ(copy.year, 0x24);
  EXPECT_EQ(copy.exposure, 0xABCDu);
  CopyMetaData(cam, &b, nullptr);

  // A failed read clears the metadata mode and leaves the rest.
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetMetadataExtern", WEK_ERROR_WRONGVALUE, 1), 0u);
  b.year = 1999;
  fillBildMetaData(cam, &b);
  EXPECT_EQ(b.metadataMode, 0);
  EXPECT_EQ(b.year, 1999);
}

TEST(CallerMetadata, OnlyFieldsWithinTheSizeWordAreTaken) {
  MetaDataRecord m{};
  m.year = 0x23;
  m.month = 0x12;
  m.width = 77;
  m.height = 55;
  m.bitDepth = 14;
  m.roiX0 = 5;
  m.roiY0 = 6;
  struct Case {
    std::uint16_t size;
    int year, width, bits, roi_y0;
  };
  // Size 68 takes every field, 17 reaches the year but not the width, 34 reaches the width but not
  // the bit depth or region origin, and 4 covers only the size word.
  for (const Case& c : {Case{68, 2023, 77, 14, 6}, Case{17, 2023, -1, -1, -1},
                        Case{34, 2023, 77, -1, -1}, Case{4, -1, -1, -1, -1}}) {
    m.size = c.size;
    Bild b;
    presetBild(&b);
    b.year = 0xFFFF;
    b.width = -1;
    b.bitsPerPixel = -1;
    b.roiY0 = 0xFFFF;
    fillBildTimeStamp(&m, &b);
    EXPECT_EQ(b.metadataMode, 1);
    EXPECT_EQ(b.year, c.year < 0 ? 0xFFFF : c.year) << c.size;
    EXPECT_EQ(b.width, c.width) << c.size;
    EXPECT_EQ(b.bitsPerPixel, c.bits) << c.size;
    EXPECT_EQ(b.roiY0, c.roi_y0 < 0 ? 0xFFFF : c.roi_y0) << c.size;
  }
}

TEST(CopyBild, KeepsTheDestinationPixels) {
  std::uint16_t a = 0, z = 0;
  Bild src;
  presetBild(&src);
  src.pixels = &a;
  src.width = 12;
  Bild dst{};
  dst.pixels = &z;
  copyBild(&dst, &src);
  // The destination keeps its own buffer while the other fields, such as the width, come from the
  // source.
  EXPECT_EQ(dst.pixels, &z);
  EXPECT_EQ(dst.width, 12);
}

}  // namespace
}  // namespace capture_test
