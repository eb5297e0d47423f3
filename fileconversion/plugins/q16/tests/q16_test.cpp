// The Q16 plug-in through its exported functions: the header layout byte for byte, the pixels
// as ImageMagick reads them raw at offset 1024, older and damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_under_test.h"
#include "wek/imgio/bild.h"
#include "wek/imgio/byte_order.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using namespace plugin_test;
using wek::imgio::Bild;
using wek::imgio::load_le16;
using wek::imgio::load_le32;
using wek::imgio::store_le16;
using wek::imgio::store_le32;
using wek::testsupport::TempDir;

// Result codes the plug-in's exports are expected to return, compared by value in the failure
// tests.
constexpr std::uint32_t kErrFormat = 0xA0120001;
constexpr std::uint32_t kErrRead = 0xA0123004;
constexpr std::uint32_t kErrTooManyPixels = 0xA0123003;
constexpr std::uint32_t kErrWrite = 0xA0124004;

// Opens the plug-in once and reuses it in every test of this file.
PluginUnderTest& q16() {
  static PluginUnderTest& plugin = PluginUnderTest::Open("FQ16");
  return plugin;
}

// A record whose header fields differ from zero, so a save followed by a load shows which fields
// survive; 8 bits or fewer gives one byte per pixel.
Bild record_for(int width, int height, int bits, bool upper) {
  Bild b{};
  b.width = width;
  b.height = height;
  b.bitsPerPixel = bits;
  b.bytesPerPixel = bits > 8 ? 2 : 1;
  b.upperAligned = upper ? 1 : 0;
  b.version = 405;
  b.processPercent = 100;
  b.colourTemperature = 6500;
  // Sets indices 0, 4 and 8, the diagonal of the 3 by 3 colour matrix.
  for (int i = 0; i < 9; i += 4) b.colourMatrix[i] = 1.0;
  const std::int32_t display[10] = {0, 65535, 0, 0, 65535, 0, 65535, 0, 65535, 0};
  std::memcpy(b.displaySet, display, sizeof display);
  b.colourSensor = 1;
  b.serialNumber = 815;
  std::strcpy(b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  return b;
}

// Spreads values over 0..maxval with a fixed multiplier, so neighbouring pixels differ; the first
// pixel is set to maxval so the largest value is always present.
std::vector<std::uint16_t> pattern(std::size_t count, std::uint32_t maxval) {
  std::vector<std::uint16_t> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) % (maxval + 1));
  v.front() = static_cast<std::uint16_t>(maxval);
  return v;
}

// Saves with format code 2 and expects success; the path is returned even when the save fails, so
// the caller's next check shows the failure.
std::filesystem::path save(const TempDir& dir, Bild& record) {
  const auto file = dir.path() / "image.q16";
  std::uint32_t flags = 0;
  EXPECT_EQ(q16().SaveFile(&record, 2, nullptr, file.c_str(), &flags, nullptr, 0), 0u);
  return file;
}

void write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // An empty vector has no data to write, so fwrite is skipped and the file stays empty.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Both results and both records are kept, so a test can compare what the file information and the
// load each reported.
struct Loaded {
  std::uint32_t info_result = 0;
  std::uint32_t result = 0;
  Bild info{};
  Bild record{};
  std::vector<std::uint16_t> pixels;
};

// As the image library loads: the file's size from the file information, a buffer of exactly
// that size, then the load.
Loaded load(const std::filesystem::path& file) {
  Loaded l;
  int out = -1;
  l.info_result = q16().GetFileInfo(&l.info, file.c_str(), nullptr, &out);
  EXPECT_EQ(out, 0);
  // Falls back to one pixel when the information fails or reports no size, so the load still gets
  // a valid buffer pointer.
  const std::size_t count = l.info_result == 0 && l.info.width > 0 && l.info.height > 0
                                ? static_cast<std::size_t>(l.info.width) * l.info.height
                                : 1;
  // The fill value marks every pixel the load leaves unwritten.
  l.pixels.assign(count, 0xABCD);
  l.record.pixels = l.pixels.data();
  out = -1;
  l.result = q16().LoadFile(&l.record, 2, nullptr, file.c_str(), nullptr, &out);
  EXPECT_EQ(out, 0);
  return l;
}

TEST(Q16Write, HeaderFieldsRecordAndPixels) {
  TempDir dir;
  const int w = 1280;
  const int h = 1024;
  std::vector<std::uint16_t> pixels = pattern(std::size_t{w} * h, 65535);
  const std::vector<std::uint16_t> before = pixels;
  Bild record = record_for(w, h, 16, true);
  // Version 404 and the changed second display set differ from what the file stores, so the checks
  // below show that the save rewrote them in the caller's record.
  record.version = 404;
  record.displaySet2[3] = 77;
  record.pixels = pixels.data();
  const auto file = save(dir, record);
  // The save must not change the caller's pixel buffer.
  EXPECT_EQ(pixels, before);
  // The caller's record says what the file stores.
  EXPECT_EQ(record.version, 405);
  EXPECT_EQ(std::memcmp(record.displaySet2, record.displaySet, sizeof record.displaySet), 0);

  const std::vector<std::uint8_t> bytes = read_bytes(file);
  // 1024 header bytes plus 1280 x 1024 pixels at two bytes each: 1024 + 2621440 = 2622464.
  ASSERT_EQ(bytes.size(), 2622464u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "WEK-");
  // File size, header length, width and height as little-endian 32-bit fields at 4, 8, 12 and 16.
  EXPECT_EQ(load_le32(&bytes[4]), 2622464u);
  EXPECT_EQ(load_le32(&bytes[8]), 1024u);
  EXPECT_EQ(load_le32(&bytes[12]), 1280u);
  EXPECT_EQ(load_le32(&bytes[16]), 1024u);
  EXPECT_EQ(load_le32(&bytes[20]), 0xFFFFFFFFu);
  EXPECT_EQ(load_le32(&bytes[24]), 1u);
  // The first display set is repeated field by field from offset 28 to 67.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<std::int32_t>(load_le32(&bytes[28 + 4 * i])), record.displaySet[i]);
  // Zero here because the record is not a double image; compare the marker in the next test.
  EXPECT_EQ(load_le16(&bytes[68]), 0);
  for (std::size_t i = 70; i < 128; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // The full image record is copied from offset 128.
  EXPECT_EQ(std::memcmp(&bytes[128], wek::imgio::bild_header(&record), wek::imgio::kBildHeaderSize), 0);

  // ImageMagick reads the pixels as raw grey at offset 1024.
  AnyMap map;
  // An independent decoder reads the pixel area as raw little-endian 16-bit grey starting at byte
  // 1024, which checks the layout without going through the plug-in.
  ASSERT_TRUE(decode_with("/usr/bin/convert-im6.q16 -size 1280x1024+1024 -depth 16 -endian LSB gray:" +
                              quoted(file) + " pgm:-",
                          map));
  ASSERT_EQ(map.width, w);
  ASSERT_EQ(map.height, h);
  for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(map.samples[i], before[i]) << i;
}

TEST(Q16Write, OneBytePerPixelAndDoubleImageMarker) {
  TempDir dir;
  // Six 8-bit pixels for a 3 x 2 image, passed through the record's 16-bit pixel pointer.
  std::vector<std::uint8_t> bytes8 = {1, 2, 3, 250, 251, 252};
  Bild record = record_for(3, 2, 8, false);
  record.doubleImage = 1;
  record.displaySet2[0] = 99;
  record.pixels = reinterpret_cast<std::uint16_t*>(bytes8.data());
  const auto file = save(dir, record);
  EXPECT_EQ(record.displaySet2[0], 99) << "a double image keeps its second display set";
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  // One byte per pixel: 1024 + 3 x 2 = 1030.
  ASSERT_EQ(bytes.size(), 1024u + 6);
  EXPECT_EQ(load_le32(&bytes[4]), 1030u);
  // A double image writes this value at offset 68, where a single image has zero.
  EXPECT_EQ(load_le16(&bytes[68]), 0x5344);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1024, bytes.end()), bytes8);

  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.record.bytesPerPixel, 1);
  EXPECT_EQ(std::memcmp(l.pixels.data(), bytes8.data(), bytes8.size()), 0);
  EXPECT_EQ(l.record.doubleImage, 1);
}

TEST(Q16Write, Failures) {
  TempDir dir;
  std::vector<std::uint16_t> pixels(16, 3);
  Bild record = record_for(4, 4, 16, false);
  record.pixels = pixels.data();
  std::uint32_t flags = 0;
  const auto file = dir.path() / "x.q16";
  // Format codes other than 2 are refused before any file is created, as the existence check below
  // shows.
  EXPECT_EQ(q16().SaveFile(&record, 1, nullptr, file.c_str(), &flags, nullptr, 0), kErrFormat);
  EXPECT_EQ(q16().SaveFile(&record, 0x100, nullptr, file.c_str(), &flags, nullptr, 0), kErrFormat);
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto missing = dir.path() / "no" / "x.q16";
  // The parent folder does not exist, so the file cannot be created.
  EXPECT_EQ(q16().SaveFile(&record, 2, nullptr, missing.c_str(), &flags, nullptr, 0), kErrWrite);
  // Creating the file works but the writes fail; the check after it shows the failed save leaves
  // the device in place.
  EXPECT_EQ(q16().SaveFile(&record, 2, nullptr, "/dev/full", &flags, nullptr, 0), kErrWrite);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  record.pixels = nullptr;
  // Missing pixels are refused as a format error before any file is created.
  EXPECT_EQ(q16().SaveFile(&record, 2, nullptr, file.c_str(), &flags, nullptr, 0), kErrFormat);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Lower-aligned values above the record's bit depth are clipped to its largest value;
// upper-aligned files come back as stored.
struct ClipCase {
  const char* name;
  int bits;
  bool upper;
  std::uint16_t stored;
  std::uint16_t loaded;
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

// The lower-aligned limit is 2^bits - 1: 4095 for 12 bits and 16383 for 14; 16 bits keeps every
// value, and upper-aligned pixels are copied unchanged.
const ClipCase kClipCases[] = {
    {"TwelveBitsLowerClipsAt4095", 12, false, 5000, 4095},
    {"TwelveBitsLowerKeepsValidValues", 12, false, 4095, 4095},
    {"FourteenBitsLowerKeeps5000", 14, false, 5000, 5000},
    {"FourteenBitsLowerClipsAt16383", 14, false, 20000, 16383},
    {"SixteenBitsLowerKeepsAll", 16, false, 65535, 65535},
    {"UpperAlignedKeepsAll", 12, true, 5000, 5000},
};

class Q16Clip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Q16Clip, LoadedValue) {
  const ClipCase& c = GetParam();
  TempDir dir;
  // Only the first pixel tests the limit; the small values after it pass unchanged at every depth.
  std::vector<std::uint16_t> pixels = {c.stored, 1, 2, 3};
  Bild record = record_for(2, 2, c.bits, c.upper);
  record.pixels = pixels.data();
  const auto file = save(dir, record);
  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.pixels[0], c.loaded);
  EXPECT_EQ(l.pixels[3], 3);
  EXPECT_EQ(l.record.bitsPerPixel, c.bits);
  // The serial number survives the round trip, so the image record was read back as well.
  EXPECT_EQ(l.record.serialNumber, 815u);
}

INSTANTIATE_TEST_SUITE_P(Depths, Q16Clip, ::testing::ValuesIn(kClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Older and damaged headers, put together field by field.

struct Header {
  // A 1024-byte header of zeros with the magic and the four size fields; the file size field is
  // the header length plus the given pixel byte count, whatever bytes follow.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1024, 0);
  Header(std::int32_t width, std::int32_t height, std::int32_t header_length, std::int64_t pixel_bytes) {
    std::memcpy(bytes.data(), "WEK-", 4);
    store_le32(&bytes[4], static_cast<std::uint32_t>(header_length + pixel_bytes));
    store_le32(&bytes[8], static_cast<std::uint32_t>(header_length));
    store_le32(&bytes[12], static_cast<std::uint32_t>(width));
    store_le32(&bytes[16], static_cast<std::uint32_t>(height));
  }
  // Fills the fields that follow the sizes: the field at 20, the colour flag at 24, ten display
  // values counting up from first_display, and the double-image marker when asked.
  void short_fields(std::int32_t colour, std::int32_t first_display, bool double_image) {
    store_le32(&bytes[20], 0xFFFFFFFFu);
    store_le32(&bytes[24], static_cast<std::uint32_t>(colour));
    for (int i = 0; i < 10; ++i) store_le32(&bytes[28 + 4 * i], static_cast<std::uint32_t>(first_display + i));
    if (double_image) store_le16(&bytes[68], 0x5344);
  }
  void record(const Bild& r) { std::memcpy(&bytes[128], wek::imgio::bild_header(&r), wek::imgio::kBildHeaderSize); }
  // Pixel values starting at `at`, after the header (the file grows as needed).
  void pixels(std::size_t at, const std::vector<std::uint16_t>& values) {
    // Grows the file to hold the values, so pixels may start beyond the 1024 bytes built first.
    if (bytes.size() < at + 2 * values.size()) bytes.resize(at + 2 * values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) store_le16(&bytes[at + 2 * i], values[i]);
  }
};

TEST(Q16ReadOld, HeaderLength512TakesTheRecordAndPixelsFrom512) {
  TempDir dir;
  // A 512-byte header followed by 12 pixel bytes, six 16-bit pixels for 3 x 2.
  Header h(3, 2, 512, 12);
  h.short_fields(0, 10, false);
  // An upper-aligned record, so the loaded pixels come back exactly as written.
  Bild r = record_for(3, 2, 12, true);
  h.record(r);
  // The record's reserved tail overlaps the pixels; it is not part of a normalised record.
  h.pixels(512, {100, 200, 300, 400, 500, 600});
  const auto file = dir.path() / "old512.q16";
  write_file(file, h.bytes);
  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.record.serialNumber, 815u);
  EXPECT_EQ(l.record.upperAligned, 1);
  EXPECT_EQ(l.pixels, (std::vector<std::uint16_t>{100, 200, 300, 400, 500, 600}));
}

TEST(Q16ReadOld, ShortFieldsOfAHeaderOf128Bytes) {
  TempDir dir;
  // A 128-byte header has room for no image record, so the fields must come from the short area
  // alone.
  Header h(2, 2, 128, 8);
  h.short_fields(1, 40, true);
  h.pixels(128, {1, 5000, 3, 4});
  const auto file = dir.path() / "old128.q16";
  write_file(file, h.bytes);
  const Loaded l = load(file);
  // The file information and the load must agree on every field.
  for (const Bild* r : {&l.info, &l.record}) {
    EXPECT_EQ(r->colourSensor, 1);
    EXPECT_EQ(r->displaySet[0], 40);
    EXPECT_EQ(r->displaySet[9], 49);
    EXPECT_EQ(r->doubleImage, 1);
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(r->height, 2);
    EXPECT_EQ(r->bitsPerPixel, 16);
    EXPECT_EQ(r->upperAligned, 0);
    EXPECT_EQ(r->version, 405);
  }
  ASSERT_EQ(l.result, 0u);
  // 5000 is kept because the record reads as 16 bits deep, where no value is clipped.
  EXPECT_EQ(l.pixels, (std::vector<std::uint16_t>{1, 5000, 3, 4}));
}

TEST(Q16ReadOld, WithoutShortFieldsTheDefaultDisplayValues) {
  TempDir dir;
  // A 64-byte header ends before the short fields; the file is still 1024 bytes long, but its size
  // field announces only 66, so one pixel is read from offset 64.
  Header h(1, 1, 64, 2);
  h.pixels(64, {9});
  const auto file = dir.path() / "old64.q16";
  write_file(file, h.bytes);
  const Loaded l = load(file);
  ASSERT_EQ(l.result, 0u);
  // The display values filled in when the header does not carry them.
  const std::int32_t expected[10] = {0, 4095, 0, 100, 4095, 0, 4095, 100, 4095, 0};
  EXPECT_EQ(std::memcmp(l.record.displaySet, expected, sizeof expected), 0);
  EXPECT_EQ(l.record.colourSensor, 0);
  EXPECT_EQ(l.pixels[0], 9);
}

TEST(Q16ReadOld, HeaderOf200BytesCarriesNoRecordForEitherReader) {
  // The bytes at 128 are pixels here; a stray record in them must not give the file
  // information another size than the image read.
  TempDir dir;
  // A 200-byte header: two pixels at offset 200, inside the area where a full header would keep
  // its record.
  Header h(2, 1, 200, 4);
  h.short_fields(0, 0, false);
  // The stray record claims 1000 x 1000; trusting it would have the caller allocate far too much
  // and mismatch the load.
  Bild big = record_for(1000, 1000, 16, true);
  h.record(big);
  h.pixels(200, {7, 8});
  const auto file = dir.path() / "old200.q16";
  write_file(file, h.bytes);
  const Loaded l = load(file);
  EXPECT_EQ(l.info.width, 2);
  EXPECT_EQ(l.info.height, 1);
  ASSERT_EQ(l.result, 0u);
  EXPECT_EQ(l.record.width, 2);
  EXPECT_EQ(l.pixels, (std::vector<std::uint16_t>{7, 8}));
}

// A damaged file and the codes expected from the file information and from the load.
struct BadCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
  std::uint32_t info;
  std::uint32_t load;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// A valid 4 x 2 file of 1024 + 16 bytes with an upper-aligned 16-bit record; each bad case changes
// one part of it.
std::vector<std::uint8_t> good_file() {
  Header h(4, 2, 1024, 16);
  h.short_fields(0, 0, false);
  h.record(record_for(4, 2, 16, true));
  h.pixels(1024, {1, 2, 3, 4, 5, 6, 7, 8});
  return h.bytes;
}

// Worked cases: with a file size of 10 the load computes 10 - 1024 < 0 and refuses; 17 pixel bytes
// exceed the 4 x 2 x 2 = 16 capacity; negative or zero sizes give a capacity of 0, so any pixel
// bytes are too many; a file cut to 1030 holds 6 of its 16 pixel bytes.
const BadCase kBadCases[] = {
    {"Empty", [] { return std::vector<std::uint8_t>{}; }, kErrRead, kErrRead},
    {"ShorterThanTheHeader", [] { auto f = good_file(); f.resize(1000); return f; }, kErrRead, kErrRead},
    {"NoMagic", [] { auto f = good_file(); f[3] = '_'; return f; }, kErrRead, kErrRead},
    {"CutShortInThePixels", [] { auto f = good_file(); f.resize(1030); return f; }, kErrRead, kErrRead},
    {"HeaderLengthBeyondTheFile",
     [] { Header h(4, 2, 100000, 16); return h.bytes; }, kErrRead, kErrRead},
    {"NegativeHeaderLength", [] { Header h(4, 2, -8, 16); return h.bytes; }, kErrRead, kErrRead},
    {"FileSizeBelowTheHeaderLength",
     [] { auto f = good_file(); store_le32(&f[4], 10); return f; }, 0u, kErrRead},
    {"MorePixelBytesThanTheImage",
     [] { Header h(2, 2, 1024, 17); h.pixels(1024, std::vector<std::uint16_t>(9, 1)); return h.bytes; }, 0u,
     kErrTooManyPixels},
    {"NegativeWidth", [] { Header h(-4, 2, 1024, 16); return h.bytes; }, 0u, kErrTooManyPixels},
    {"NoHeight", [] { Header h(4, 0, 1024, 16); return h.bytes; }, 0u, kErrTooManyPixels},
};

// A size the file cannot hold the pixels of is not told: callers allocate what the file
// information tells.
TEST(Q16FileInfo, SizeWhosePixelsTheFileLacksIsRefused) {
  TempDir dir;
  // A 65535 x 65535 image would need billions of bytes after the header, but the file holds only
  // 8.
  Header h(65535, 65535, 1024, 8);
  h.pixels(1024, {1, 2, 3, 4});
  const auto file = dir.path() / "huge.q16";
  write_file(file, h.bytes);
  Bild info{};
  int out = -1;
  // The information is refused outright rather than reporting a size the caller would allocate
  // for.
  EXPECT_EQ(q16().GetFileInfo(&info, file.c_str(), nullptr, &out), kErrRead);
  EXPECT_EQ(out, 0);
}

class Q16ReadBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(Q16ReadBad, RefusedWithTheDocumentedCode) {
  const BadCase& c = GetParam();
  TempDir dir;
  const auto file = dir.path() / "bad.q16";
  write_file(file, c.make());
  Loaded l;
  int out = -1;
  l.info_result = q16().GetFileInfo(&l.info, file.c_str(), nullptr, &out);
  // The information result is checked separately from the load, since several cases let one pass
  // and not the other.
  EXPECT_EQ(l.info_result, c.info);
  // A buffer of what the caller may know for sure: four pixels at most.
  std::vector<std::uint16_t> pixels(8, 0xABCD);
  Bild record{};
  record.pixels = pixels.data();
  const std::uint32_t result = q16().LoadFile(&record, 2, nullptr, file.c_str(), nullptr, &out);
  EXPECT_EQ(result, c.load);
}

INSTANTIATE_TEST_SUITE_P(Damaged, Q16ReadBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Q16Read, CutShortFileStillFillsTheRecordAndWhatItHolds) {
  TempDir dir;
  auto bytes = good_file();
  bytes.resize(1024 + 6);
  const auto file = dir.path() / "cut.q16";
  write_file(file, bytes);
  std::vector<std::uint16_t> pixels(8, 0xABCD);
  Bild record{};
  record.pixels = pixels.data();
  // The load still reports a read error, but it fills the header and the pixels it has.
  EXPECT_EQ(q16().LoadFile(&record, 2, nullptr, file.c_str(), nullptr, nullptr), kErrRead);
  EXPECT_EQ(record.width, 4);
  EXPECT_EQ(record.height, 2);
  // Six bytes give the first three pixels; the rest are zeroed, not left at the fill value.
  EXPECT_EQ(pixels, (std::vector<std::uint16_t>{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST(Q16Read, FileWithoutPixelBytesGivesZeroPixels) {
  // The header announces no pixel bytes at all: nothing is read, nothing is copied from.
  TempDir dir;
  auto bytes = good_file();
  bytes.resize(1024);
  // A file size equal to the header length means zero pixel bytes, so the read counts as complete.
  store_le32(&bytes[4], 1024);
  const auto file = dir.path() / "empty.q16";
  write_file(file, bytes);
  std::vector<std::uint16_t> pixels(8, 0xABCD);
  Bild record{};
  record.pixels = pixels.data();
  EXPECT_EQ(q16().LoadFile(&record, 2, nullptr, file.c_str(), nullptr, nullptr), 0u);
  EXPECT_EQ(record.width, 4);
  EXPECT_EQ(record.upperAligned, 1);
  // All 4 x 2 pixels are zeroed, even though no byte was read.
  EXPECT_EQ(pixels, std::vector<std::uint16_t>(8, 0));
}

TEST(Q16Read, WrongFormatCodeAndMissingFile) {
  std::uint16_t pixel = 0;
  Bild record{};
  record.pixels = &pixel;
  int out = -1;
  // The format code is checked before the file, so a missing file still gives a format error.
  EXPECT_EQ(q16().LoadFile(&record, 1, nullptr, "/nonexistent.q16", nullptr, &out), kErrFormat);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(q16().LoadFile(&record, 2, nullptr, "/nonexistent.q16", nullptr, &out), kErrRead);
  // The file information takes no format code, so a missing file gives a read error.
  EXPECT_EQ(q16().GetFileInfo(&record, "/nonexistent.q16", nullptr, &out), kErrRead);
}

}  // namespace
