// Files written by the container writer, read by libtiff's own tools; files written by
// libtiff (tiffcp copies of ours) read by the container reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mm_test_fixture.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Skips nothing itself: it only checks that all three tools exist at their fixed paths, and SetUp
// skips the whole test when any one is missing.
bool have_tools() { return fs::exists("/usr/bin/tiffinfo") && fs::exists("/usr/bin/tiffcp") && fs::exists("/usr/bin/tiffdump"); }

// Each test gets its own temporary directory, and path() builds file names inside it, so the cases
// cannot see one another's files.
class ImgioLibtiffTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops the test before its body runs, so the test bodies need no check of
    // their own.
    if (!have_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  wek::testsupport::TempDir dir_;
};

TEST_F(ImgioLibtiffTools, TiffinfoReadsEveryDirectory) {
  struct Case {
    const char* name;
    int bits, kind, count;
  };
  // Each case writes 40x30 images of its bit depth and kind; an image carries a record unless its
  // index mod 3 is 2, so images 2, 5 and 8 have none.
  for (const Case c : {Case{"g16.tif", 16, 1, 120}, Case{"g8.tif", 8, 1, 7}, Case{"rgb.tif", 24, 1, 5},
                       Case{"g16.wekraw", 16, 2, 101}, Case{"rgb.wekraw", 24, 2, 3}, Case{"hundred.tif", 16, 1, 100},
                       Case{"rgb48.tif", 48, 1, 2}, Case{"rgb48.wekraw", 48, 2, 2}}) {
    SCOPED_TRACE(c.name);
    Written w;
    ASSERT_EQ(write_recording(make_info(path(c.name), 40, 30, c.bits, c.kind), c.count,
                              [](int i) { return i % 3 != 2; }, w),
              0);
    const TiffInfo t = tiffinfo(path(c.name));
    EXPECT_EQ(t.status, 0) << t.err;
    // On failure only the last 3000 characters of tiffinfo's output are shown: output of 5000
    // characters is shown from offset 2000, and shorter output is shown whole.
    EXPECT_EQ(t.directories(), static_cast<std::size_t>(c.count)) << t.out.substr(t.out.size() > 3000 ? t.out.size() - 3000 : 0);
    EXPECT_EQ(count_of(t.out, "Image Width: 40 Image Length: 30"), static_cast<std::size_t>(c.count));
    EXPECT_EQ(t.err.find("Error"), std::string::npos) << t.err.substr(0, 2000);
    EXPECT_EQ(t.err.find("not sorted"), std::string::npos);
    // The expected counts treat 8-bit and 24-bit files as 8 bits per sample, and 16-bit and 48-bit
    // files as 16 bits per sample.
    EXPECT_EQ(count_of(t.out, c.bits == 24 || c.bits == 8 ? "Bits/Sample: 8" : "Bits/Sample: 16"),
              static_cast<std::size_t>(c.count));
    // The writer produces 48-bit files, but the reader must refuse them at Open with kMMBadBits.
    if (c.bits == 48) {
      // Written for other programs; the container reader takes 8, 16 and 24 bits only.
      CMMFileReader r;
      EXPECT_EQ(r.Open(path(c.name)), kMMBadBits);
    }
  }
}

TEST_F(ImgioLibtiffTools, TiffdumpShowsBigTiffHeaderAndRecordTag) {
  Written w;
  // Two images, and only image 0 has a record, so the record tag's line must appear exactly once
  // in the dump.
  ASSERT_EQ(write_recording(make_info(path("r.wekraw"), 16, 8, 16, 2), 2, [](int i) { return i == 0; }, w), 0);
  // The path is put in single quotes so that the shell passes it to tiffdump as one argument.
  const std::string out = run("tiffdump '" + path("r.wekraw") + "'");
  EXPECT_NE(out.find("Magic: 0x4949 <little-endian> Version: 0x2b <BigTIFF>"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "50495 (0xc53f) BYTE (1) 904<"), 1u) << out;  // image 1 has no record
  EXPECT_EQ(count_of(out, "Directory "), 2u);
}

TEST_F(ImgioLibtiffTools, CopiesMadeByTiffcpReadBack) {
  // Our 16-bit and 8-bit recordings, converted by libtiff in the ways other programs write.
  struct Case {
    const char* options;
    int bits;
    int error;  // what the reader answers
  };
  // Each case passes its options to tiffcp; the last two compressions must be refused at Open, and
  // every other copy must read back in full.
  const Case cases[] = {
      {"", 16, 0},
      {"-c lzw", 16, 0},
      {"-c lzw:2", 16, 0},
      {"-c lzw:2 -r 3", 16, 0},
      {"-c lzw:2 -r 1", 8, 0},
      {"-c lzw:2", 24, 0},
      {"-B", 16, 0},
      {"-B -c lzw:2 -r 4", 16, 0},
      {"-r 1", 16, 0},
      {"-8", 16, 0},
      {"-8 -c lzw:2 -r 5", 16, 0},
      {"-c packbits", 16, kMMBadCompression},
      {"-c zip", 16, kMMBadCompression},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " bits " + std::to_string(c.bits));
    const std::string src = path("src.tif"), dst = path("copy.tif");
    Written w;
    // Four 50x17 images without records, so expect_reads_back expects a record length of 0 for
    // each image.
    ASSERT_EQ(write_recording(make_info(src, 50, 17, c.bits, 1), 4, [](int) { return false; }, w), 0);
    int status = -1;
    const std::string out = run(std::string("tiffcp ") + c.options + " '" + src + "' '" + dst + "'", &status);
    ASSERT_EQ(status, 0) << out;
    CMMFileReader r;
    ASSERT_EQ(r.Open(dst), c.error);
    // A refused copy ends its case after Open; only accepted copies are compared pixel by pixel.
    if (c.error != 0) continue;
    expect_reads_back(dst, w);
  }
}

// Each case damages a fresh copy of one good two-image LZW file. Image 0 must still read back when
// Open succeeds, and image 1 must give the case's read error.
TEST_F(ImgioLibtiffTools, DamagedLzwFiles) {
  // An LZW copy with strips of 4 rows (5 strips of a 17-row image), damaged in place.
  const std::string src = path("src.tif"), lzw = path("lzw.tif"), bad = path("bad.tif");
  Written w;
  ASSERT_EQ(write_recording(make_info(src, 50, 17, 16, 1), 2, [](int) { return false; }, w), 0);
  ASSERT_EQ(std::system(("tiffcp -c lzw:2 -r 4 '" + src + "' '" + lzw + "'").c_str()), 0);
  const auto good = read_bytes(lzw);
  // classic_ifds gives the offset of each directory; two images mean two directories.
  const auto ifds = classic_ifds(good);
  ASSERT_EQ(ifds.size(), 2u);
  // rows is the file offset of the first directory's RowsPerStrip entry. In a classic entry the
  // type is at +2, the count at +4 and the value at +8, which is what the damage below writes to.
  const std::size_t rows = classic_entry(good, ifds[0], tiff::kRowsPerStrip);
  // Element i of a SHORT or LONG array entry (libtiff picks the smaller type when it fits).
  auto element = [](const std::vector<std::uint8_t>& f, std::size_t entry, std::size_t i) -> std::size_t {
    const bool is_short = load_le16(f.data() + entry + 2) == tiff::kTypeShort;
    const std::size_t at = load_le32(f.data() + entry + 8) + i * (is_short ? 2 : 4);
    return at;
  };
  // Reads the element at `at` with the width given by the entry's type.
  auto value = [](const std::vector<std::uint8_t>& f, std::size_t entry, std::size_t at) -> std::uint32_t {
    return load_le16(f.data() + entry + 2) == tiff::kTypeShort ? load_le16(f.data() + at) : load_le32(f.data() + at);
  };
  ASSERT_NE(rows, 0u);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int open_error;
    int read_error;  // reading image 1
  };
  // "missing" overwrites the entry's tag number, so the directory no longer names RowsPerStrip;
  // "larger" claims 8 rows per strip where tiffcp wrote 4.
  const Case cases[] = {
      {"RowsPerStrip 0", [&](auto& f) { store_le32(f.data() + rows + 8, 0); }, kMMInvalidFile, 0},
      {"RowsPerStrip missing with several strips", [&](auto& f) { store_le16(f.data() + rows, 999); }, kMMInvalidFile, 0},
      {"RowsPerStrip larger than the strips", [&](auto& f) { store_le32(f.data() + rows + 8, 8); }, kMMInvalidFile, 0},
      {"Predictor 3", [&](auto& f) { store_le16(f.data() + classic_entry(f, ifds[0], tiff::kPredictor) + 8, 3); },
       kMMBadCompression, 0},
      {"strip count of a later image", [&](auto& f) { store_le32(f.data() + classic_entry(f, ifds[1], tiff::kStripByteCounts) + 4, 4); },
       kMMInvalidFile, 0},
      {"first image's strip beyond the end", [&](auto& f) {
         const std::size_t e = classic_entry(f, ifds[0], tiff::kStripOffsets);
         // Moves the fifth strip (index 4) of image 0 so that it starts exactly at the file's end.
         store_le32(f.data() + element(f, e, 4), static_cast<std::uint32_t>(f.size()));
       }, kMMInvalidFile, 0},
      {"first image wider than its strips can decode to", [&](auto& f) {
         // A width of 65535 with 2 compressed bytes per strip cannot decode to the rows each strip
         // must give.
         store_le16(f.data() + classic_entry(f, ifds[0], tiff::kImageWidth) + 8, 65535);
         const std::size_t e = classic_entry(f, ifds[0], tiff::kStripByteCounts);
         for (std::size_t i = 0; i < 5; ++i) {
           const std::size_t at = element(f, e, i);
           load_le16(f.data() + e + 2) == tiff::kTypeShort ? store_le16(f.data() + at, 2) : store_le32(f.data() + at, 2);
         }
       }, kMMInvalidFile, 0},
      {"strip beyond the end", [&](auto& f) {
         const std::size_t e = classic_entry(f, ifds[1], tiff::kStripOffsets);
         // store_le32 below assumes 4-byte elements, so the case first requires the array to be
         // LONG.
         ASSERT_EQ(load_le16(f.data() + e + 2), tiff::kTypeLong);
         store_le32(f.data() + element(f, e, 1), static_cast<std::uint32_t>(f.size()));
       }, 0, kMMCannotRead},
      {"strip byte count beyond the end", [&](auto& f) {
         const std::size_t e = classic_entry(f, ifds[1], tiff::kStripByteCounts);
         store_le16(f.data() + e + 2, tiff::kTypeLong);
         // Five LONG counts take 20 bytes, so an array starting 8 bytes before the end runs past
         // it.
         store_le32(f.data() + e + 8, static_cast<std::uint32_t>(f.size() - 8));  // counts read past the end
       }, 0, kMMCannotRead},
      {"garbage instead of LZW codes", [&](auto& f) {
         const std::size_t offsets = classic_entry(f, ifds[1], tiff::kStripOffsets);
         const std::size_t counts = classic_entry(f, ifds[1], tiff::kStripByteCounts);
         const std::uint32_t strip = value(f, offsets, element(f, offsets, 0));
         const std::uint32_t n = value(f, counts, element(f, counts, 0));
         // A failed ASSERT inside this lambda only returns from the lambda; the test is still
         // marked failed.
         ASSERT_LT(strip + n, f.size());
         for (std::uint32_t i = 0; i < n; ++i) f[strip + i] = static_cast<std::uint8_t>(0xFF - i);
       }, 0, kMMCannotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the good bytes, so damage from one case never carries into the next.
    auto f = good;
    c.damage(f);
    write_bytes(bad, f);
    CMMFileReader r;
    ASSERT_EQ(r.Open(bad), c.open_error);
    if (c.open_error != 0) continue;
    // The buffer holds one 16-bit 50x17 image. len is reset before every ReadImage because
    // ReadImage writes back into it.
    std::vector<std::uint8_t> buf(50 * 17 * 2);
    std::uint64_t len = buf.size();
    EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 0), 0);
    // Image 0 must read back correctly, because every case that gets this far damages only image
    // 1's directory or strips.
    EXPECT_EQ(buf, w.images[0]);
    len = buf.size();
    EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 1), c.read_error);
  }

  // A single strip needs no RowsPerStrip.
  ASSERT_EQ(std::system(("tiffcp -c lzw:2 -r 17 '" + src + "' '" + lzw + "'").c_str()), 0);
  auto one = read_bytes(lzw);
  store_le16(one.data() + classic_entry(one, classic_ifds(one)[0], tiff::kRowsPerStrip), 999);
  write_bytes(bad, one);
  expect_reads_back(bad, w);
}

}  // namespace
}  // namespace wek::imgio
