/*
 * Writes recordings with CMMFileSaver, through write_recording or image by image, and reads them
 * back with CMMFileReader, checking the stored bytes as well as the pixels. The parameterised
 * suite covers 8, 16 and 24 bits in classic TIFF (kind 1) and BigTIFF (kind 2), each with all, no
 * or alternate image records. The other tests cover: splitting into continuation files and
 * deleting stale ones, where IFD blocks land between strips, a write cut short by RLIMIT_FSIZE,
 * the form of the record tag, bottom-up padded rows with red/blue swap, and the refusal of bad
 * information and arguments.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "mm_test_fixture.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct RoundTrip {
  const char* name;
  int bits;
  int kind;
  // With mode 2, only even-numbered images carry a record.
  int records;  // 0 none, 1 all, 2 every other
};

// gtest uses this to print a case by its name instead of its raw bytes.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

class ImgioContainerRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ImgioContainerRoundTrip, ReadsBackExactly) {
  const RoundTrip& c = GetParam();
  wek::testsupport::TempDir dir;
  const std::string file = (dir.path() / (c.kind == 1 ? "rec.tif" : "rec.wekraw")).string();
  Written w;
  ASSERT_EQ(write_recording(make_info(file, 37, 23, c.bits, c.kind), 12,
                            [&](int i) { return c.records == 1 || (c.records == 2 && i % 2 == 0); }, w),
            0);
  expect_reads_back(file, w);
  CMMFileReader r;
  ASSERT_EQ(r.Open(file), 0);
  CMMInputFileInfo info;
  ASSERT_EQ(r.GetFileInfo(info), 0);
  EXPECT_EQ(info.width, 37);
  EXPECT_EQ(info.height, 23);
  EXPECT_EQ(info.bits, c.bits);
  EXPECT_EQ(info.software, "wek imgio test");
  // Kind 1 is read back as little-endian TIFF, kind 2 as little-endian BigTIFF.
  EXPECT_EQ(info.kind, c.kind == 1 ? FileKind::tiff_le : FileKind::bigtiff_le);
}

INSTANTIATE_TEST_SUITE_P(
    ImgioKinds, ImgioContainerRoundTrip,
    ::testing::Values(RoundTrip{"tif8", 8, 1, 1}, RoundTrip{"tif16", 16, 1, 1}, RoundTrip{"tif24", 24, 1, 1},
                      RoundTrip{"tif16_norecord", 16, 1, 0}, RoundTrip{"tif8_mixed", 8, 1, 2},
                      RoundTrip{"big8", 8, 2, 1}, RoundTrip{"big16", 16, 2, 1}, RoundTrip{"big24", 24, 2, 2},
                      RoundTrip{"big16_norecord", 16, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImgioContainerWriter, ContinuationFilesAndStaleOnesRemoved) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    wek::testsupport::TempDir dir;
    const std::string ext = kind == 1 ? ".tif" : ".wekraw";
    const std::string file = (dir.path() / ("rec" + ext)).string();
    // Left over from a longer recording of the same name.
    for (int n : {1, 2, 3, 4, 5}) write_bytes(continuation_name((dir.path() / "rec").string(), n, ext), {1, 2, 3});
    CMMFileInfo info = make_info(file, 64, 32, 16, kind);
    // Room for three images per file.
    info.tiff_size_limit = info.bigtiff_size_limit = 3 * (info.image_size + 900 + 300) + 400;
    Written w;
    ASSERT_EQ(write_recording(info, 8, [](int) { return true; }, w), 0);
    EXPECT_TRUE(fs::exists(dir.path() / ("rec@0001" + ext)));
    EXPECT_TRUE(fs::exists(dir.path() / ("rec@0002" + ext)));
    for (int n : {3, 4, 5}) EXPECT_FALSE(fs::exists(continuation_name((dir.path() / "rec").string(), n, ext))) << n;
    expect_reads_back(file, w);
    // Opening a continuation file opens the whole recording.
    expect_reads_back((dir.path() / ("rec@0002" + ext)).string(), w);
  }
}

TEST(ImgioContainerWriter, IfdBlocksFollowTheirImagesAndTheChainEnds) {
  for (int count : {250, 100, 1}) {
    SCOPED_TRACE(count);
    wek::testsupport::TempDir dir;
    const std::string file = (dir.path() / "rec.tif").string();
    Written w;
    ASSERT_EQ(write_recording(make_info(file, 16, 8, 16, 1), count, [](int) { return true; }, w), 0);
    const auto f = read_bytes(file);
    const auto ifds = classic_ifds(f);
    ASSERT_EQ(ifds.size(), static_cast<std::size_t>(count));
    // The last IFD ends the chain.
    const std::size_t last_next = ifds.back() + 2 + 12u * load_le16(f.data() + ifds.back());
    // A zero link marks the end of the chain.
    EXPECT_EQ(load_le32(f.data() + last_next), 0u);
    std::vector<std::uint32_t> strips;
    for (std::uint32_t ifd : ifds) strips.push_back(load_le32(f.data() + classic_entry(f, ifd, tiff::kStripOffsets) + 8));
    // Strips must lie at rising offsets in chain order.
    for (std::size_t i = 1; i < strips.size(); ++i) ASSERT_GT(strips[i], strips[i - 1]);
    // Blocks after images 1, 100, 200 and at the close.
    auto block_after = [&](std::size_t first, std::size_t last, std::size_t image) {
      for (std::size_t i = first; i <= last && i < ifds.size(); ++i) {
        EXPECT_GT(ifds[i], strips[image]) << i;
        if (image + 1 < strips.size()) {
          EXPECT_LT(ifds[i], strips[image + 1]) << i;
        }
      }
    };
    block_after(0, 0, 0);
    if (count >= 100) block_after(1, 99, 99);
    if (count >= 200) block_after(100, 199, 199);
    if (count == 250) block_after(200, 249, 249);
  }
}

// A write that fails part way (a file-size limit, SIGXFSZ ignored) leaves a file whose
// directory chain ends inside it: every image it links reads back, and no link points past
// the end of the file.
TEST(ImgioContainerWriter, FailedWriteEndsTheChainInsideTheFile) {
  struct Case {
    int kind;
    rlim_t limit;
    std::size_t at_least;  // images linked before the failure (the blocks after 1 and 100)
  };
  // With SIGXFSZ ignored, writing past the limit makes the write fail instead of killing the
  // process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  for (const Case& c : {Case{1, 60000, 1}, Case{1, 400000, 100}, Case{2, 400000, 100}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " limit " << c.limit);
    wek::testsupport::TempDir dir;
    const std::string file = (dir.path() / (c.kind == 1 ? "rec.tif" : "rec.wekraw")).string();
    const CMMFileInfo info = make_info(file, 64, 16, 16, c.kind);
    CMMFileSaver saver(recording_timings());
    ASSERT_EQ(saver.Open(info), 0);
    rlimit limited = old;
    limited.rlim_cur = c.limit;
    // The limit is set only after Open, so creating the file is not affected.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Written w;
    int failed_at = -1;
    // An image that fails is still recorded in `w`, so `w` may hold more images than the file
    // links. It is trimmed to the linked count below.
    for (int i = 0; i < 400 && failed_at < 0; ++i) {
      auto img = pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(i));
      Bild b = make_bild(info.width, info.height, 2);
      b.eventNumber = static_cast<std::uint32_t>(i);
      if (saver.SaveImage(img.data(), true, bild_header(&b), kBildHeaderSize, nullptr) != 0)
        failed_at = i;
      w.images.push_back(std::move(img));
      w.has_record.push_back(true);
    }
    // Close must report the earlier failure.
    EXPECT_NE(saver.Close(true), 0);
    // The limit is restored before reading, so the checks below run without it.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_GT(failed_at, 0);
    CMMFileReader reader;
    ASSERT_EQ(reader.Open(file), 0);
    CMMInputFileInfo read{};
    ASSERT_EQ(reader.GetFileInfo(read), 0);
    EXPECT_GE(read.image_count, c.at_least);
    ASSERT_LE(read.image_count, w.images.size());
    w.images.resize(read.image_count);
    w.has_record.resize(read.image_count);
    expect_reads_back(file, w);
    if (c.kind == 1) {
      const auto f = read_bytes(file);
      const auto ifds = classic_ifds(f);
      ASSERT_EQ(ifds.size(), read.image_count);
      const std::size_t last_next = ifds.back() + 2 + 12u * load_le16(f.data() + ifds.back());
      // The final link must lie wholly inside the shorter file, and it must hold zero.
      ASSERT_LE(last_next + 4, f.size());
      EXPECT_EQ(load_le32(f.data() + last_next), 0u);
    }
  }
  std::signal(SIGXFSZ, old_handler);
}

TEST(ImgioContainerWriter, ImageWithoutRecordHasNoRecordTag) {
  wek::testsupport::TempDir dir;
  const std::string file = (dir.path() / "rec.tif").string();
  Written w;
  ASSERT_EQ(write_recording(make_info(file, 16, 4, 16, 1), 3, [](int i) { return i != 1; }, w), 0);
  const auto f = read_bytes(file);
  const auto ifds = classic_ifds(f);
  ASSERT_EQ(ifds.size(), 3u);
  EXPECT_NE(classic_entry(f, ifds[0], tiff::kImageRecord), 0u);
  // When a tag is absent, `classic_entry` returns 0, so image 1 (no record) has no record entry.
  EXPECT_EQ(classic_entry(f, ifds[1], tiff::kImageRecord), 0u);
  EXPECT_NE(classic_entry(f, ifds[2], tiff::kImageRecord), 0u);
  // The record entry is the container form: BYTE, n + 4, length 896 at the offset.
  const std::size_t e = classic_entry(f, ifds[0], tiff::kImageRecord);
  EXPECT_EQ(load_le16(f.data() + e + 2), tiff::kTypeByte);
  EXPECT_EQ(load_le32(f.data() + e + 4), kBildHeaderSize + 4);
  // The entry's count is 896 + 4 = 900. The 4-byte length at the pointed-to offset is 896.
  EXPECT_EQ(load_le32(f.data() + load_le32(f.data() + e + 8)), kBildHeaderSize);
}

TEST(ImgioContainerWriter, BottomUpPaddedRowsAndColourSwapAreStoredTopDown) {
  struct Case {
    int bits, width;
    bool swap;
  };
  for (const Case c : {Case{8, 10, false}, Case{24, 5, true}, Case{24, 4, false}}) {
    SCOPED_TRACE(c.bits * 100 + c.width);
    wek::testsupport::TempDir dir;
    const std::string file = (dir.path() / "rec.tif").string();
    const int h = 3, bpp = c.bits / 8;
    // Rows are padded to multiples of 4. Width 10 at 8 bits gives row 10 and stride 12, width 5 at
    // 24 bits gives 15 and 16, and width 4 at 24 bits gives 12 and 12.
    const int row = c.width * bpp, stride = (row + 3) / 4 * 4;
    CMMFileInfo info = make_info(file, c.width, h, c.bits, 1);
    info.bottom_up = true;
    info.swap_red_blue = c.swap;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(stride) * h, 0xEE);  // fill bytes stay 0xEE
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(row) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < row; ++x) {
        const auto v = static_cast<std::uint8_t>(y * 50 + x);
        src[static_cast<std::size_t>(h - 1 - y) * stride + x] = v;  // bottom-up
        int dx = x;
        // With the swap, bytes 0 and 2 of each 3-byte pixel trade places, and byte 1 stays put.
        if (c.swap && x % 3 != 1) dx = x % 3 == 0 ? x + 2 : x - 2;
        expected[static_cast<std::size_t>(y) * row + dx] = v;
      }
    CMMFileSaver saver(recording_timings());
    ASSERT_EQ(saver.Open(info), 0);
    ASSERT_EQ(saver.SaveImage(src.data(), true, nullptr, 0, nullptr), 0);
    ASSERT_EQ(saver.Close(true), 0);
    CMMFileReader r;
    ASSERT_EQ(r.Open(file), 0);
    std::vector<std::uint8_t> buf(expected.size());
    std::uint64_t len = buf.size();
    ASSERT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 0), 0);
    // The file must hold rows top-down, unpadded and swapped where asked.
    EXPECT_EQ(buf, expected);
  }
}

TEST(ImgioContainerWriter, RefusesBadInformationAndArguments) {
  wek::testsupport::TempDir dir;
  const std::string file = (dir.path() / "rec.tif").string();
  struct Case {
    const char* name;
    std::function<void(CMMFileInfo&)> change;
    int error;
  };
  const Case cases[] = {
      {"bits 12", [](CMMFileInfo& i) { i.bits = 12; }, kMMBadBits},
      {"kind 3", [](CMMFileInfo& i) { i.kind = 3; }, kMMUnknownKind},
      {"image size wrong", [](CMMFileInfo& i) { i.image_size += 1; }, kMMBadInfoSize},
      {"width above 16 bits", [](CMMFileInfo& i) { i.width = 70000; i.image_size = 2ull * 70000 * i.height; }, kMMBadInfoSize},
      {"no slots", [](CMMFileInfo& i) { i.ring_slots = 0; }, kMMBadInfoSize},
      {"folder missing", [&](CMMFileInfo& i) { i.file_name = (dir.path() / "none" / "x.tif").string(); }, kMMCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMMFileInfo info = make_info(file, 16, 4, 16, 1);
    c.change(info);
    CMMFileSaver s(recording_timings());
    EXPECT_EQ(s.Open(info), c.error);
    EXPECT_FALSE(s.IsOpen());
  }

  // An existing file is kept unless overwriting is allowed.
  write_bytes(file, {1, 2, 3});
  CMMFileInfo info = make_info(file, 16, 4, 16, 1);
  info.overwrite = false;
  CMMFileSaver s(recording_timings());
  // With overwriting off, an existing file makes Open fail and keeps its 3 bytes.
  EXPECT_EQ(s.Open(info), kMMFileExists);
  EXPECT_EQ(read_bytes(file).size(), 3u);

  std::vector<std::uint8_t> img(128);
  EXPECT_EQ(s.SaveImage(img.data(), true, nullptr, 0, nullptr), kMMNotOpen);
  // After the failed Open, both SaveImage and Close report kMMNotOpen.
  EXPECT_EQ(s.Close(true), kMMNotOpen);

  // A record longer than a slot takes: 25, nothing stored.
  info.overwrite = true;
  ASSERT_EQ(s.Open(info), 0);
  std::vector<std::uint8_t> record(900);
  EXPECT_EQ(s.SaveImage(img.data(), true, record.data(), 900, nullptr), kMMBadInfoSize);
  // Close still succeeds after the refused record, though no image was written.
  ASSERT_EQ(s.Close(true), 0);
  CMMFileReader r;
  EXPECT_EQ(r.Open(file), kMMInvalidFile);  // no image in the file
}

}  // namespace
}  // namespace wek::imgio
