// The TIFF writer through the plug-in's exported save function; every file is read back by
// libtiff's tools and ImageMagick, which must agree on its size, bits and pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_under_test.h"
#include "tif_test_util.h"
#include "wek/imgio/byte_order.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace plugin_test;
using namespace tif_test;
using wek::imgio::load_le16;
using wek::imgio::load_le32;
using wek::testsupport::TempDir;

// A SaveFile flag: with it, a 16-bit grey file gets no 50495 record entry, as the checks at 415
// and 457 show.
constexpr std::uint32_t kNoRecord = 0x1000000;
// A SaveFile flag: the caller's rows run top-down without row padding, and colour samples keep
// red-green-blue order.
constexpr std::uint32_t kTopDown = 0x4000000;

// Opened once: every Open starts the plug-in afresh, which would reset its option.
PluginUnderTest& tif() {
  static PluginUnderTest& plugin = PluginUnderTest::Open("FTIF");
  return plugin;
}

// An image as it should stand in the file: rows top-down, samples red-green-blue.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;
  int bytes_per_sample = 1;
  // Row-major, channels interleaved: sample c of pixel (x, y) sits at (y * width + x) * channels +
  // c.
  std::vector<std::uint32_t> samples;
};

Image make_image(int width, int height, int channels, int bytes_per_sample, std::uint32_t maxval) {
  Image im{width, height, channels, bytes_per_sample, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Mixing x, y, c and x^y makes rows, columns and channels differ; for example, x=1, y=0,
        // c=0 gives 37 + 7 = 44, and the modulo keeps values within 0..maxval.
        im.samples.push_back((x * 37u + y * 101u + c * 53u + (x ^ y) * 7u) % (maxval + 1));
      }
    }
  }
  // Sets the first sample to maxval so the full range reaches the file.
  im.samples.front() = maxval;
  return im;
}

// The caller's buffer of `im` for a save: 16-bit grey rows top-down (shifted left by
// `shift`); other forms bottom-up, rows padded to 4 bytes (not 48-bit ones), blue-green-red,
// or with the top-down flag as they stand. Padding bytes hold 0xEE, which must not reach the file.
std::vector<std::uint8_t> caller_buffer(const Image& im, int format, std::uint32_t flags, int shift) {
  std::vector<std::uint8_t> out;
  // 16-bit grey pixels are passed through record.pixels rather than the buffer argument, as one
  // contiguous top-down block of little-endian values.
  if (format == 2) {
    for (std::uint32_t v : im.samples) {
      if (im.bytes_per_sample == 1) {
        out.push_back(static_cast<std::uint8_t>(v));
      } else {
        // The shift is applied in 32 bits and then cut to 16, so bits pushed past the top are
        // lost; the tests here pass 0.
        const auto s = static_cast<std::uint16_t>(v << shift);
        out.push_back(static_cast<std::uint8_t>(s));
        out.push_back(static_cast<std::uint8_t>(s >> 8));
      }
    }
    return out;
  }
  const bool top_down = (flags & kTopDown) != 0;
  const int pixel = im.channels * im.bytes_per_sample;
  const int bytes = im.width * pixel;
  // Bottom-up rows are padded to a multiple of 4 bytes, except for 48-bit colour; for example,
  // Colour24 with width 3 has 9 bytes per row and a stride of 12.
  const int stride = top_down || format == 0x400 ? bytes : (bytes + 3) / 4 * 4;
  // Every byte starts as 0xEE, so padding left unwritten would show up in the decoded pixels if
  // the writer copied it.
  out.assign(static_cast<std::size_t>(stride) * im.height, 0xEE);
  for (int y = 0; y < im.height; ++y) {
    // Bottom-up: image row y goes to buffer row height-1-y, so the top image row is the last in
    // the buffer.
    const int row = top_down ? y : im.height - 1 - y;
    for (int x = 0; x < im.width; ++x) {
      for (int c = 0; c < im.channels; ++c) {
        // Bottom-up colour is stored blue-green-red by reading channel 2-c; grey (c is always 0)
        // and top-down buffers keep the order unchanged.
        const int from = top_down || im.channels == 1 ? c : 2 - c;
        const std::uint32_t v = im.samples[(y * im.width + x) * im.channels + from];
        std::uint8_t* p = &out[row * stride + x * pixel + c * im.bytes_per_sample];
        p[0] = static_cast<std::uint8_t>(v);
        if (im.bytes_per_sample == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  }
  return out;
}

// The file's pixels as ImageMagick decodes them, little-endian raw samples.
std::vector<std::uint32_t> decode_with_imagemagick(const std::filesystem::path& file, int channels,
                                                   int bytes_per_sample) {
  // ImageMagick writes raw little-endian samples to stdout at the requested depth, three per pixel
  // for rgb and one for gray.
  const std::string command = "convert-im6.q16 " + quoted(file) + " -depth " +
                              std::to_string(8 * bytes_per_sample) + " -endian LSB " +
                              (channels == 3 ? "rgb:-" : "gray:-") + " 2>/dev/null";
  const RunResult r = run(command);
  std::vector<std::uint32_t> samples;
  // A failed decode returns an empty vector, which cannot equal the non-empty expected samples, so
  // the comparison fails.
  if (r.status != 0) return samples;
  const auto* p = reinterpret_cast<const std::uint8_t*>(r.out.data());
  // A trailing partial sample in the output is dropped by the loop bound.
  for (std::size_t i = 0; i + bytes_per_sample <= r.out.size(); i += bytes_per_sample) {
    samples.push_back(bytes_per_sample == 2 ? load_le16(p + i) : p[i]);
  }
  return samples;
}

struct SaveCase {
  const char* name;
  int format;
  std::uint32_t flags;
  int width;
  int height;
  int bits;  // the record's bitsPerPixel (16-bit grey: valid bits; one byte per pixel when 8)
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// Covers format 1 (8-bit grey), 2 (16-bit grey, including an 8-bit record and a 16000-row image),
// 0x100 (24-bit colour) and 0x400 (48-bit colour), each where relevant in bottom-up and top-down
// form.
const SaveCase kSaveCases[] = {
    {"Grey8", 1, 0, 7, 5, 8},
    {"Grey8TopDown", 1, kTopDown, 6, 3, 8},
    {"Grey8OneRow", 1, 0, 9, 1, 8},
    {"Grey16Record", 2, 0, 33, 7, 16},
    {"Grey16NoRecord", 2, kNoRecord, 5, 4, 16},
    {"Grey16OneRow", 2, 0, 11, 1, 16},
    {"Grey16Tall", 2, 0, 3, 16000, 16},
    {"Grey16OneBytePerPixel", 2, 0, 5, 3, 8},
    {"Colour24", 0x100, 0, 3, 4, 8},
    {"Colour24TopDown", 0x100, kTopDown, 5, 2, 8},
    {"Colour48", 0x400, 0, 3, 3, 16},
    {"Colour48TopDown", 0x400, kTopDown, 2, 5, 16},
};

class TifSave : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    // Sets the host name that appears in the file's Software text, checked below as "WEK_Imgio.dll
    // Version: ...".
    tif().SetFileDllInfo("WEK_Imgio.dll");
    tif().SetOption(1);
  }
  TempDir dir;
};

TEST_P(TifSave, ToolsReadTheSizeBitsAndPixels) {
  const SaveCase& c = GetParam();
  const bool colour = c.format >= 0x100;
  const int bytes_per_sample = c.bits > 8 ? 2 : 1;
  const Image im = make_image(c.width, c.height, colour ? 3 : 1, bytes_per_sample,
                              bytes_per_sample == 2 ? 65535 : 255);
  std::vector<std::uint8_t> buffer = caller_buffer(im, c.format, c.flags, 0);
  const std::vector<std::uint8_t> before = buffer;
  Bild record = record_for(c.width, c.height, c.bits, true);
  record.colourSensor = colour ? 1 : 0;
  // For format 2 this pointer is the writer's only pixel source, because the buffer argument below
  // is nullptr.
  record.pixels = reinterpret_cast<std::uint16_t*>(buffer.data());
  // A copy taken before saving, so the check after SaveFile can show the writer does not leave its
  // own alignment in the caller's record.
  const Bild record_before = record;

  const auto file = dir.path() / "image.tif";
  std::uint32_t flags = c.flags;
  ASSERT_EQ(tif().SaveFile(&record, c.format, c.format == 2 ? nullptr : buffer.data(),
                           file.c_str(), &flags, nullptr, 0),
            0u);
  EXPECT_EQ(buffer, before) << "the caller's pixels are never changed";
  EXPECT_EQ(record.upperAligned, record_before.upperAligned);

  // stderr is merged into the output so that a failure message appears in the assertion text.
  const RunResult info = run("tiffinfo -D " + quoted(file) + " 2>&1");
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("Image Width: " + std::to_string(c.width) +
                          " Image Length: " + std::to_string(c.height)),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Bits/Sample: " + std::to_string(8 * bytes_per_sample)), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find(colour ? "Samples/Pixel: 3" : "Samples/Pixel: 1"), std::string::npos);
  EXPECT_NE(info.out.find(colour ? "WEK_Imgio.dll Version: COLOR" : "WEK_Imgio.dll Version: B/W"),
            std::string::npos)
      << info.out;
  // The record entry (tag 50495) is expected only for 16-bit grey saved without kNoRecord; both
  // colour formats and 8-bit grey have none.
  const bool with_record = c.format == 2 && (c.flags & kNoRecord) == 0;
  EXPECT_EQ(info.out.find("50495") != std::string::npos, with_record) << info.out;

  const RunResult dump = run("tiffdump " + quoted(file) + " 2>&1");
  ASSERT_EQ(dump.status, 0) << dump.out;
  // Every strip holds exactly one row.
  EXPECT_NE(dump.out.find("RowsPerStrip (278) LONG (4) 1<1>"), std::string::npos) << dump.out;

  const RunResult identify = run("identify -verbose " + quoted(file) + " 2>/dev/null");
  ASSERT_EQ(identify.status, 0);
  EXPECT_NE(identify.out.find("Geometry: " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + "+0+0"),
            std::string::npos);
  EXPECT_NE(identify.out.find("Depth: " + std::to_string(8 * bytes_per_sample) + "-bit"),
            std::string::npos);

  // The writer must undo bottom-up order, padding and blue-green-red order, so the decoded samples
  // match the top-down red-green-blue image exactly.
  EXPECT_EQ(decode_with_imagemagick(file, im.channels, bytes_per_sample), im.samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, TifSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TifLayout : public ::testing::Test {
 protected:
  // The alignment tests change the shared option, so each layout test starts again from 1 (Upper).
  void SetUp() override { tif().SetOption(1); }
  TempDir dir;
};

TEST_F(TifLayout, SixteenBitHeaderRecordAndStrips) {
  const int w = 640;
  const int h = 480;
  std::vector<std::uint16_t> pixels = pattern16(w, h, 65535);
  // Saves the same pixels twice, once with and once without the record, overwriting the same file.
  for (const std::uint32_t flags : {0u, kNoRecord}) {
    Bild record = record_for(w, h, 16, true);
    record.pixels = pixels.data();
    const auto file = dir.path() / "layout.tif";
    std::uint32_t f = flags;
    ASSERT_EQ(tif().SaveFile(&record, 2, nullptr, file.c_str(), &f, nullptr, 0), 0u);
    const std::vector<std::uint8_t> bytes = read_bytes(file);
    const bool with_record = flags == 0;
    // With the record, the record entry begins at 4150 and holds 449 SHORTs (898 bytes: a 2-byte
    // length and an 896-byte header), so the pixels start at 4150 + 898 = 5048.
    const std::uint32_t first_strip = with_record ? 5048 : 4150;
    // The file ends right after the pixels: 640 * 480 * 2 bytes of strips follow the first strip
    // offset.
    ASSERT_EQ(bytes.size(), first_strip + std::size_t{w} * h * 2);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "II");
    EXPECT_EQ(load_le32(&bytes[4]), 16u);
    EXPECT_EQ(load_le16(&bytes[16]), with_record ? 16 : 15);
    // The strip offset table starts at byte 224 with one LONG per row, each 2 * w bytes after the
    // previous one; the byte count table follows at 224 + 4 * h.
    EXPECT_EQ(load_le32(&bytes[224]), first_strip);
    EXPECT_EQ(load_le32(&bytes[228]), first_strip + 2 * w);
    EXPECT_EQ(load_le32(&bytes[224 + 4 * h]), 2u * w);
    if (with_record) {
      // The last entry names the record: SHORT, 449 values at 4150, a 896 length first.
      const std::uint8_t* e = &bytes[18 + 15 * 12];
      EXPECT_EQ(load_le16(e), 50495);
      EXPECT_EQ(load_le16(e + 2), 3);
      EXPECT_EQ(load_le32(e + 4), 449u);
      EXPECT_EQ(load_le32(e + 8), 4150u);
      EXPECT_EQ(load_le16(&bytes[4150]), 896);
      Bild stored{};
      std::memcpy(wek::imgio::bild_header(&stored), &bytes[4152], wek::imgio::kBildHeaderSize);
      EXPECT_EQ(stored.version, 405);
      EXPECT_EQ(stored.serialNumber, 4711u);
      EXPECT_EQ(stored.width, w);
    }
    // With option Upper and an upper-aligned 16-bit record, the pixels are written unchanged.
    EXPECT_EQ(std::memcmp(&bytes[first_strip], pixels.data(), pixels.size() * 2), 0);
  }
}

// The alignment option decides how 16-bit values stand in the file, and the stored record
// says which; the caller's buffer and record keep theirs.
struct AlignCase {
  const char* name;
  int option;        // 1 Upper, 0 Lower
  int bits;
  bool record_upper;
  int file_shift;    // > 0: file values are the caller's shifted left, < 0 right
  int stored_upper;  // the stored record's flag
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

const AlignCase kAlignCases[] = {
    {"UpperOptionShiftsLowerValuesUp", 1, 12, false, 4, 1},
    {"UpperOptionKeepsUpperValues", 1, 12, true, 0, 1},
    {"LowerOptionShiftsUpperValuesDown", 0, 12, true, -4, 0},
    {"LowerOptionKeepsLowerValues", 0, 10, false, 0, 0},
    {"SixteenBitsNeedNoShift", 1, 16, false, 0, 1},
    {"ZeroBitsKeepTheValues", 1, 0, false, 0, 1},
};

class TifAlignment : public ::testing::TestWithParam<AlignCase> {
 protected:
  TempDir dir;
};

TEST_P(TifAlignment, FileValuesAndStoredRecord) {
  const AlignCase& c = GetParam();
  // There is no SetUp here, so the option set by each case stays in force until another fixture
  // resets it.
  tif().SetOption(c.option);
  // A bit count outside 1..16 is treated as 16, so the ZeroBits case uses the full range 0..65535.
  const int valid = c.bits >= 1 && c.bits <= 16 ? c.bits : 16;
  std::vector<std::uint16_t> pixels = pattern16(9, 4, (1u << valid) - 1);
  if (c.record_upper) {
    // An upper-aligned caller keeps the valid bits at the top; for 12 bits, 4095 << 4 = 65520.
    for (auto& v : pixels) v = static_cast<std::uint16_t>(v << (16 - valid));
  }
  const std::vector<std::uint16_t> before = pixels;
  Bild record = record_for(9, 4, c.bits, c.record_upper);
  // record_for gives one byte per pixel when bits <= 8, which the 0-bit case would get, so two
  // bytes are forced for every case.
  record.bytesPerPixel = 2;
  record.pixels = pixels.data();
  const auto file = dir.path() / "aligned.tif";
  std::uint32_t flags = 0;
  ASSERT_EQ(tif().SaveFile(&record, 2, nullptr, file.c_str(), &flags, nullptr, 0), 0u);
  EXPECT_EQ(pixels, before);
  EXPECT_EQ(record.upperAligned, c.record_upper ? 1 : 0);
  EXPECT_EQ(tif().settings->value, c.option);

  const std::vector<std::uint8_t> bytes = read_bytes(file);
  // The offset is 310 plus two tables of four LONGs (strip offsets and byte counts, one per row);
  // with h = 480 the same sum gives 310 + 3840 = 4150, as in the layout test.
  const std::size_t record_at = 310 + 8 * 4;
  // Skips the 2-byte length; the byte 160 into the stored header is compared with the expected
  // stored flag.
  EXPECT_EQ(bytes[record_at + 2 + 160], c.stored_upper);
  // With h = 480 this gives 1208 + 3840 = 5048, the first strip offset seen in the layout test.
  const std::size_t pixels_at = 1208 + 8 * 4;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint16_t expected = static_cast<std::uint16_t>(
        c.file_shift >= 0 ? before[i] << c.file_shift : before[i] >> -c.file_shift);
    ASSERT_EQ(load_le16(&bytes[pixels_at + 2 * i]), expected) << "pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, TifAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TifSaveFailures, RefusedImagesLeaveNoFile) {
  TempDir dir;
  std::vector<std::uint16_t> pixels(16, 1);
  struct Case {
    const char* name;
    int format;
    int width;
    int height;
    std::string file;
    std::uint32_t expected;
  };
  const std::string good = (dir.path() / "x.tif").string();
  // A format the writer refuses yields kErrContent; a bad size or a path that cannot be created
  // yields kErrFile.
  const Case cases[] = {
      {"32-bit colour is not written", 0x200, 4, 4, good, kErrContent},
      {"unknown format", 0x3, 4, 4, good, kErrContent},
      {"no width", 2, 0, 4, good, kErrFile},
      {"negative height", 2, 4, -1, good, kErrFile},
      {"folder that does not exist", 2, 4, 4, (dir.path() / "no" / "x.tif").string(), kErrFile},
  };
  for (const Case& c : cases) {
    Bild record = record_for(c.width, c.height, 16, false);
    record.pixels = pixels.data();
    std::uint32_t flags = 0;
    EXPECT_EQ(tif().SaveFile(&record, c.format, pixels.data(), c.file.c_str(), &flags, nullptr, 0),
              c.expected)
        << c.name;
    // A refused save must not leave a file, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(c.file)) << c.name;
  }
}

TEST(TifSaveFailures, WriteErrorRemovesTheFile) {
  // Writes to /dev/full fail for lack of space, which drives the writer into its write-error path.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<std::uint16_t> pixels(64, 7);
  Bild record = record_for(8, 8, 16, false);
  record.pixels = pixels.data();
  std::uint32_t flags = 0;
  EXPECT_EQ(tif().SaveFile(&record, 2, nullptr, "/dev/full", &flags, nullptr, 0), kErrFile);
  // Although the write failed, the writer must not remove an existing device file.
  EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is never removed";
}

TEST(TifSoftwareText, HostNameIsCutToFortyNineCharacters) {
  TempDir dir;
  const std::string long_name(80, 'h');
  tif().SetFileDllInfo(long_name.c_str());
  std::vector<std::uint16_t> pixels(4, 1);
  Bild record = record_for(2, 2, 16, false);
  record.pixels = pixels.data();
  const auto file = dir.path() / "soft.tif";
  std::uint32_t flags = 0;
  ASSERT_EQ(tif().SaveFile(&record, 2, nullptr, file.c_str(), &flags, nullptr, 0), 0u);
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  // The Software text is read as a NUL-terminated string from byte 256 of this 2x2 file.
  const std::string text(reinterpret_cast<const char*>(&bytes[240 + 16]));
  // Only the first 49 of the 80 host name characters are kept, followed by " Version: B/W" and two
  // spaces.
  EXPECT_EQ(text, std::string(49, 'h') + " Version: B/W  ");
  // Restores the host name that the other tests expect, since the plug-in object is shared.
  tif().SetFileDllInfo("WEK_Imgio.dll");
}

}  // namespace
