/*
 * Tests CMMFileReader against damaged and unusual files. SetUp writes a five-image recording of 16
 * x 8 pixels at 16 bits (kind 1, each image with a record), then keeps its bytes and the offsets
 * of its five directories. Each test patches `bytes_`, and `open_damaged` writes the patched copy
 * beside the original and opens it. The error code from Open or ReadImage is then compared with
 * the damage. A second fixture writes one recording split over three continuation files, to test
 * how a gap, a size change or a damaged member limits or fails the open.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "mm_test_fixture.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;

class ImgioContainerReader : public ::testing::Test {
 public:
  void SetUp() override {
    file_ = (dir_.path() / "rec.tif").string();
    // The lambda asks for a record on every image, so each IFD carries an image-record tag that
    // the record tests below can move.
    ASSERT_EQ(write_recording(make_info(file_, 16, 8, 16, 1), 5, [](int) { return true; }, written_), 0);
    bytes_ = read_bytes(file_);
    ifds_ = classic_ifds(bytes_);
    // Later cases index `ifds_[0]` to `ifds_[4]` directly, so exactly five directories must be
    // found.
    ASSERT_EQ(ifds_.size(), 5u);
  }
  // Writes the damaged copy and opens it.
  int open_damaged(CMMFileReader& r) {
    // A separate file leaves `file_` as written, so tests that also open `file_` see the undamaged
    // recording.
    const std::string damaged = (dir_.path() / "damaged.tif").string();
    write_bytes(damaged, bytes_);
    return r.Open(damaged);
  }
  // A classic entry is 12 bytes: tag (2), type (2), count (4), value or offset (4). Adding 8 to
  // the entry's start gives the value field.
  std::size_t value_at(std::uint32_t ifd, std::uint16_t tag) { return classic_entry(bytes_, ifd, tag) + 8; }

  wek::testsupport::TempDir dir_;
  std::string file_;
  Written written_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> ifds_;
};

TEST_F(ImgioContainerReader, DamagedFilesGiveErrorNumbers) {
  struct Case {
    const char* name;
    std::function<void(ImgioContainerReader&)> damage;
    int error;
  };
  const Case cases[] = {
      {"10001 entries in the first IFD", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.ifds_[0], 10001); }, kMMInvalidFile},
      {"10001 entries in a later IFD", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.ifds_[3], 10001); }, kMMInvalidFile},
      {"chain loops back", [](ImgioContainerReader& t) {
         // The next-IFD link sits after the 2-byte entry count and the 12-byte entries. With 10
         // entries it is 2 + 120 = 122 bytes past the IFD start.
         const std::size_t next = t.ifds_[4] + 2 + 12u * load_le16(t.bytes_.data() + t.ifds_[4]);
         // The last directory is linked back to the second, so the walk would revisit directories
         // 1 to 4 forever unless the reader detects the loop.
         store_le32(t.bytes_.data() + next, t.ifds_[1]);
       }, kMMInvalidFile},
      {"IFD loops onto itself", [](ImgioContainerReader& t) {
         const std::size_t next = t.ifds_[0] + 2 + 12u * load_le16(t.bytes_.data() + t.ifds_[0]);
         store_le32(t.bytes_.data() + next, t.ifds_[0]);
       }, kMMInvalidFile},
      {"first IFD outside the file", [](ImgioContainerReader& t) { store_le32(t.bytes_.data() + 4, 0x7FFFFFF0); }, kMMInvalidFile},
      {"12 bits per sample", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kBitsPerSample), 12); }, kMMBadBits},
      {"32 bits per sample", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kBitsPerSample), 32); }, kMMBadBits},
      {"two samples", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kSamplesPerPixel), 2); }, kMMBadBits},
      {"JPEG compression", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kCompression), 7); }, kMMBadCompression},
      {"width 0", [](ImgioContainerReader& t) { store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kImageWidth), 0); }, kMMInvalidFile},
      {"IFD without strips", [](ImgioContainerReader& t) {
         // The entry's start is 8 bytes before its value and holds the tag. Overwriting it removes
         // the strip-offsets tag from IFD 2 only, so the open gets past the checks on image 0 and
         // fails with kMMInternal.
         store_le16(t.bytes_.data() + t.value_at(t.ifds_[2], tiff::kStripOffsets) - 8, 999);  // tag no longer 273
       }, kMMInternal},
      {"bad signature", [](ImgioContainerReader& t) { t.bytes_[2] = 0x2C; }, kMMUnknownKind},
      {"65535 x 65535 in a small file", [](ImgioContainerReader& t) {
         store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kImageWidth), 65535);
         store_le16(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kImageLength), 65535);
       }, kMMInvalidFile},
      {"first image runs past the end", [](ImgioContainerReader& t) {
         // Image 0 needs 16 * 8 * 2 = 256 bytes, and only 10 remain after this offset.
         store_le32(t.bytes_.data() + t.value_at(t.ifds_[0], tiff::kStripOffsets), static_cast<std::uint32_t>(t.bytes_.size() - 10));
       }, kMMInvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling SetUp again rewrites the recording and reloads `bytes_`, so each case damages a
    // fresh copy rather than the one before it.
    SetUp();
    c.damage(*this);
    CMMFileReader r;
    EXPECT_EQ(open_damaged(r), c.error);
    // A failed Open must leave the reader closed.
    EXPECT_FALSE(r.IsOpen());
  }
}

TEST_F(ImgioContainerReader, ChainPointingOutsideTheFileEndsTheWalk) {
  const std::size_t next = ifds_[2] + 2 + 12u * load_le16(bytes_.data() + ifds_[2]);
  // Unlike a first IFD outside the file (an error above), a bad link after IFD 2 still keeps
  // images 0 to 2, so the open succeeds with 3 images.
  store_le32(bytes_.data() + next, 0xFFFFFF00);
  CMMFileReader r;
  ASSERT_EQ(open_damaged(r), 0);
  CMMInputFileInfo info;
  ASSERT_EQ(r.GetFileInfo(info), 0);
  EXPECT_EQ(info.image_count, 3u);
}

TEST_F(ImgioContainerReader, StripOutsideTheFileIsAReadError) {
  // Only image 1's strip is moved. The open still succeeds, and the fault shows only when that
  // image is read.
  store_le32(bytes_.data() + value_at(ifds_[1], tiff::kStripOffsets), static_cast<std::uint32_t>(bytes_.size() - 10));
  CMMFileReader r;
  ASSERT_EQ(open_damaged(r), 0);
  std::vector<std::uint8_t> buf(256);
  std::uint64_t len = buf.size();
  EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 1), kMMCannotRead);
  // On the failed read, the length is set to 0. Index 2 then still reads, so one bad image does
  // not close the file.
  EXPECT_EQ(len, 0u);
  len = buf.size();
  EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 2), 0);
}

TEST_F(ImgioContainerReader, RecordOutsideTheFileIsAReadError) {
  // The record offset lands 2 bytes before the end, leaving too little room for the record, so
  // reading the header of image 1 fails.
  store_le32(bytes_.data() + value_at(ifds_[1], tiff::kImageRecord), static_cast<std::uint32_t>(bytes_.size() - 2));
  CMMFileReader r;
  ASSERT_EQ(open_damaged(r), 0);
  Bild b{};
  std::uint32_t got = 7;
  EXPECT_EQ(r.ReadImage(nullptr, nullptr, bild_header(&b), kBildHeaderSize, &got, 1), kMMCannotRead);
  // `got` starts at 7, so this check shows the failed read resets it.
  EXPECT_EQ(got, 0u);
}

TEST_F(ImgioContainerReader, IndexBuffersAndHeaderLengths) {
  CMMFileReader r;
  CMMInputFileInfo info;
  // Both calls must report kMMNotOpen before any Open.
  EXPECT_EQ(r.GetFileInfo(info), kMMNotOpen);
  EXPECT_EQ(r.ReadImage(nullptr, nullptr, nullptr, 0, nullptr, 0), kMMNotOpen);
  ASSERT_EQ(r.Open(file_), 0);
  // The buffer is one byte short of 16 * 8 * 2 = 256. It is filled with 0x5A to prove the refused
  // read writes nothing.
  std::vector<std::uint8_t> buf(16 * 8 * 2 - 1, 0x5A);
  std::uint64_t len = buf.size();
  EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 0), kMMImageBufferSmall);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0x5A; }));
  buf.resize(16 * 8 * 2);
  len = buf.size();
  // With five images, valid indexes are 0 to 4, so both 5 and -1 are refused.
  EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, 5), kMMBadIndex);
  EXPECT_EQ(r.ReadImage(buf.data(), &len, nullptr, 0, nullptr, -1), kMMBadIndex);

  std::uint8_t head[100];
  std::uint32_t got = 0;
  // The header buffer is 100 bytes, shorter than the stored record. The read succeeds and copies
  // just 100 bytes.
  ASSERT_EQ(r.ReadImage(nullptr, nullptr, head, sizeof head, &got, 3), 0);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(load_le16(head), 2026);  // year

  Bild b{};
  // ReadFirstHeader fills the header of image 0 without any pixel buffer.
  ASSERT_EQ(r.ReadFirstHeader(bild_header(&b), kBildHeaderSize, &got), 0);
  EXPECT_EQ(got, kBildHeaderSize);
  EXPECT_EQ(b.width, 16);
}

TEST_F(ImgioContainerReader, RecordInTheSingleImageTiffForm) {
  // Rewrite image 2's record as a SHORT entry of 449 values: 16-bit length, then the header.
  for (std::uint16_t year : {2026, 0}) {
    SCOPED_TRACE(year);
    SetUp();
    const std::size_t e = classic_entry(bytes_, ifds_[2], tiff::kImageRecord);
    // In the container form, the value field points at a 4-byte length followed by the header, so
    // the header is copied from `at + 4`.
    const std::uint32_t at = load_le32(bytes_.data() + e + 8);
    std::vector<std::uint8_t> header(bytes_.begin() + at + 4, bytes_.begin() + at + 4 + kBildHeaderSize);
    store_le16(header.data(), year);
    store_le16(bytes_.data() + e + 2, tiff::kTypeShort);
    // A count of 449 SHORTs is 898 bytes: a 2-byte length plus the 896-byte header, stored from
    // `at` onward.
    store_le32(bytes_.data() + e + 4, 449);
    store_le16(bytes_.data() + at, kBildHeaderSize);
    std::copy(header.begin(), header.end(), bytes_.begin() + at + 2);
    CMMFileReader r;
    ASSERT_EQ(open_damaged(r), 0);
    Bild b{};
    std::uint32_t got = 0;
    ASSERT_EQ(r.ReadImage(nullptr, nullptr, bild_header(&b), kBildHeaderSize, &got, 2), 0);
    EXPECT_EQ(got, kBildHeaderSize);
    // The year-0 pass checks that the header is returned as stored, whatever its year field holds.
    EXPECT_EQ(b.year, year);
    // The event number matches the image index written, so the record was taken from image 2.
    EXPECT_EQ(b.eventNumber, 2u);
  }
}

TEST_F(ImgioContainerReader, BigEndianFileGivesMachineOrderPixels) {
  // The same file in big-endian byte order, built field by field.
  std::vector<std::uint8_t> be = bytes_;
  // "MM" marks big-endian byte order. The magic 42 and the first-IFD offset are rewritten in that
  // order.
  be[0] = be[1] = 'M';
  store_be16(be.data() + 2, 42);
  store_be32(be.data() + 4, load_le32(bytes_.data() + 4));
  for (std::uint32_t ifd : ifds_) {
    const std::uint16_t n = load_le16(bytes_.data() + ifd);
    store_be16(be.data() + ifd, n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* s = bytes_.data() + ifd + 2 + 12 * i;
      std::uint8_t* d = be.data() + ifd + 2 + 12 * i;
      const std::uint16_t type = load_le16(s + 2);
      store_be16(d, load_le16(s));
      store_be16(d + 2, type);
      store_be32(d + 4, load_le32(s + 4));
      // A single SHORT sits in the first two bytes of the value field. Big-endian keeps it there,
      // with the other two bytes zero, instead of swapping all four bytes.
      if (type == tiff::kTypeShort && load_le32(s + 4) == 1) {
        store_be16(d + 8, load_le16(s + 8));
        d[10] = d[11] = 0;
      } else {
        store_be32(d + 8, load_le32(s + 8));
      }
    }
    const std::size_t next = ifd + 2 + 12u * n;
    store_be32(be.data() + next, load_le32(bytes_.data() + next));
    const std::uint32_t strip = load_le32(bytes_.data() + classic_entry(bytes_, ifd, tiff::kStripOffsets) + 8);
    // The 16-bit pixels of each 256-byte strip are byte-swapped, so they hold the same values as
    // in the little-endian file.
    for (std::size_t k = 0; k < 16 * 8 * 2; k += 2) std::swap(be[strip + k], be[strip + k + 1]);
    // The record length is a field of the file; the header bytes stay little-endian.
    const std::uint32_t rec = load_le32(bytes_.data() + classic_entry(bytes_, ifd, tiff::kImageRecord) + 8);
    store_be32(be.data() + rec, kBildHeaderSize);
  }
  bytes_ = be;
  CMMFileReader r;
  ASSERT_EQ(open_damaged(r), 0);
  for (std::size_t i = 0; i < written_.images.size(); ++i) {
    std::vector<std::uint8_t> buf(written_.images[i].size());
    std::uint64_t len = buf.size();
    Bild b{};
    std::uint32_t got = 0;
    ASSERT_EQ(r.ReadImage(buf.data(), &len, bild_header(&b), kBildHeaderSize, &got, static_cast<std::int64_t>(i)), 0);
    // Matching the little-endian originals shows the reader returns pixels in machine order.
    EXPECT_EQ(buf, written_.images[i]) << i;
    EXPECT_EQ(got, kBildHeaderSize);
    EXPECT_EQ(b.eventNumber, i);
  }
}

TEST(ImgioContainerProbe, MissingEmptyAndUnknownFiles) {
  wek::testsupport::TempDir dir;
  CMMFileReader r;
  // Opening a path that does not exist returns kMMFileNotFound.
  EXPECT_EQ(r.Open((dir.path() / "none.tif").string()), kMMFileNotFound);
  // Five bytes carry the little-endian TIFF signature but are too short for a full header, so the
  // file counts as empty rather than unknown.
  write_bytes(dir.path() / "short.tif", {0x49, 0x49, 0x2A, 0, 8});
  EXPECT_EQ(r.Open((dir.path() / "short.tif").string()), kMMFileEmpty);
  write_bytes(dir.path() / "text.tif", {'h', 'e', 'l', 'l', 'o', '!'});
  EXPECT_EQ(r.Open((dir.path() / "text.tif").string()), kMMUnknownKind);
  // Opening a directory is reported the same way as a missing file.
  EXPECT_EQ(r.Open(dir.path().string()), kMMFileNotFound);
}

class ImgioContinuationFiles : public ::testing::Test {
 protected:
  // Three files of two images each: rec.tif, rec@0001.tif, rec@0002.tif.
  void SetUp() override {
    CMMFileInfo info = make_info(base(), 32, 8, 16, 1);
    // Each image needs 32 * 8 * 2 = 512 bytes, so the limit is 2 * 1712 + 400 = 3824. That leaves
    // room for two images per file, and six images make three files.
    info.tiff_size_limit = 2 * (info.image_size + 900 + 300) + 400;
    ASSERT_EQ(write_recording(info, 6, [](int) { return true; }, w_), 0);
    ASSERT_TRUE(fs::exists(name(2)));
    ASSERT_FALSE(fs::exists(name(3)));
  }
  std::string base() const { return (dir_.path() / "rec.tif").string(); }
  std::string name(int n) const { return continuation_name((dir_.path() / "rec").string(), n, ".tif"); }
  std::uint32_t count_of(const std::string& file) {
    CMMFileReader r;
    EXPECT_EQ(r.Open(file), 0);
    CMMInputFileInfo info;
    EXPECT_EQ(r.GetFileInfo(info), 0);
    return info.image_count;
  }
  wek::testsupport::TempDir dir_;
  Written w_;
};

TEST_F(ImgioContinuationFiles, AnyFileOfTheRecordingOpensAllOfIt) {
  // Opening the base file or the last continuation file both find all six images.
  EXPECT_EQ(count_of(base()), 6u);
  EXPECT_EQ(count_of(name(2)), 6u);
}

TEST_F(ImgioContinuationFiles, MissingBaseFile) {
  fs::remove(base());
  CMMFileReader r;
  // A continuation file is refused when its base file is gone.
  EXPECT_EQ(r.Open(name(2)), kMMNoBaseFile);
  // With no continuation file numbered below 10 either, the open finds nothing to read.
  fs::remove(name(1));
  fs::rename(name(2), name(12));
  ASSERT_EQ(r.Open(name(12)), 0);
  CMMInputFileInfo info;
  EXPECT_EQ(r.GetFileInfo(info), kMMNotOpen);
}

TEST_F(ImgioContinuationFiles, GapEndsTheRecording) {
  // With @0002 renamed to @0003, the search stops at the missing @0002, so only the base file and
  // @0001 are counted.
  fs::rename(name(2), name(3));
  EXPECT_EQ(count_of(base()), 4u);
}

TEST_F(ImgioContinuationFiles, FileOfAnotherSizeEndsTheRecording) {
  Written other;
  // Replacing @0001 with a 48-pixel-wide recording ends the recording after the base file's two
  // images.
  ASSERT_EQ(write_recording(make_info(name(1), 48, 8, 16, 1), 2, [](int) { return true; }, other), 0);
  EXPECT_EQ(count_of(base()), 2u);
}

TEST_F(ImgioContinuationFiles, DamagedContinuationFailsTheOpen) {
  // The first-IFD offset points far past this 10-byte file. Unlike a gap or a size change, a
  // damaged member fails the whole open.
  write_bytes(name(1), {0x49, 0x49, 0x2A, 0, 0xFF, 0xFF, 0, 0, 0, 0});
  CMMFileReader r;
  EXPECT_EQ(r.Open(base()), kMMInvalidFile);
}

TEST(ImgioContainerReaderNames, AtSignInFolderAndName) {
  wek::testsupport::TempDir dir;
  fs::create_directories(dir.path() / "run@0002");
  // The '@' in the folder name and inside the stem must not be taken for a continuation number.
  const std::string file = (dir.path() / "run@0002" / "me@0001x.tif").string();
  Written w;
  ASSERT_EQ(write_recording(make_info(file, 16, 4, 16, 1), 3, [](int) { return true; }, w), 0);
  expect_reads_back(file, w);
}

}  // namespace
}  // namespace wek::imgio
