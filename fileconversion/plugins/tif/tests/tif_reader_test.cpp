// The TIFF reader through the plug-in's exported functions: our own files, the same files
// rewritten by tiffcp (LZW with and without predictor, PackBits, big-endian, several rows per
// strip), foreign forms built entry by entry, and damaged files, which must be refused with
// the documented code and never written past the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_under_test.h"
#include "tif_test_util.h"
#include "wek/imgio/byte_order.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace plugin_test;
using namespace tif_test;
using wek::testsupport::TempDir;

// Opened once: every Open starts the plug-in afresh, which would reset its option.
PluginUnderTest& tif() {
  // A function-local static, so Open runs only on the first call. Tests that change the option set
  // it back for the tests that follow.
  static PluginUnderTest& plugin = PluginUnderTest::Open("FTIF");
  return plugin;
}

// What the image library does: the file's size from the file information, a buffer of exactly
// that many 16-bit values (so a write past it is caught), the caller's alignment request,
// then the load.
struct Loaded {
  // What GetFileInfo answered; result holds what LoadFile answered.
  std::uint32_t info_result = 0;
  std::uint32_t result = 0;
  Bild record{};
  std::vector<std::uint16_t> pixels;
};

Loaded load(const std::filesystem::path& file, bool request_upper = false) {
  Loaded l;
  int out = -1;
  l.info_result = tif().GetFileInfo(&l.record, file.c_str(), nullptr, &out);
  // Each exported call must set its out argument to 0, whatever its return code.
  EXPECT_EQ(out, 0);
  if (l.info_result != 0) {
    // Loading is still answered safely, into a small buffer.
    l.record = Bild{};
    l.record.width = 1;
    l.record.height = 1;
  }
  l.pixels.assign(static_cast<std::size_t>(l.record.width) * l.record.height, 0xABCD);
  l.record.pixels = l.pixels.data();
  // The alignment request is set after GetFileInfo, replacing whatever the information call wrote
  // there.
  l.record.upperAligned = request_upper ? 1 : 0;
  out = -1;
  // The image pointer is null, so the pixels go through record.pixels. Format 2 asks for 16-bit
  // values.
  l.result = tif().LoadFile(&l.record, 2, nullptr, file.c_str(), nullptr, &out);
  EXPECT_EQ(out, 0);
  return l;
}

std::filesystem::path save16(const TempDir& dir, const std::string& name, std::vector<std::uint16_t>& pixels,
                             int width, int height, int bits, bool upper = true) {
  // Files are saved upper-aligned unless upper is given as false.
  Bild record = record_for(width, height, bits, upper);
  std::uint32_t flags = 0;
  record.pixels = pixels.data();
  const auto file = dir.path() / name;
  EXPECT_EQ(tif().SaveFile(&record, 2, nullptr, file.c_str(), &flags, nullptr, 0), 0u);
  return file;
}

// Bottom-up, padded, blue-green-red rows of a top-down red-green-blue image.
std::vector<std::uint8_t> bgr_bottom_up(const std::vector<std::uint8_t>& rgb, int width, int height) {
  // Rounds 3*width up to a multiple of 4: width 5 gives 15, then (15 + 3) / 4 * 4 = 16.
  const int stride = (3 * width + 3) / 4 * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Channel c of the output takes channel 2 - c of the input (blue first), and image row y
      // lands at row height - 1 - y.
      for (int c = 0; c < 3; ++c) out[(height - 1 - y) * stride + 3 * x + c] = rgb[(y * width + x) * 3 + 2 - c];
    }
  }
  return out;
}

std::filesystem::path save_colour(const TempDir& dir, const std::vector<std::uint8_t>& rgb, int width, int height) {
  std::vector<std::uint8_t> caller = bgr_bottom_up(rgb, width, height);
  Bild record = record_for(width, height, 8, false);
  // The record is marked as a colour sensor's before the colour buffer is saved with format 0x100.
  record.colourSensor = 1;
  const auto file = dir.path() / "colour.tif";
  std::uint32_t flags = 0;
  EXPECT_EQ(tif().SaveFile(&record, 0x100, caller.data(), file.c_str(), &flags, nullptr, 0), 0u);
  return file;
}

std::filesystem::path save_grey8(const TempDir& dir, const std::vector<std::uint8_t>& grey, int width, int height) {
  std::vector<std::uint8_t> caller = grey;
  Bild record = record_for(width, height, 8, false);
  const auto file = dir.path() / "grey8.tif";
  std::uint32_t flags = 0x4000000;  // rows as they stand
  EXPECT_EQ(tif().SaveFile(&record, 1, caller.data(), file.c_str(), &flags, nullptr, 0), 0u);
  return file;
}

std::filesystem::path tiffcp(const TempDir& dir, const std::filesystem::path& in, const std::string& args) {
  const auto out = dir.path() / "copy.tif";
  // The old copy is removed first, so a run of tiffcp that writes nothing cannot leave an earlier
  // file to be read.
  std::filesystem::remove(out);
  // stderr is merged into the output, so a failing run shows tiffcp's message in the assertion.
  const RunResult r = run("tiffcp " + args + " " + quoted(in) + " " + quoted(out) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  return out;
}

// ---- Our own 16-bit files come back exactly, record included.

TEST(TifRead, OwnSixteenBitFileWithItsRecord) {
  TempDir dir;
  tif().SetOption(1);
  std::vector<std::uint16_t> pixels = pattern16(37, 11, 4095);
  // 4095 << 4 = 65520: the 12 valid bits sit at the top of each value.
  for (auto& v : pixels) v = static_cast<std::uint16_t>(v << 4);  // upper-aligned 12 bits
  const std::vector<std::uint16_t> saved = pixels;
  const auto file = save16(dir, "own.tif", pixels, 37, 11, 12);

  // Asking for the alignment the file holds gives the values back unchanged, and the record fields
  // come back from the file.
  const Loaded upper = load(file, true);
  ASSERT_EQ(upper.result, 0u);
  EXPECT_EQ(upper.pixels, saved);
  EXPECT_EQ(upper.record.bitsPerPixel, 12);
  EXPECT_EQ(upper.record.upperAligned, 1);
  EXPECT_EQ(upper.record.serialNumber, 4711u);
  EXPECT_EQ(upper.record.exposure, 1234u);
  EXPECT_EQ(upper.record.version, 405);
  EXPECT_STREQ(upper.record.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");

  // Asked for lower-aligned values, the reader brings them down; the record says what the
  // file holds.
  const Loaded lower = load(file, false);
  ASSERT_EQ(lower.result, 0u);
  // Each value comes down by 16 - 12 = 4 bits, for example 65520 becomes 4095.
  for (std::size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(lower.pixels[i], saved[i] >> 4) << i;
  EXPECT_EQ(lower.record.upperAligned, 1);
}

TEST(TifRead, LowerAlignedFileIsShiftedUpWhenAskedFor) {
  TempDir dir;
  tif().SetOption(0);
  std::vector<std::uint16_t> pixels = pattern16(8, 3, 1023);
  const std::vector<std::uint16_t> saved = pixels;
  const auto file = save16(dir, "lower.tif", pixels, 8, 3, 10, false);
  const Loaded l = load(file, true);
  ASSERT_EQ(l.result, 0u);
  // 10 bits are shifted up by 16 - 10 = 6, so 1023 becomes 65472. The record still reports
  // upperAligned 0, as the file holds.
  for (std::size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(l.pixels[i], saved[i] << 6) << i;
  EXPECT_EQ(l.record.upperAligned, 0);
  // Sets the option back to 1, because the plug-in is shared by all later tests.
  tif().SetOption(1);
}

TEST(TifFileInfo, OnlySizeAndBitsOfAFileWithRecord) {
  TempDir dir;
  std::vector<std::uint16_t> pixels = pattern16(6, 5, 65535);
  const auto file = save16(dir, "info.tif", pixels, 6, 5, 16);
  Bild record{};
  // Every header byte is preset to 0x5A. The memcmp below then shows that GetFileInfo clears the
  // whole header and sets only width, height and bits.
  std::memset(wek::imgio::bild_header(&record), 0x5A, wek::imgio::kBildHeaderSize);
  int out = -1;
  ASSERT_EQ(tif().GetFileInfo(&record, file.c_str(), nullptr, &out), 0u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(record.width, 6);
  EXPECT_EQ(record.height, 5);
  EXPECT_EQ(record.bitsPerPixel, 16);
  Bild expected{};
  expected.width = 6;
  expected.height = 5;
  expected.bitsPerPixel = 16;
  EXPECT_EQ(std::memcmp(wek::imgio::bild_header(&record), wek::imgio::bild_header(&expected),
                        wek::imgio::kBildHeaderSize),
            0);
}

// ---- Files rewritten by tiffcp: no record, other compressions, byte orders and strips.

enum class Kind { kGrey8, kGrey16, kColour24 };

// args are passed to tiffcp; when empty, the plug-in's own file is read directly.
struct CopyCase {
  const char* name;
  Kind kind;
  const char* args;
  int width;
  int height;
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// In the tiffcp options, -r sets rows per strip, lzw:2 is LZW with horizontal differencing and -B
// writes big-endian. Height 10 with 3-row strips leaves a last strip of one row; 130 rows with
// 64-row strips leave a last strip of 2.
const CopyCase kCopyCases[] = {
    {"Grey16Plain", Kind::kGrey16, "", 31, 9},
    {"Grey16Lzw", Kind::kGrey16, "-c lzw", 31, 9},
    {"Grey16LzwPredictor", Kind::kGrey16, "-c lzw:2", 31, 9},
    {"Grey16PackBits", Kind::kGrey16, "-c packbits", 31, 9},
    {"Grey16BigEndian", Kind::kGrey16, "-B", 31, 9},
    {"Grey16BigEndianLzwPredictor", Kind::kGrey16, "-B -c lzw:2", 31, 9},
    {"Grey16BigEndianPackBits", Kind::kGrey16, "-B -c packbits", 31, 9},
    {"Grey16OneStrip", Kind::kGrey16, "-r 9 -c lzw:2", 31, 9},
    {"Grey16ThreeRowStrips", Kind::kGrey16, "-r 3 -c lzw", 31, 10},
    {"Grey16WideLzw", Kind::kGrey16, "-r 64 -c lzw:2", 700, 130},
    {"Grey8Plain", Kind::kGrey8, "-r 1", 13, 7},
    {"Grey8Lzw", Kind::kGrey8, "-c lzw:2", 13, 7},
    {"Grey8PackBits", Kind::kGrey8, "-c packbits -r 4", 13, 7},
    {"Grey8BigEndian", Kind::kGrey8, "-B", 13, 7},
    {"Colour24Plain", Kind::kColour24, "-r 1", 5, 4},
    {"Colour24Lzw", Kind::kColour24, "-c lzw", 5, 4},
    {"Colour24LzwPredictor", Kind::kColour24, "-c lzw:2 -r 2", 9, 6},
    {"Colour24PackBitsBigEndian", Kind::kColour24, "-B -c packbits", 9, 6},
};

class TifReadCopies : public ::testing::TestWithParam<CopyCase> {
 protected:
  // Each copied file is saved with option 1 in force, whatever an earlier test left.
  void SetUp() override { tif().SetOption(1); }
  TempDir dir;
};

TEST_P(TifReadCopies, PixelsAsTheFileHoldsThem) {
  const CopyCase& c = GetParam();
  const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  std::vector<std::uint16_t> expected(count);
  std::filesystem::path own;
  if (c.kind == Kind::kGrey16) {
    std::vector<std::uint16_t> pixels = pattern16(c.width, c.height, 65535);
    expected = pixels;
    own = save16(dir, "own.tif", pixels, c.width, c.height, 16);
  } else if (c.kind == Kind::kGrey8) {
    const std::vector<std::uint8_t> grey = pattern8(count);
    // 8-bit values are expected widened to 16 bits without any shift.
    for (std::size_t i = 0; i < count; ++i) expected[i] = grey[i];
    own = save_grey8(dir, grey, c.width, c.height);
  } else {
    const std::vector<std::uint8_t> rgb = pattern8(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &rgb[3 * i];
      // The same 30/59/11 weighting of red, green and blue, with integer division.
      expected[i] = static_cast<std::uint16_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
    }
    own = save_colour(dir, rgb, c.width, c.height);
  }
  const auto file = std::string(c.args).empty() ? own : tiffcp(dir, own, c.args);
  if (std::string(c.args).find("-B") != std::string::npos) {
    // A file written with -B must start with 'M', the big-endian byte-order mark, which proves
    // tiffcp followed the option.
    EXPECT_EQ(read_bytes(file)[0], 'M');
  }

  // Lower alignment is asked for; the expected pixels are compared unshifted.
  const Loaded l = load(file, false);
  ASSERT_EQ(l.info_result, 0u);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.record.width, c.width);
  EXPECT_EQ(l.record.height, c.height);
  EXPECT_EQ(l.pixels, expected);
  if (!std::string(c.args).empty()) {
    // tiffcp keeps no private tag: a file without a record reads as 16 upper-aligned bits.
    EXPECT_EQ(l.record.bitsPerPixel, 16);
    EXPECT_EQ(l.record.upperAligned, 1);
    EXPECT_EQ(l.record.version, 405);
  }
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Tiffcp, TifReadCopies, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TifReadColour, ColourSensorRecordGetsAMosaic) {
  TempDir dir;
  const int w = 4;
  const int h = 3;
  const std::vector<std::uint8_t> rgb = pattern8(static_cast<std::size_t>(w) * h * 3);
  const auto file = tiffcp(dir, save_colour(dir, rgb, w, h), "-c lzw:2");
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w) * h);
  for (const bool upper : {false, true}) {
    Bild record = record_for(w, h, 12, upper);
    record.colourSensor = 1;
    record.pixels = pixels.data();
    int out = -1;
    // LoadFile is called without GetFileInfo, into a record of 12 bits marked as a colour
    // sensor's.
    ASSERT_EQ(tif().LoadFile(&record, 2, nullptr, file.c_str(), nullptr, &out), 0u);
    const int shift = upper ? 4 : 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The channel each pixel takes: red at even x on even rows, green at odd x on even rows
        // and at even x on odd rows, blue at odd x on odd rows.
        const int channel = y % 2 == 0 ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
        // The chosen channel's value plus 100, shifted up 4 bits for an upper-aligned request. At
        // x = 1, y = 0 this is green + 100.
        const int expected = (rgb[(y * w + x) * 3 + channel] + 100) << shift;
        ASSERT_EQ(pixels[y * w + x], static_cast<std::uint16_t>(expected)) << x << "," << y;
      }
    }
  }
}

// ---- Forms other programs write, built entry by entry.

// An uncompressed grey file of 8 or 16 bits with the given extra entries.
TiffBuilder grey_file(bool big, int width, int height, int bits, const std::vector<std::uint8_t>& data,
                      const std::string& lead = "") {
  // One strip of rows-per-strip equal to the height holds all the data. Compression none,
  // photometric BlackIsZero, one sample per pixel.
  TiffBuilder b(big, lead);
  const std::uint32_t at = b.Data(data);
  b.Add(256, 4, {static_cast<std::uint32_t>(width)});
  b.Add(257, 4, {static_cast<std::uint32_t>(height)});
  b.Add(258, 3, {static_cast<std::uint32_t>(bits)});
  b.Add(259, 3, {1});
  b.Add(262, 3, {1});
  b.Add(273, 4, {at});
  b.Add(277, 3, {1});
  b.Add(278, 4, {static_cast<std::uint32_t>(height)});
  b.Add(279, 4, {static_cast<std::uint32_t>(data.size())});
  return b;
}

TEST(TifReadForeign, BigEndianSixteenBitValuesAreSwapped) {
  TempDir dir;
  // Big-endian byte pairs: 0x12 0x34 must be read as 0x1234.
  const std::vector<std::uint8_t> data = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01};
  TiffBuilder b = grey_file(true, 3, 1, 16, data);
  const auto file = dir.path() / "be.tif";
  write_file(file, b.Build());
  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.pixels, (std::vector<std::uint16_t>{0x1234, 0xABCD, 0x0001}));
}

TEST(TifReadForeign, WideImageIsReadWhole) {
  TempDir dir;
  const std::vector<std::uint8_t> data = pattern8(13000);
  // One row of 13000 8-bit pixels: the width alone is above 12000.
  TiffBuilder b = grey_file(false, 13000, 1, 8, data);
  const auto file = dir.path() / "wide.tif";
  write_file(file, b.Build());
  const Loaded l = load(file);
  ASSERT_EQ(l.info_result, 0u);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.record.width, 13000);
  ASSERT_EQ(l.pixels.size(), 13000u);
  for (std::size_t i = 0; i < l.pixels.size(); ++i) ASSERT_EQ(l.pixels[i], data[i]) << i;
}

// Sizes above 12000 rows or columns, as the writer writes them, come back whole.
TEST(TifRead, LargeImagesOfTheWriterComeBackWhole) {
  struct Case {
    int width;
    int height;
  };
  // Each case is above 12000 in one dimension: 16000 rows, 12001 columns, then 12001 rows.
  for (const Case c : {Case{2, 16000}, Case{12001, 2}, Case{3, 12001}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TempDir dir;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    // Values that vary from pixel to pixel: i = 0 gives 1, i = 1 gives 7920, and every value is
    // kept to 16 bits.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>((i * 7919 + 1) & 0xFFFF);
    const std::vector<std::uint16_t> written = pixels;
    const auto file = save16(dir, "large.tif", pixels, c.width, c.height, 16);
    const Loaded l = load(file, true);
    ASSERT_EQ(l.info_result, 0u);
    ASSERT_EQ(l.result, 0u);
    EXPECT_EQ(l.record.width, c.width);
    EXPECT_EQ(l.record.height, c.height);
    EXPECT_TRUE(l.pixels == written);
  }
}

// A record in the BYTE or LONG form: a 32-bit length, then the header.
std::vector<std::uint8_t> record_bytes(const Bild& record) {
  // A 32-bit little-endian length of 0x0380 = 896, followed by the header bytes.
  std::vector<std::uint8_t> raw = {0x80, 0x03, 0, 0};
  const std::uint8_t* h = wek::imgio::bild_header(&record);
  raw.insert(raw.end(), h, h + wek::imgio::kBildHeaderSize);
  return raw;
}

TEST(TifReadForeign, OldApplicationFileWithLowerValuesLosesItsUpperFlag) {
  TempDir dir;
  struct Case {
    const char* lead;
    std::uint16_t value;
    int expected_upper;
  };
  const Case cases[] = {
      {"Optiveld File-Program V 2.15", 0x0003, 0},  // old file, low bits set: lower-aligned
      {"Optiveld File-Program V 2.15", 0x0030, 1},  // old file, only valid bits set
      {"Optiveld File-Program V 2.25", 0x0003, 1},  // new enough: the record is trusted
      {"Another Program V 2.10", 0x0003, 1},
  };
  for (const Case& c : cases) {
    Bild stored = record_for(2, 1, 12, true);
    // The first pixel holds the test value little-endian; the second pixel is 0.
    std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8), 0, 0};
    TiffBuilder b = grey_file(false, 2, 1, 16, data, c.lead);
    // The record goes in as 900 values of type 1, BYTE.
    b.AddRaw(50495, 1, 900, record_bytes(stored));
    const auto file = dir.path() / "old.tif";
    write_file(file, b.Build());
    const Loaded l = load(file, true);
    ASSERT_EQ(l.result, 0u) << c.lead;
    EXPECT_EQ(l.record.upperAligned, c.expected_upper) << c.lead << " " << c.value;
  }
}

TEST(TifReadForeign, LongRecordFormTakesTheImageSizeAsItsStripCount) {
  TempDir dir;
  Bild stored = record_for(4, 2, 16, true);
  const std::vector<std::uint8_t> data = pattern8(16);
  TiffBuilder b(false);
  const std::uint32_t at = b.Data(data);
  b.Add(256, 4, {4});
  b.Add(257, 4, {2});
  b.Add(258, 3, {16});
  b.Add(273, 4, {at});
  // The count says 2 bytes, yet all 16 bytes of the 4 x 2 16-bit image are read.
  b.Add(279, 4, {2});  // wrong in such files
  // The same 900 bytes, now given as 225 values of type 4, LONG.
  b.AddRaw(50495, 4, 225, record_bytes(stored));
  const auto file = dir.path() / "long.tif";
  write_file(file, b.Build());
  const Loaded l = load(file, true);
  ASSERT_EQ(l.result, 0u);
  for (std::size_t i = 0; i < 8; ++i) {
    // Each pixel is a little-endian byte pair of the data.
    ASSERT_EQ(l.pixels[i], data[2 * i] | (data[2 * i + 1] << 8)) << i;
  }
  EXPECT_EQ(l.record.serialNumber, 4711u);
}

TEST(TifReadForeign, PackBitsRunPastTheImageStaysInTheBuffer) {
  TempDir dir;
  // Runs of 128 bytes for an image of 4 x 2 bytes, and a literal that claims more bytes than
  // the strip holds.
  const std::vector<std::uint8_t> runs = {0x81, 0x11, 0x81, 0x22, 0x7F, 0x01};
  TiffBuilder b(false);
  const std::uint32_t at = b.Data(runs);
  b.Add(256, 4, {4});
  b.Add(257, 4, {2});
  b.Add(258, 3, {8});
  // Compression 32773 is PackBits. Each 0x81 repeats the next byte 128 times, and 0x7F announces a
  // literal of 128 bytes of which only one follows.
  b.Add(259, 3, {32773});
  b.Add(273, 4, {at});
  b.Add(279, 4, {static_cast<std::uint32_t>(runs.size())});
  const auto file = dir.path() / "runs.tif";
  write_file(file, b.Build());
  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  // The first run fills all 8 pixels; the rest of the decoded bytes must be dropped.
  EXPECT_EQ(l.pixels, std::vector<std::uint16_t>(8, 0x11));
}

// ---- Damaged and unreadable files.

struct BadCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
  // The expected codes are checked separately because several cases have GetFileInfo accept what
  // LoadFile refuses, or answer with another code.
  std::uint32_t info;  // GetFileInfo's answer
  std::uint32_t load;  // LoadFile's answer
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> grey8(int w, int h) { return grey_file(false, w, h, 8, pattern8(static_cast<std::size_t>(w) * h)).Build(); }

// Adds one more entry to a valid 4 x 4 8-bit file.
std::vector<std::uint8_t> with_entry(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
  TiffBuilder b = grey_file(false, 4, 4, 8, pattern8(16));
  b.Add(tag, type, values);
  return b.Build();
}

// A grey image of the given size and compression whose only strip holds 256 bytes.
std::vector<std::uint8_t> stated_size(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                                      std::uint32_t compression) {
  TiffBuilder b(false);
  // Only 256 bytes of strip data, whatever size the directory states.
  const std::uint32_t at = b.Data(pattern8(256));
  b.Add(256, 4, {width});
  b.Add(257, 4, {height});
  b.Add(258, 3, {bits});
  b.Add(259, 3, {compression});
  b.Add(273, 4, {at});
  b.Add(279, 4, {256});
  return b.Build();
}

const BadCase kBadCases[] = {
    {"NotATiff", [] { return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}; }, kErrFile, kErrFile},
    {"Empty", [] { return std::vector<std::uint8_t>{}; }, kErrFile, kErrFile},
    {"OnlyTheSignature", [] { return std::vector<std::uint8_t>{'I', 'I', 42, 0}; }, kErrFile, kErrFile},
    {"DirectoryBeyondTheFile",
     [] {
       std::vector<std::uint8_t> f = grey8(4, 4);
       // Bytes 4 and 5 are the low half of the first directory's little-endian offset; 0xFFF0
       // points past the end of the file.
       f[4] = 0xF0;
       f[5] = 0xFF;
       return f;
     },
     kErrFile, kErrFile},
    {"CutShortInThePixels",
     [] {
       // Our own layout: header block, then the pixels; the last rows are missing.
       TiffBuilder b(false);
       b.Add(256, 4, {100});
       b.Add(257, 4, {100});
       b.Add(258, 3, {8});
       b.Add(273, 4, {64});
       b.Add(279, 4, {10000});
       std::vector<std::uint8_t> f = b.Build();
       // A 100 x 100 8-bit image needs 10000 bytes from offset 64, but the file stops at 5000.
       f.resize(5000, 0);
       return f;
     },
     kErrFile, kErrFile},
    {"StripOffsetBeyondTheFile",
     [] {
       TiffBuilder b(false);
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       b.Add(273, 4, {0x7FFFFFF0});
       b.Add(279, 4, {16});
       return b.Build();
     },
     kErrFile, kErrFile},
    {"StripCountBeyondTheFile",
     [] {
       TiffBuilder b(false);
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       b.Add(273, 4, {8});
       b.Add(279, 4, {0xFFFFFFFF});
       return b.Build();
     },
     kErrFile, kErrFile},
    {"SeveralStripsPointingAtTheWholeFile",
     [] {
       TiffBuilder b(false);
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       b.Add(259, 3, {5});
       // Eight LZW strips that all start at offset 0 and each claim the file's 200 bytes. The
       // information call accepts this; the load refuses it.
       b.Add(273, 4, std::vector<std::uint32_t>(8, 0));
       b.Add(279, 4, std::vector<std::uint32_t>(8, 200));
       std::vector<std::uint8_t> f = b.Build();
       f.resize(200, 0x80);
       return f;
     },
     0u, kErrFile},
    {"StripArrayLongerThanTheFile",
     [] {
       TiffBuilder b(false);
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       // Offset and count arrays that claim 0x40000000 values each, far more than the file holds.
       b.AddField(273, 4, 0x40000000, 8);
       b.AddField(279, 4, 0x40000000, 8);
       return b.Build();
     },
     kErrFile, kErrFile},
    {"NoStrips",
     [] {
       TiffBuilder b(false);
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       return b.Build();
     },
     kErrFile, kErrFile},
    // Sizes told by a file of a few hundred bytes that its strips cannot hold: refused before
    // any buffer of that size exists.
    {"FarLargerThanItsStrips", [] { return stated_size(65535, 65535, 16, 1); }, kErrFile, kErrFile},
    {"LzwStripsThatCannotDecodeToTheImage", [] { return stated_size(65535, 65535, 8, 5); }, kErrFile, kErrFile},
    {"PackBitsStripsThatCannotDecodeToTheImage", [] { return stated_size(4000, 100, 8, 32773); }, kErrFile,
     kErrFile},
    {"OffsetsAndCountsDiffer",
     [] {
       TiffBuilder b(false);
       const std::uint32_t at = b.Data(pattern8(16));
       b.Add(256, 4, {4});
       b.Add(257, 4, {4});
       b.Add(258, 3, {8});
       b.Add(273, 4, {at, at + 8});
       // Two strip offsets but only one byte count: a content error, not a file error.
       b.Add(279, 4, {16});
       return b.Build();
     },
     kErrContent, kErrContent},
    {"NegativeWidth",
     [] { return grey_file(false, -16, 4, 8, pattern8(64)).Build(); }, kErrFile, kErrFile},
    {"NoHeight",
     [] { return grey_file(false, 4, 0, 8, pattern8(64)).Build(); }, kErrFile, kErrFile},
    {"TwentyBits", [] { return grey_file(false, 4, 4, 20, pattern8(64)).Build(); }, kErrContent, kErrFile},
    {"FourBits", [] { return grey_file(false, 4, 4, 4, pattern8(64)).Build(); }, kErrContent, kErrFile},
    {"FortyEightBitColour",
     [] {
       TiffBuilder b = grey_file(false, 2, 2, 16, pattern8(24));
       std::vector<std::uint8_t> f;
       TiffBuilder c(false);
       const std::uint32_t at = c.Data(pattern8(24));
       c.Add(256, 4, {2});
       c.Add(257, 4, {2});
       // Three 16-bit samples per pixel with photometric RGB, the form the writer's 48-bit colour
       // produces.
       c.Add(258, 3, {16, 16, 16});
       c.Add(262, 3, {2});
       c.Add(273, 4, {at});
       c.Add(277, 3, {3});
       c.Add(279, 4, {24});
       return c.Build();
     },
     kErrContent, kErrContent},
    {"TwoBitsPerSampleValues", [] { return with_entry(258, 3, {8, 8}); }, kErrContent, kErrContent},
    {"Deflate", [] { return with_entry(259, 3, {8}); }, 0u, kErrContent},
    {"CmykPhotometric", [] { return with_entry(262, 3, {5}); }, 0u, kErrContent},
    {"WhiteIsZero", [] { return with_entry(262, 3, {0}); }, 0u, kErrContent},
    {"SeparatePlanes", [] { return with_entry(284, 3, {2}); }, 0u, kErrContent},
    {"TwoSamples", [] { return with_entry(277, 3, {2}); }, 0u, kErrContent},
    {"StripOffsetsAsBytes", [] { return with_entry(273, 1, {8}); }, 0u, kErrContent},
    {"RowsPerStripAsAscii", [] { return with_entry(278, 2, {1}); }, 0u, kErrContent},
    {"FloatingPointPredictor",
     [] {
       TiffBuilder b = grey_file(false, 4, 4, 8, pattern8(16));
       b.Add(259, 3, {5});
       // LZW with predictor 3, the floating-point predictor.
       b.Add(317, 3, {3});
       return b.Build();
     },
     0u, kErrContent},
    {"RecordOfTextType", [] { return with_entry(50495, 2, {0, 0, 0, 0, 0}); }, kErrFile, kErrFile},
};

class TifReadBad : public ::testing::TestWithParam<BadCase> {
 protected:
  TempDir dir;
};

TEST_P(TifReadBad, RefusedWithTheDocumentedCode) {
  const BadCase& c = GetParam();
  const auto file = dir.path() / "bad.tif";
  write_file(file, c.make());
  const Loaded l = load(file);
  EXPECT_EQ(l.info_result, c.info);
  EXPECT_EQ(l.result, c.load);
  // When the load refuses the file as unreadable after the information call succeeded, the record
  // left by both calls must state no size.
  if (c.load == kErrFile && l.info_result == 0) {
    EXPECT_EQ(l.record.width, 0);
    EXPECT_EQ(l.record.height, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Damaged, TifReadBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TifReadBad, MissingFileAndNullArguments) {
  Bild record{};
  std::uint16_t pixel = 0;
  record.pixels = &pixel;
  int out = -1;
  // A missing file is a file error for both calls.
  EXPECT_EQ(tif().GetFileInfo(&record, "/nonexistent/file.tif", nullptr, &out), kErrFile);
  EXPECT_EQ(tif().LoadFile(&record, 2, nullptr, "/nonexistent/file.tif", nullptr, &out), kErrFile);
  // A null record and a null out pointer still give kErrFile.
  EXPECT_EQ(tif().GetFileInfo(nullptr, "/nonexistent/file.tif", nullptr, nullptr), kErrFile);
  EXPECT_EQ(tif().LoadFile(&record, 2, nullptr, nullptr, nullptr, nullptr), kErrFile);
  record.pixels = nullptr;
  // A null pixel pointer is refused with kErrFile, here with the empty /dev/null as the file.
  EXPECT_EQ(tif().LoadFile(&record, 2, nullptr, "/dev/null", nullptr, nullptr), kErrFile);
}

}  // namespace
