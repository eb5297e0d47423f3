// The six writers through their exported save functions, each file read back by an independent
// reader of its format and compared with the pixels that were saved.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_under_test.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace plugin_test;
using wek::imgio::Bild;
using wek::testsupport::TempDir;

// Flag bit that the caller's rows are stored top row first, unpadded and red-green-blue; without
// it rows are bottom-up, padded and blue-green-red.
constexpr std::uint32_t kTopDown = 0x4000000;
constexpr std::uint32_t kBadParameter = 0xA0120001;
constexpr std::uint32_t kCannotCreate = 0xA0120004;
constexpr std::uint32_t kWriteFailed = 0xA0124004;
// FITS uses this single code for both failing to create and failing to write, as the failure table
// expects.
constexpr std::uint32_t kFitsWriteFailed = 0xA0123004;

// An image as the viewer sees it: top row first, channels red, green, blue (and alpha).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<int> values;
  // Samples are interleaved row by row: index (y * width + x) * channels + c.
  int at(int x, int y, int c) const { return values[(y * width + x) * channels + c]; }
};

// A pattern that reaches 0 and the maximum and differs between rows, columns and channels,
// so a flipped, shifted or channel-swapped file cannot match.
Image pattern(int width, int height, int channels, int maxval) {
  Image im{width, height, channels, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // For maxval 255 the sample at (2,1) channel 1 is (74 + 101 + 53) % 256 = 228.
        int v = (x * 37 + y * 101 + c * 53) % (maxval + 1);
        // Corners are forced to 0 and the maximum so both extremes always occur; in a 1x1 image
        // the second rule wins.
        if (x == 0 && y == 0) v = c == 0 ? maxval : 0;
        if (x == width - 1 && y == height - 1) v = c == 0 ? 0 : maxval;
        im.values.push_back(v);
      }
    }
  }
  return im;
}

enum class Layout { kGrey8, kGrey16, kColour24, kColour32 };

// The caller's buffer for `im`: 16-bit rows top-down; 8/24/32-bit rows bottom-up, padded to 4
// bytes and blue-green-red, or with the top-down flag as they are, unpadded, red-green-blue.
std::vector<std::uint8_t> caller_buffer(const Image& im, Layout layout, std::uint32_t flags,
                                        int upper_shift) {
  std::vector<std::uint8_t> out;
  if (layout == Layout::kGrey16) {
    for (int v : im.values) {
      // 16-bit values are little-endian and always top-down; with upper_shift 4 a 12-bit 4095
      // becomes 0xFFF0, stored as F0 FF.
      const auto s = static_cast<std::uint16_t>(v << upper_shift);
      out.push_back(static_cast<std::uint8_t>(s & 0xFF));
      out.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return out;
  }
  const bool top_down = (flags & kTopDown) != 0;
  const int bpp = im.channels;
  // Bottom-up rows round up to 4 bytes: width 5 with 3 channels gives 15 bytes, padded to 16.
  const int row = top_down ? im.width * bpp : (im.width * bpp + 3) / 4 * 4;
  // Padding is 0xEE, so a writer that took padding for pixels would most likely produce
  // mismatches.
  out.assign(static_cast<std::size_t>(row) * im.height, 0xEE);  // padding must not be read
  for (int y = 0; y < im.height; ++y) {
    // Bottom-up memory holds image row y at row height - 1 - y.
    const int mem = top_down ? y : im.height - 1 - y;
    for (int x = 0; x < im.width; ++x) {
      std::uint8_t* p = &out[mem * row + x * bpp];
      for (int c = 0; c < bpp; ++c) {
        // Bottom-up colour swaps red and blue (memory byte 0 takes channel 2); alpha and grey
        // samples keep their index.
        const int source = (!top_down && c < 3 && bpp >= 3) ? 2 - c : c;
        p[c] = static_cast<std::uint8_t>(im.at(x, y, source));
      }
    }
  }
  return out;
}

// Other Bild fields stay zero from value-initialisation, e.g. colourSensor, which
// FitsBlocksValuesAndCards sets.
Bild record_for(int width, int height, int bits, bool upper) {
  Bild b{};
  b.width = width;
  b.height = height;
  b.bitsPerPixel = bits;
  b.bytesPerPixel = bits > 8 ? 2 : 1;
  b.upperAligned = upper ? 1 : 0;
  b.version = 405;
  return b;
}

std::string describe(const Image& im) {
  std::ostringstream s;
  s << im.width << "x" << im.height << "x" << im.channels;
  return s.str();
}

// Compares decoded samples with the image, channel by channel (alpha is not stored).
void expect_pixels(const AnyMap& map, const Image& im, int maxval) {
  ASSERT_EQ(map.width, im.width);
  ASSERT_EQ(map.height, im.height);
  ASSERT_EQ(map.maxval, maxval);
  // Alpha is never stored, so 32-bit images are compared on three channels.
  const int channels = std::min(im.channels, 3);
  ASSERT_EQ(map.channels, channels);
  int mismatches = 0;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int got = map.samples[(y * im.width + x) * channels + c];
        // Every mismatch is counted but only the first five are reported, to keep the output
        // short.
        if (got != im.at(x, y, c) && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got
                        << " != " << im.at(x, y, c);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---- FITS: fitsverify checks every file.

void expect_fits_verified(const std::filesystem::path& file) {
  // stderr is merged into the captured output; success is judged only by the "verification OK"
  // text.
  const RunResult r = run("fitsverify -q " + quoted(file) + " 2>&1");
  EXPECT_NE(r.out.find("verification OK"), std::string::npos) << r.out;
}

// ---- The table of saves ----

enum class Reader { kFits, kPfm, kPnm, kBmp, kAscii };

struct WriterCase {
  const char* name;
  const char* word;
  // Format code passed to SaveFile, as listed in the plug-in's save mask.
  int format;
  Layout layout;
  std::uint32_t flags;
  int width;
  int height;
  int bits;    // the record's bitsPerPixel
  bool upper;  // upper-aligned 16-bit values
  // Written with SetOption before saving; for ASCII it indexes the separator table in the test.
  int option;  // binary for PPM/PGM, separator for ASCII
  Reader reader;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// Rows with bits 0 exercise a record without a bit count; the test then treats them as 16-bit
// values.
const WriterCase kWriterCases[] = {
    {"Fits16", "FFTS", 2, Layout::kGrey16, 0, 100, 10, 16, false, 0, Reader::kFits},
    {"Fits12Upper", "FFTS", 2, Layout::kGrey16, 0, 7, 5, 12, true, 0, Reader::kFits},
    {"Fits14OddWide", "FFTS", 2, Layout::kGrey16, 0, 1501, 23, 14, false, 0, Reader::kFits},
    {"Pfm8", "FPFM", 1, Layout::kGrey8, 0, 5, 3, 8, false, 0, Reader::kPfm},
    {"Pfm8TopDown", "FPFM", 1, Layout::kGrey8, kTopDown, 7, 4, 8, false, 0, Reader::kPfm},
    {"Pfm16", "FPFM", 2, Layout::kGrey16, 0, 9, 4, 16, false, 0, Reader::kPfm},
    {"Pfm12Upper", "FPFM", 2, Layout::kGrey16, 0, 9, 4, 12, true, 0, Reader::kPfm},
    {"Pfm24", "FPFM", 0x100, Layout::kColour24, 0, 3, 2, 8, false, 0, Reader::kPfm},
    {"Pfm24TopDown", "FPFM", 0x100, Layout::kColour24, kTopDown, 5, 3, 8, false, 0,
     Reader::kPfm},
    {"PpmBinary", "FPPM", 0x100, Layout::kColour24, 0, 5, 3, 8, false, 1, Reader::kPnm},
    {"PpmBinaryTopDown", "FPPM", 0x100, Layout::kColour24, kTopDown, 6, 3, 8, false, 1,
     Reader::kPnm},
    {"PpmText", "FPPM", 0x100, Layout::kColour24, 0, 7, 5, 8, false, 0, Reader::kPnm},
    {"PpmTextTopDown", "FPPM", 0x100, Layout::kColour24, kTopDown, 3, 3, 8, false, 0,
     Reader::kPnm},
    {"Pgm8Binary", "FPGM", 1, Layout::kGrey8, 0, 5, 4, 8, false, 1, Reader::kPnm},
    {"Pgm8BinaryTopDown", "FPGM", 1, Layout::kGrey8, kTopDown, 5, 4, 8, false, 1, Reader::kPnm},
    {"Pgm8Text", "FPGM", 1, Layout::kGrey8, 0, 33, 3, 8, false, 0, Reader::kPnm},
    {"Pgm16Binary", "FPGM", 2, Layout::kGrey16, 0, 5, 3, 16, false, 1, Reader::kPnm},
    {"Pgm12Binary", "FPGM", 2, Layout::kGrey16, 0, 5, 3, 12, false, 1, Reader::kPnm},
    {"Pgm12UpperBinary", "FPGM", 2, Layout::kGrey16, 0, 5, 3, 12, true, 1, Reader::kPnm},
    {"Pgm8BitsIn16Binary", "FPGM", 2, Layout::kGrey16, 0, 7, 3, 8, false, 1, Reader::kPnm},
    {"Pgm0BitsBinary", "FPGM", 2, Layout::kGrey16, 0, 5, 3, 0, false, 1, Reader::kPnm},
    {"Pgm12Text", "FPGM", 2, Layout::kGrey16, 0, 40, 30, 12, false, 0, Reader::kPnm},
    {"Pgm0BitsText", "FPGM", 2, Layout::kGrey16, 0, 3, 2, 0, true, 0, Reader::kPnm},
    {"Bmp8", "FBMP", 1, Layout::kGrey8, 0, 10, 2, 8, false, 0, Reader::kBmp},
    {"Bmp8TopDownOdd", "FBMP", 1, Layout::kGrey8, kTopDown, 7, 5, 8, false, 0, Reader::kBmp},
    {"Bmp24", "FBMP", 0x100, Layout::kColour24, 0, 5, 3, 8, false, 0, Reader::kBmp},
    {"Bmp24TopDown", "FBMP", 0x100, Layout::kColour24, kTopDown, 5, 3, 8, false, 0,
     Reader::kBmp},
    {"Bmp32", "FBMP", 0x200, Layout::kColour32, 0, 3, 4, 8, false, 0, Reader::kBmp},
    {"Bmp32TopDown", "FBMP", 0x200, Layout::kColour32, kTopDown, 3, 4, 8, false, 0,
     Reader::kBmp},
    {"AsciiTab", "FASC", 2, Layout::kGrey16, 0, 4, 3, 16, false, 0, Reader::kAscii},
    {"AsciiBackslash12Upper", "FASC", 2, Layout::kGrey16, 0, 3, 2, 12, true, 7,
     Reader::kAscii},
    {"AsciiWide", "FASC", 2, Layout::kGrey16, 0, 5000, 2, 16, false, 4, Reader::kAscii},
};

class PluginWriters : public ::testing::TestWithParam<WriterCase> {
 protected:
  // Each test gets its own temporary folder.
  TempDir dir;
};

int channels_of(Layout l) {
  switch (l) {
    case Layout::kGrey8:
    case Layout::kGrey16:
      return 1;
    case Layout::kColour24:
      return 3;
    case Layout::kColour32:
      return 4;
  }
  // Only reached for a value outside the enum.
  return 1;
}

TEST_P(PluginWriters, IndependentReaderGetsTheSavedPixels) {
  const WriterCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  ASSERT_NE(p.SaveFile, nullptr);
  // Only these three plug-ins have an option to set.
  if (c.word == std::string("FPPM") || c.word == std::string("FPGM") ||
      c.word == std::string("FASC")) {
    p.SetOption(c.option);
  }
  const bool sixteen = c.layout == Layout::kGrey16;
  // 16-bit layouts use the record's bits when 1 to 16 and else 16; 8/24/32-bit layouts always use
  // 8. Bits 0 gives maxval 65535, bits 12 gives 4095.
  const int bits = sixteen ? (c.bits >= 1 && c.bits <= 16 ? c.bits : 16) : 8;
  const int maxval = (1 << bits) - 1;
  const Image im = pattern(c.width, c.height, channels_of(c.layout), maxval);
  // Upper-aligned values sit in the top bits: 12 bits shift left by 4.
  std::vector<std::uint8_t> pixels = caller_buffer(im, c.layout, c.flags, c.upper ? 16 - bits : 0);
  const std::vector<std::uint8_t> original = pixels;
  Bild record = record_for(c.width, c.height, c.bits, c.upper);
  const Bild record_before = record;
  const std::filesystem::path file = dir.path() / (std::string(c.name) + ".out");
  // The flags are passed by address, so a copy of the table's value is used.
  std::uint32_t flags = c.flags;

  ASSERT_EQ(p.SaveFile(&record, c.format, pixels.data(), file.c_str(), &flags, nullptr, 0), 0u)
      << describe(im);
  // The caller's pixels and record are never changed by a save.
  EXPECT_EQ(pixels, original);
  // The whole record, padding bytes included, must match byte for byte.
  EXPECT_EQ(std::memcmp(&record, &record_before, sizeof record), 0);

  AnyMap map;
  switch (c.reader) {
    case Reader::kPnm: {
      // pnmfile exits with status 0 only when netpbm accepts the header.
      const RunResult info = run("pnmfile " + quoted(file));
      EXPECT_EQ(info.status, 0) << info.out;
      // The file is already PNM, so it is only piped through pamtopnm -plain.
      ASSERT_TRUE(decode_with("cat " + quoted(file), map));
      expect_pixels(map, im, maxval);
      break;
    }
    case Reader::kPfm:
      // pfmtopam scales the floats to the given maxval, so samples saved as a fraction of the
      // maximum come back as the original integers.
      ASSERT_TRUE(decode_with("pfmtopam -maxval=" + std::to_string(maxval) + " " + quoted(file), map));
      expect_pixels(map, im, maxval);
      break;
    case Reader::kBmp: {
      const RunResult info = run("identify " + quoted(file));
      EXPECT_EQ(info.status, 0);
      EXPECT_NE(info.out.find(" BMP"), std::string::npos) << info.out;
      // The size must appear as " WxH " in identify's output.
      EXPECT_NE(info.out.find(" " + std::to_string(c.width) + "x" + std::to_string(c.height) + " "),
                std::string::npos)
          << info.out;
      ASSERT_TRUE(decode_with("bmptopnm " + quoted(file), map));
      expect_pixels(map, im, maxval);
      break;
    }
    case Reader::kFits:
      // fitsverify checks the structure; ImageMagick reads the values back (as 16-bit).
      expect_fits_verified(file);
      // The decoded map is always 16-bit, and its samples must equal the saved values unscaled.
      ASSERT_TRUE(decode_with("convert " + quoted(file) + " -depth 16 pgm:-", map));
      expect_pixels(map, im, 65535);
      break;
    case Reader::kAscii: {
      // Same order as the option's labels, so the option value indexes it directly.
      static const char kSeparators[] = {'\t', ' ', ';', ':', ',', '-', '/', '\\'};
      std::string expected;
      char value[8];
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          // Each value is five digits with leading zeros; values go up to 65535, so five digits
          // always suffice.
          std::snprintf(value, sizeof value, "%05d", im.at(x, y, 0));
          expected += value;
          // Separators go between values only; each row ends with CR LF.
          expected += x + 1 < c.width ? std::string(1, kSeparators[c.option]) : "\r\n";
        }
      }
      EXPECT_EQ(wek::testsupport::read_text(file), expected);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PluginWriters, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File layouts ----

std::string bytes_to_string(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::vector<std::uint16_t> grey16(std::initializer_list<int> values) {
  return std::vector<std::uint16_t>(values.begin(), values.end());
}

class PluginFileLayout : public ::testing::Test {
 protected:
  std::filesystem::path path(const char* name) const { return dir.path() / name; }
  TempDir dir;
};

TEST_F(PluginFileLayout, FitsBlocksValuesAndCards) {
  PluginUnderTest& p = PluginUnderTest::Open("FFTS", "WEK_Imgio.dll");
  // 100 x 10 pixels give 2000 bytes of data after one 2880-byte header block.
  std::vector<std::uint16_t> px(100 * 10, 1234);
  px[0] = 0;       // top-left: stored in the last row of the data
  px[999] = 65535;  // bottom-right: stored at the end of the first row of the data
  Bild record = record_for(100, 10, 16, false);
  // A colour sensor turns the version comment card into COLOR.
  record.colourSensor = 1;
  std::uint32_t flags = 0;
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("a.fts").c_str(), &flags, nullptr, 0), 0u);
  const std::vector<std::uint8_t> b = read_bytes(path("a.fts"));
  ASSERT_EQ(b.size(), 5760u);  // 2880 header + 2000 data + 880 padding
  const std::size_t data = 2880;
  // Values are stored big-endian with 32768 subtracted: 65535 becomes 0x7FFF at the end of the
  // first stored row, 0 becomes 0x8000 at the start of the last.
  EXPECT_EQ(b[data + 2 * 99], 0x7F);
  EXPECT_EQ(b[data + 2 * 99 + 1], 0xFF);
  EXPECT_EQ(b[data + 2 * 900], 0x80);
  EXPECT_EQ(b[data + 2 * 900 + 1], 0x00);
  for (std::size_t i = data + 2000; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  const std::string header = bytes_to_string(b).substr(0, 2880);
  // Cards are 80 characters: the ORIGIN card (index 7) carries the host name and is padded with
  // spaces, 25 + 55.
  EXPECT_EQ(header.substr(7 * 80, 80), std::string("ORIGIN  = 'WEK_Imgio.dll'").append(55, ' '));
  EXPECT_EQ(header.substr(9 * 80, 40), "COMMENT   'Version: COLOR              '");
  EXPECT_EQ(header.substr(10 * 80, 3), "END");
  expect_fits_verified(path("a.fts"));
}

TEST_F(PluginFileLayout, FitsDataEndingOnABlockHasNoPadding) {
  PluginUnderTest& p = PluginUnderTest::Open("FFTS");
  // 1440 values fill exactly one 2880-byte data block, so the file is header plus one block with
  // no extra block.
  std::vector<std::uint16_t> px(1440, 7);  // 2880 bytes of data
  Bild record = record_for(1440, 1, 16, false);
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("b.fts").c_str(), nullptr, nullptr, 0), 0u);
  EXPECT_EQ(read_bytes(path("b.fts")).size(), 5760u);
  expect_fits_verified(path("b.fts"));
}

TEST_F(PluginFileLayout, FitsUpperAlignedValuesAreShiftedInACopy) {
  PluginUnderTest& p = PluginUnderTest::Open("FFTS");
  std::vector<std::uint16_t> px = grey16({0xFFF0});
  Bild record = record_for(1, 1, 12, true);
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("c.fts").c_str(), nullptr, nullptr, 0), 0u);
  const std::vector<std::uint8_t> b = read_bytes(path("c.fts"));
  // 0xFFF0 shifted right by 4 is 0x0FFF; minus 32768 it is stored big-endian as 0x8FFF.
  const std::uint16_t stored = 0x0FFF ^ 0x8000;  // 0x0FFF - 32768 as a 16-bit pattern
  EXPECT_EQ(b[2880], stored >> 8);
  EXPECT_EQ(b[2881], stored & 0xFF);
  // The shift happens in a copy; the caller's value is untouched.
  EXPECT_EQ(px[0], 0xFFF0);
}

TEST_F(PluginFileLayout, PfmTwelveBitsMapTheMaximumToOne) {
  PluginUnderTest& p = PluginUnderTest::Open("FPFM");
  std::vector<std::uint16_t> px = grey16({4095, 0});
  Bild record = record_for(2, 1, 12, false);
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("a.pfm").c_str(), nullptr, nullptr, 0), 0u);
  const std::string text = bytes_to_string(read_bytes(path("a.pfm")));
  // A negative scale marks little-endian floats.
  const std::string header = "Pf\n2 1\n-1.000000\n";
  ASSERT_EQ(text.size(), header.size() + 8);
  EXPECT_EQ(text.substr(0, header.size()), header);
  // 4095 of 4095 is 1.0f, bytes 00 00 80 3F in little-endian; 0 is 0.0f.
  EXPECT_EQ(text.substr(header.size()), std::string("\x00\x00\x80\x3F\x00\x00\x00\x00", 8));
}

TEST_F(PluginFileLayout, PfmWithoutBitCountStillGivesValidValues) {
  PluginUnderTest& p = PluginUnderTest::Open("FPFM");
  std::vector<std::uint16_t> px = grey16({65535, 0, 32768});
  // With bits 0 the values are scaled over the full 16-bit range, so pfmtopam with maxval 65535
  // gives them back exactly.
  Bild record = record_for(3, 1, 0, false);
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("z.pfm").c_str(), nullptr, nullptr, 0), 0u);
  AnyMap map;
  ASSERT_TRUE(decode_with("pfmtopam -maxval=65535 " + quoted(path("z.pfm")), map));
  EXPECT_EQ(map.samples, (std::vector<int>{65535, 0, 32768}));
}

TEST_F(PluginFileLayout, PpmBinaryOfBottomUpRowsLeavesTheCallerBuffer) {
  PluginUnderTest& p = PluginUnderTest::Open("FPPM", "host");
  p.SetOption(1);
  // One bottom-up row of two blue-green-red pixels, padded from 6 to 8 bytes.
  std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6, 0, 0};
  Bild record = record_for(2, 1, 8, false);
  ASSERT_EQ(p.SaveFile(&record, 0x100, px.data(), path("a.ppm").c_str(), nullptr, nullptr, 0),
            0u);
  EXPECT_EQ(bytes_to_string(read_bytes(path("a.ppm"))),
            std::string("P6\n#by host\n2 1\n255\n\x03\x02\x01\x06\x05\x04", 26));
  EXPECT_EQ(px, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(PluginFileLayout, PgmTextLinesEndAfterSixtyCharacters) {
  PluginUnderTest& p = PluginUnderTest::Open("FPGM", "host");
  p.SetOption(0);
  // Bottom-up 8-bit rows of 15 padded to 16 give 32 bytes.
  std::vector<std::uint8_t> px(32, 255);  // 30 values in rows of 15, padded to 16
  Bild record = record_for(15, 2, 8, false);
  ASSERT_EQ(p.SaveFile(&record, 1, px.data(), path("a.pgm").c_str(), nullptr, nullptr, 0), 0u);
  // Line breaks ignore image rows: after 15 values of "255 " (60 characters) the 16th ends with a
  // newline, and the last value keeps its trailing space with no final newline.
  std::string expected = "P2\n#by host\n15 2\n255\n";
  for (int i = 0; i < 15; ++i) expected += "255 ";
  expected += "255\n";
  for (int i = 0; i < 14; ++i) expected += "255 ";
  EXPECT_EQ(wek::testsupport::read_text(path("a.pgm")), expected);
}

TEST_F(PluginFileLayout, PpmTextEndsWithItsUnfinishedLine) {
  PluginUnderTest& p = PluginUnderTest::Open("FPPM", "h");
  p.SetOption(0);
  std::vector<std::uint8_t> px = {9, 8, 7, 0};  // one blue-green-red pixel, padded
  Bild record = record_for(1, 1, 8, false);
  ASSERT_EQ(p.SaveFile(&record, 0x100, px.data(), path("t.ppm").c_str(), nullptr, nullptr, 0),
            0u);
  // One pixel stored blue-green-red as 9 8 7 comes out 7 8 9; the last value keeps its space and
  // no newline follows.
  EXPECT_EQ(wek::testsupport::read_text(path("t.ppm")), "P3\n#by h\n1 1\n255\n7 8 9 ");
}

TEST_F(PluginFileLayout, AsciiRowsWithTheChosenSeparator) {
  PluginUnderTest& p = PluginUnderTest::Open("FASC");
  // Separator 2 is the semicolon.
  p.SetOption(2);
  std::vector<std::uint16_t> px = grey16({12, 345, 6789, 1, 2, 65535});
  Bild record = record_for(3, 2, 16, false);
  ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("a.asc").c_str(), nullptr, nullptr, 0), 0u);
  EXPECT_EQ(wek::testsupport::read_text(path("a.asc")),
            "00012;00345;06789\r\n00001;00002;65535\r\n");
}

TEST_F(PluginFileLayout, BmpSizesAndGreyPalette) {
  PluginUnderTest& p = PluginUnderTest::Open("FBMP");
  std::vector<std::uint8_t> grey(24, 0);
  Bild record = record_for(10, 2, 8, false);
  ASSERT_EQ(p.SaveFile(&record, 1, grey.data(), path("g.bmp").c_str(), nullptr, nullptr, 0), 0u);
  const std::vector<std::uint8_t> b = read_bytes(path("g.bmp"));
  // A 10-wide grey row pads to 12, so the size is 54 header + 1024 palette + 24 data = 1102, and
  // the pixels start at 1078.
  ASSERT_EQ(b.size(), 1102u);
  EXPECT_EQ(b[10], 0x36);  // pixel offset 1078 = 0x436
  EXPECT_EQ(b[11], 0x04);
  for (int i = 0; i < 256; ++i) {
    // Each palette entry is blue, green, red, zero with all three equal to its index.
    ASSERT_EQ(b[54 + 4 * i], i);
    ASSERT_EQ(b[54 + 4 * i + 1], i);
    ASSERT_EQ(b[54 + 4 * i + 2], i);
    ASSERT_EQ(b[54 + 4 * i + 3], 0);
  }
  std::vector<std::uint8_t> colour(16 * 3, 0);
  record = record_for(5, 3, 8, false);
  ASSERT_EQ(p.SaveFile(&record, 0x100, colour.data(), path("c.bmp").c_str(), nullptr, nullptr, 0),
            0u);
  // A 5-wide colour row is 15 bytes padded to 16; colour files have no palette, so 54 + 48.
  EXPECT_EQ(read_bytes(path("c.bmp")).size(), 54u + 16 * 3);
}

TEST_F(PluginFileLayout, BmpConversionBufferSurvivesItsRelease) {
  PluginUnderTest& p = PluginUnderTest::Open("FBMP");
  const Image im = pattern(4, 3, 3, 255);
  std::vector<std::uint8_t> px = caller_buffer(im, Layout::kColour24, kTopDown, 0);
  Bild record = record_for(4, 3, 8, false);
  std::uint32_t flags = kTopDown;
  for (int round = 0; round < 2; ++round) {
    std::string name = std::to_string(round);
    name += ".bmp";
    const std::filesystem::path file = dir.path() / name;
    ASSERT_EQ(p.SaveFile(&record, 0x100, px.data(), file.c_str(), &flags, nullptr, 0), 0u);
    AnyMap map;
    ASSERT_TRUE(decode_with("bmptopnm " + quoted(file), map));
    expect_pixels(map, im, 255);
    // The host's shut-down call frees the cached buffer; the next save makes a new one.
    EXPECT_EQ(p.HandleCapList(0, 1), 0u);
  }
}

// ---- Texts from the host ----

TEST_F(PluginFileLayout, HostNameIsCutAndMadeSafeForEachHeader) {
  const std::string long_name(60, 'n');
  {
    PluginUnderTest& p = PluginUnderTest::Open("FPGM", long_name.c_str());
    p.SetOption(1);
    std::vector<std::uint8_t> px(4, 1);
    Bild record = record_for(1, 1, 8, false);
    ASSERT_EQ(p.SaveFile(&record, 1, px.data(), path("long.pgm").c_str(), nullptr, nullptr, 0),
              0u);
    // Of the 60-character name, 49 are kept: "P5\n" + "#by " + 49 characters + newline.
    EXPECT_EQ(wek::testsupport::read_text(path("long.pgm")).substr(0, 3 + 4 + 49 + 1),
              "P5\n#by " + std::string(49, 'n') + "\n");
  }
  struct Case {
    const char* word;
    const char* file;
  };
  for (const Case c : {Case{"FPGM", "nl.pgm"}, Case{"FPPM", "nl.ppm"}}) {
    // Control characters in the host name must not break the header; pnmfile must still see 2 by 1
    // and every sample must be 200.
    PluginUnderTest& p = PluginUnderTest::Open(c.word, "evil\n255\nP5\r");
    p.SetOption(0);
    // 12 bytes of 200 cover both layouts: a grey row of 2 padded to 4, or a colour row of 6 padded
    // to 8.
    std::vector<std::uint8_t> px(12, 200);
    Bild record = record_for(2, 1, 8, false);
    ASSERT_EQ(p.SaveFile(&record, c.word == std::string("FPGM") ? 1 : 0x100, px.data(),
                         path(c.file).c_str(), nullptr, nullptr, 0),
              0u);
    const RunResult info = run("pnmfile " + quoted(path(c.file)));
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("2 by 1"), std::string::npos) << info.out;
    AnyMap map;
    ASSERT_TRUE(decode_with("cat " + quoted(path(c.file)), map));
    EXPECT_EQ(map.samples, std::vector<int>(map.channels * 2, 200));
  }
  {
    PluginUnderTest& p = PluginUnderTest::Open("FFTS", "it's a 'host'\nname");
    std::vector<std::uint16_t> px = grey16({1});
    Bild record = record_for(1, 1, 16, false);
    ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("q.fts").c_str(), nullptr, nullptr, 0), 0u);
    expect_fits_verified(path("q.fts"));
    const std::string header = bytes_to_string(read_bytes(path("q.fts"))).substr(7 * 80, 80);
    // Quotes are doubled inside the FITS string and the newline is replaced by '?'.
    EXPECT_EQ(header.substr(0, 33), "ORIGIN  = 'it''s a ''host''?name'");
  }
  {
    // Quotes doubled up to the end of the card, never cut between the two.
    const std::string quotes(49, '\'');
    PluginUnderTest& p = PluginUnderTest::Open("FFTS", quotes.c_str());
    std::vector<std::uint16_t> px = grey16({1});
    Bild record = record_for(1, 1, 16, false);
    ASSERT_EQ(p.SaveFile(&record, 2, px.data(), path("qq.fts").c_str(), nullptr, nullptr, 0), 0u);
    expect_fits_verified(path("qq.fts"));
    const std::string card = bytes_to_string(read_bytes(path("qq.fts"))).substr(7 * 80, 80);
    // The card holds 68 characters between its quotes, so 34 of the 49 quotes fit as doubled
    // pairs.
    EXPECT_EQ(card, "ORIGIN  = '" + std::string(68, '\'') + "'");
  }
}

// ---- Refusals and failures ----

struct FailureCase {
  const char* word;
  int format;
  // Codes differ per plug-in: FASC reports a failed write even when the folder is missing, and
  // FBMP reports a failed create even for a short write.
  std::uint32_t cannot_create;
  std::uint32_t short_write;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.word; }

const FailureCase kFailureCases[] = {
    {"FFTS", 2, kFitsWriteFailed, kFitsWriteFailed},
    {"FPFM", 2, kCannotCreate, kWriteFailed},
    {"FPPM", 0x100, kCannotCreate, kWriteFailed},
    {"FPGM", 2, kCannotCreate, kWriteFailed},
    {"FASC", 2, kWriteFailed, kWriteFailed},
    {"FBMP", 0x100, kCannotCreate, kCannotCreate},
};

class PluginWriteFailures : public ::testing::TestWithParam<FailureCase> {
 protected:
  TempDir dir;
};

TEST_P(PluginWriteFailures, BadImagesAreRefusedWithoutAFile) {
  const FailureCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  std::vector<std::uint8_t> px(64, 0);
  const std::filesystem::path file = dir.path() / "bad";
  struct Bad {
    int width, height;
    bool pixels;
  };
  // Zero width, negative height, both negative and null pixels must each be refused before any
  // file is made.
  for (const Bad bad : {Bad{0, 2, true}, Bad{2, -1, true}, Bad{-5, -5, true}, Bad{2, 2, false}}) {
    Bild record = record_for(bad.width, bad.height, 16, false);
    EXPECT_EQ(p.SaveFile(&record, c.format, bad.pixels ? px.data() : nullptr, file.c_str(),
                         nullptr, nullptr, 0),
              kBadParameter)
        << bad.width << "x" << bad.height;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(p.SaveFile(nullptr, c.format, px.data(), file.c_str(), nullptr, nullptr, 0),
            kBadParameter);
}

TEST_P(PluginWriteFailures, FolderThatDoesNotExist) {
  const FailureCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  std::vector<std::uint8_t> px(64, 0);
  Bild record = record_for(2, 2, 16, false);
  const std::filesystem::path file = dir.path() / "missing" / "x";
  EXPECT_EQ(p.SaveFile(&record, c.format, px.data(), file.c_str(), nullptr, nullptr, 0),
            c.cannot_create);
}

// A file size limit makes the write come up short, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_P(PluginWriteFailures, ShortWriteIsReportedAndTheFileRemoved) {
  const FailureCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  for (int option : {0, 1}) {
    p.SetOption(option);
    // 600 x 400 x 4 bytes covers every layout, and any full file exceeds the 10000-byte limit.
    std::vector<std::uint8_t> px(600 * 400 * 4, 0x41);
    Bild record = record_for(600, 400, 16, false);
    const std::filesystem::path file = dir.path() / ("short" + std::to_string(option));
    std::uint32_t result;
    {
      FileSizeLimit limit(10000);
      result = p.SaveFile(&record, c.format, px.data(), file.c_str(), nullptr, nullptr, 0);
    }
    EXPECT_EQ(result, c.short_write) << "option " << option;
    // A failed save must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(file)) << "option " << option;
  }
}

INSTANTIATE_TEST_SUITE_P(AllWriters, PluginWriteFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.word); });

TEST(PluginFormatCodes, UnsupportedKindsAreRefused) {
  TempDir dir;
  std::vector<std::uint8_t> px(64, 0);
  Bild record = record_for(2, 2, 8, false);
  struct Case {
    const char* word;
    int format;
  };
  // Format codes these two plug-ins refuse; each must fail with kBadParameter and create no file.
  for (const Case c : {Case{"FPFM", 0x200}, Case{"FPFM", 0x103}, Case{"FPFM", 0x400},
                       Case{"FBMP", 0x101}, Case{"FBMP", 0x2}, Case{"FBMP", 0x400}}) {
    PluginUnderTest& p = PluginUnderTest::Open(c.word);
    const std::filesystem::path file = dir.path() / "f";
    EXPECT_EQ(p.SaveFile(&record, c.format, px.data(), file.c_str(), nullptr, nullptr, 0),
              kBadParameter)
        << c.word << " " << c.format;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

}  // namespace
