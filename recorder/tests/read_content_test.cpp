// What the recorder hands out is the image asked for, checked by the frame number the camera
// writes into the image: exports read back by an independent tool (tifftopnm), FIFO exports
// while the camera refills the records, the metadata of images read back from files,
// and a multi-image file whose images are not all of the recording.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"
#include "wek/imgio/bild.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kLatest = 0xFFFFFFFF;

class ReadContentTest : public ExportTest {
 protected:
  // A recorder over one camera, initialised for `required` images of `type`; file modes record
  // into the test's folder.
  void* recorder(HANDLE cam, std::uint16_t mode, std::uint32_t required, std::uint16_t type) {
    const std::string drive = dir_.path().string();
    void* rec = create({cam}, mode, nullptr, mode == WEK_CAPTURE_MODE_FILE ? drive.c_str() : nullptr);
    if (rec == nullptr) return nullptr;
    const std::string path = (dir_.path() / "take.tif").string();
    std::uint32_t req[1] = {required};
    const std::uint32_t r =
        WEK_CaptureInit(rec, req, 1, type, 0, mode == WEK_CAPTURE_MODE_FILE ? path.c_str() : nullptr,
                        nullptr);
    EXPECT_EQ(r, 0u);
    return r == 0 ? rec : nullptr;
  }
  // Ends one case of a table: the recorder goes, and the next case finds an empty folder.
  void end_case(void* rec) {
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    WEK_CaptureResetLib(true);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
  }
  // The frame number the camera wrote into a whole 16-bit image.
  static std::uint32_t frame_number(const std::vector<std::uint16_t>& image, HANDLE cam) {
    return stamped_number(image, kW, kH, value_shift(cam));
  }
  // Copies image `index` whole; the number handed out must be the frame number in its pixels.
  static std::vector<std::uint16_t> copy(void* rec, HANDLE cam, std::uint32_t index,
                                         std::uint32_t* number, std::uint32_t* result = nullptr,
                                         MetaDataRecord* metadata = nullptr) {
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    const std::uint32_t r = WEK_CaptureCopyImage(rec, cam, index, 1, 1, kW, kH, image.data(),
                                                 number, metadata, nullptr);
    if (result) *result = r;
    if (r != 0) return {};
    EXPECT_EQ(frame_number(image, cam), *number) << "index " << index;
    return image;
  }
  // The pixels of a single-image 16-bit grey TIFF file as tifftopnm reads them (a PGM of
  // big-endian words); empty, with a failure, when it cannot.
  static std::vector<std::uint16_t> read_tiff(const fs::path& file) {
    const ToolResult r = run_tool({"tifftopnm", "-byrow", file.string()}, false);
    const std::string header = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n65535\n";
    const std::size_t words = std::size_t(kW) * kH;
    if (r.status != 0 || r.output.compare(0, header.size(), header) != 0 ||
        r.output.size() != header.size() + 2 * words) {
      ADD_FAILURE() << "tifftopnm read no " << kW << "x" << kH << " 16-bit image from " << file
                    << " (status " << r.status << ", " << r.output.size() << " bytes)";
      return {};
    }
    std::vector<std::uint16_t> image(words);
    for (std::size_t i = 0; i < words; ++i)
      image[i] = static_cast<std::uint16_t>(
          static_cast<std::uint8_t>(r.output[header.size() + 2 * i]) << 8 |
          static_cast<std::uint8_t>(r.output[header.size() + 2 * i + 1]));
    return image;
  }
  // Whether a 16-bit TIFF file holds its values in the upper bits, as the image record the
  // file keeps says (tag 50495 as tiffinfo lists it: the record's length, then its words; the
  // alignment flag is the low byte of the word at byte 160).
  static bool upper_aligned(const fs::path& file) {
    const ToolResult info = run_tool({"tiffinfo", file.string()}, false);
    const std::string lead = "Tag 50495: ";
    const std::size_t at = info.output.find(lead);
    if (info.status != 0 || at == std::string::npos) {
      ADD_FAILURE() << "tiffinfo finds no image record in " << file << ": " << info.output;
      return false;
    }
    std::istringstream words(info.output.substr(at + lead.size()));
    std::string word;
    for (int i = 0; i <= 1 + 160 / 2 && std::getline(words, word, ','); ++i)
      if (i == 1 + 160 / 2) return (std::stoul(word) & 0xFF) != 0;
    ADD_FAILURE() << "the image record in " << file << " is too short: " << info.output;
    return false;
  }
  // Exports image `index` into a new file and reads it back: it must hold `copied`, the
  // 12-bit image a copy gave, with frame number `expected`. The TIFF plug-in's alignment
  // option decides whether the file holds the values in its lower or upper bits.
  void expect_export(void* rec, HANDLE cam, std::uint32_t index, std::uint32_t expected,
                     const std::vector<std::uint16_t>& copied, const std::string& name) {
    SCOPED_TRACE("export of index " + std::to_string(index) + " into " + name);
    ASSERT_FALSE(copied.empty());
    ASSERT_EQ(frame_number(copied, cam), expected);
    const fs::path file = dir_.path() / name;
    ASSERT_EQ(WEK_CaptureExportImage(rec, cam, index, file.string().c_str(), false), 0u);
    const std::vector<std::uint16_t> exported = read_tiff(file);
    ASSERT_EQ(exported.size(), copied.size());
    const int shift = upper_aligned(file) ? 4 : 0;
    std::vector<std::uint16_t> values(exported.size());
    for (std::size_t i = 0; i < exported.size(); ++i) {
      ASSERT_EQ(exported[i] >> shift << shift, exported[i])
          << "pixel " << i << " of the file is not a 12-bit value";
      ASSERT_LT(exported[i] >> shift, 1 << 12) << "pixel " << i;
      values[i] = static_cast<std::uint16_t>(exported[i] >> shift);
    }
    EXPECT_EQ(frame_number(values, cam), expected);
    EXPECT_EQ(values, copied);
  }
  // The image counter of the camera's metadata (eight BCD digits, least significant pair
  // first).
  static std::uint32_t counter_of(const MetaDataRecord& m) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
      n = n * 100 + (m.imageCounter[i] >> 4) * 10 + (m.imageCounter[i] & 0x0F);
    return n;
  }

  wek::testsupport::TempDir dir_;
};

// An export writes the image its index names, in every mode that indexes its images: a
// sequence, a ring buffer that has wrapped, and recordings read back from files.
TEST_F(ReadContentTest, ExportWritesTheImageItsIndexNames) {
  struct Case {
    std::uint16_t mode, type;
    std::uint32_t required, images;
    std::uint32_t index, expected;
  };
  for (const Case& c :
       {Case{WEK_CAPTURE_MODE_MEMORY, WEK_CAPTURE_MEMORY_SEQUENCE, 6, 6, 2, 3},
        Case{WEK_CAPTURE_MODE_MEMORY, WEK_CAPTURE_MEMORY_SEQUENCE, 6, 6, kLatest, 6},
        Case{WEK_CAPTURE_MODE_MEMORY, WEK_CAPTURE_MEMORY_RINGBUF, 6, 9, 0, 4},
        Case{WEK_CAPTURE_MODE_MEMORY, WEK_CAPTURE_MEMORY_RINGBUF, 6, 9, 5, 9},
        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_MULTITIF, 6, 6, 2, 3},
        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_WEKRAW, 6, 6, 4, 5},
        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_TIF, 6, 6, 1, 2},
        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_Q16, 6, 6, kLatest, 6}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " type " << c.type << " index "
                                      << c.index);
    HANDLE cam = add("gige_mono12", kW, kH);
    void* rec = recorder(cam, c.mode, c.required, c.type);
    ASSERT_NE(rec, nullptr);
    start(rec, cam);
    make(rec, cam, c.images, c.images);
    if (c.images <= c.required) {
      wait_stopped(rec, cam);
    } else {
      ASSERT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
    }
    ASSERT_EQ(status(rec, cam).processed, c.images);
    std::uint32_t number = 0;
    const std::vector<std::uint16_t> copied = copy(rec, cam, c.index, &number);
    EXPECT_EQ(number, c.expected);
    expect_export(rec, cam, c.index, c.expected, copied, "export.tif");
    end_case(rec);
  }
}

// FIFO of 8: an export writes the image read last, and no other, until the next read, even
// once the camera was given that image's record again for a newer image.
TEST_F(ReadContentTest, FifoExportWritesTheImageReadLast) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, WEK_CAPTURE_MODE_MEMORY, 8, WEK_CAPTURE_MEMORY_FIFO);
  ASSERT_NE(rec, nullptr);
  start(rec, cam);
  make(rec, cam, 5, 5);
  std::uint32_t number = 0;
  std::vector<std::uint16_t> read = copy(rec, cam, 0, &number);
  ASSERT_EQ(number, 1u);
  expect_export(rec, cam, 0, 1, read, "first.tif");
  // Four more images: the camera fills the three buffers it holds and then record 0, which
  // reading image 1 gave back to it, with image 9; every buffer it was given is filled.
  const std::uint64_t p = period(cam);
  for (int i = 0; i < 4; ++i) WEK_Sim_AdvanceClock(p);
  std::uint32_t made = 0, queued = 1;
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] {
        return WEK_Sim_GetImageCount(cam, &made) == 0 && made >= 9 &&
               WEK_Sim_GetQueuedBufferCount(cam, &queued) == 0 && queued == 0;
      },
      "the camera to have made image 9 into the buffers it was given",
      [&] { return std::to_string(made) + " made, " + std::to_string(queued) + " queued"; }));
  // Still image 1, whatever index is given.
  expect_export(rec, cam, 5, 1, read, "first_again.tif");
  // Every image still comes in order, and each export writes the one read just before it.
  for (std::uint32_t n = 2; n <= 9; ++n) {
    ASSERT_TRUE(wek::testsupport::eventually(
        [&] { return status(rec, cam).processed > 0; },
        "image " + std::to_string(n) + " taken from the camera", [] { return "none taken"; }));
    read = copy(rec, cam, 3, &number);
    EXPECT_EQ(number, n);
    expect_export(rec, cam, 0, n, read, "during" + std::to_string(n) + ".tif");
  }
  ASSERT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
  expect_export(rec, cam, kLatest, 9, read, "last.tif");
  // The exports consumed nothing: no image is left to read.
  std::uint32_t r = 0;
  copy(rec, cam, 0, &number, &r);
  EXPECT_EQ(r, WEK_CAPTURE_ERR_NO_IMAGE);
}

// A copy of an image read back from a file hands out that image's metadata: its image counter
// is the frame number, in every file type, as in memory mode.
TEST_F(ReadContentTest, MetadataComesWithItsImage) {
  struct Case {
    std::uint16_t mode, type;
  };
  for (const Case& c : {Case{WEK_CAPTURE_MODE_MEMORY, WEK_CAPTURE_MEMORY_SEQUENCE},
                        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_MULTITIF},
                        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_WEKRAW},
                        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_TIF},
                        Case{WEK_CAPTURE_MODE_FILE, WEK_CAPTURE_FILE_Q16}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " type " << c.type);
    HANDLE cam = add("usb3_colour12", kW, kH);
    void* rec = recorder(cam, c.mode, 10, c.type);
    ASSERT_NE(rec, nullptr);
    start(rec, cam);
    make(rec, cam, 10, 10);
    wait_stopped(rec, cam);
    CompressionParams params{1.0, 0.0, 0.0, 1.0, 0.0};
    ASSERT_EQ(WEK_CaptureSetCompressionParams(rec, cam, &params), 0u);
    for (std::uint32_t index : {0u, 1u, 2u, 5u, 9u, kLatest}) {
      MetaDataRecord meta{};
      meta.size = sizeof meta;
      std::uint32_t number = 0, r = 0;
      copy(rec, cam, index, &number, &r, &meta);
      ASSERT_EQ(r, 0u) << "index " << index;
      EXPECT_EQ(counter_of(meta), number) << "index " << index;
      EXPECT_EQ(meta.size, sizeof meta);
      EXPECT_EQ(meta.width, kW);
      EXPECT_EQ(meta.height, kH);
      // A record that provides only the counter gets only the counter.
      MetaDataRecord part{};
      part.size = 8;
      part.width = 0xBEEF;
      copy(rec, cam, index, &number, &r, &part);
      ASSERT_EQ(r, 0u);
      EXPECT_EQ(counter_of(part), number) << "index " << index;
      EXPECT_EQ(part.width, 0xBEEF);
      // The compressed copy hands out the same.
      std::vector<std::uint8_t> small(std::size_t(kW) * kH);
      MetaDataRecord compressed{};
      compressed.size = sizeof compressed;
      std::uint32_t compressed_number = 0;
      ASSERT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, index, 1, 1, kW, kH, small.data(),
                                               &compressed_number, &compressed, nullptr),
                0u);
      EXPECT_EQ(compressed_number, number);
      EXPECT_EQ(counter_of(compressed), number) << "index " << index;
    }
    end_case(rec);
  }
}

// A file that kept no metadata with its image (copied by a tool that drops the image record):
// a copy that asks for metadata is refused with "not available"; without metadata it copies
// the image.
TEST_F(ReadContentTest, FileWithoutMetadataSaysSo) {
  HANDLE cam = add("usb3_colour12", kW, kH);
  void* rec = recorder(cam, WEK_CAPTURE_MODE_FILE, 4, WEK_CAPTURE_FILE_TIF);
  ASSERT_NE(rec, nullptr);
  start(rec, cam);
  make(rec, cam, 4, 4);
  wait_stopped(rec, cam);
  const fs::path file = dir_.path() / "take_Cam01_000003.tif";
  const fs::path plain = dir_.path() / "plain.tif";
  const ToolResult copied = run_tool({"tiffcp", file.string(), plain.string()});
  ASSERT_EQ(copied.status, 0) << copied.output;
  const ToolResult info = run_tool({"tiffinfo", plain.string()});
  ASSERT_EQ(info.output.find("50495"), std::string::npos) << info.output;
  fs::rename(plain, file);
  MetaDataRecord meta{};
  meta.size = sizeof meta;
  std::vector<std::uint16_t> image(std::size_t(kW) * kH);
  std::uint32_t number = 0;
  EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, 2, 1, 1, kW, kH, image.data(), &number, &meta,
                                 nullptr),
            WEK_CAPTURE_ERR_NOT_AVAILABLE);
  // The neighbours keep theirs.
  std::uint32_t r = 0;
  copy(rec, cam, 3, &number, &r, &meta);
  ASSERT_EQ(r, 0u);
  EXPECT_EQ(counter_of(meta), 4u);
  copy(rec, cam, 2, &number, &r);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(number, 3u);
}

struct FileImage {
  std::uint32_t width, height, bits;
};

// A multi-image TIFF file of uncompressed grey images, each with the image record the
// recorder's files keep (an UNDEFINED entry: a 32-bit length, then the record). The first
// image's pixel i is i modulo 4096; the others hold ones.
void write_multi_tiff(const fs::path& file, const std::vector<FileImage>& images) {
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  auto set32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::size_t link = 4;
  bool first = true;
  for (const FileImage& image : images) {
    // Pixels: an image too large to be real gets one row, so that the file does not hold
    // what it claims.
    const std::uint32_t bpp = image.bits > 8 ? 2 : 1;
    const std::uint64_t claimed = std::uint64_t{image.width} * image.height * bpp;
    const std::uint64_t stored = claimed <= (1u << 20) ? claimed : std::uint64_t{image.width} * bpp;
    const std::uint32_t pixels_at = static_cast<std::uint32_t>(out.size());
    for (std::uint64_t i = 0; i < stored / bpp; ++i) {
      const std::uint32_t v = first ? static_cast<std::uint32_t>(i % 4096) : 1;
      if (bpp == 2) put16(v);
      else out.push_back(static_cast<std::uint8_t>(v));
    }
    wek::imgio::Bild record{};
    record.version = wek::imgio::kBildVersion;
    record.width = static_cast<std::int32_t>(image.width);
    record.height = static_cast<std::int32_t>(image.height);
    record.bitsPerPixel = static_cast<std::int32_t>(image.bits);
    record.bytesPerPixel = static_cast<std::uint8_t>(bpp);
    const std::uint32_t record_at = static_cast<std::uint32_t>(out.size());
    put32(wek::imgio::kBildHeaderSize);
    const std::uint8_t* header = wek::imgio::bild_header(&record);
    out.insert(out.end(), header, header + wek::imgio::kBildHeaderSize);
    if (out.size() % 2) out.push_back(0);
    set32(link, static_cast<std::uint32_t>(out.size()));
    struct Entry {
      std::uint16_t tag, type;
      std::uint32_t count, value;
    };
    const Entry entries[] = {{256, 4, 1, image.width},
                             {257, 4, 1, image.height},
                             {258, 3, 1, image.bits > 8 ? 16u : 8u},
                             {259, 3, 1, 1},
                             {262, 3, 1, 1},
                             {273, 4, 1, pixels_at},
                             {277, 3, 1, 1},
                             {278, 4, 1, image.height},
                             {279, 4, 1, static_cast<std::uint32_t>(claimed)},
                             {50495, 7, 4 + std::uint32_t{wek::imgio::kBildHeaderSize}, record_at}};
    put16(static_cast<std::uint32_t>(std::size(entries)));
    for (const Entry& e : entries) {
      put16(e.tag);
      put16(e.type);
      put32(e.count);
      put32(e.value);
    }
    link = out.size();
    put32(0);
    first = false;
  }
  // Written over the recording's own file, as another program would rewrite it: the recorder
  // still holds the file open for writing and sees it changed, so it writes nothing more into
  // it, and its read-back reads what is there now.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A multi-image file whose second image is not of the recording (larger, 8-bit, or claiming
// 65535 x 65535 that the file does not hold): that image is refused before its pixels are
// read, and the caller's buffer stays as it was; the first image reads back whole.
TEST_F(ReadContentTest, ImageOfAnotherSizeOrDepthIsRefused) {
  for (const FileImage& second : {FileImage{128, 16, 12}, FileImage{kW, kH, 8},
                                  FileImage{65535, 65535, 12}, FileImage{kW, 8, 12}}) {
    SCOPED_TRACE(::testing::Message() << "second image " << second.width << "x" << second.height
                                      << ", " << second.bits << " bits");
    HANDLE cam = add("gige_mono12", kW, kH);
    void* rec = recorder(cam, WEK_CAPTURE_MODE_FILE, 2, WEK_CAPTURE_FILE_MULTITIF);
    ASSERT_NE(rec, nullptr);
    start(rec, cam);
    make(rec, cam, 2, 2);
    wait_stopped(rec, cam);
    // The writer is done with the file (both images on disk) before it is rewritten.
    const fs::path file = dir_.path() / "take_Cam01.tif";
    ASSERT_TRUE(wek::testsupport::eventually([&] { return tiff_directories(file) == 2; },
                                             "tiffinfo to find the 2 images recorded"));
    write_multi_tiff(file, {FileImage{kW, kH, 12}, second});
    std::vector<std::uint16_t> image(std::size_t(kW) * kH, 0xABCD);
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 1, 1, kW, kH, image.data(), nullptr, nullptr,
                                   nullptr),
              WEK_CAPTURE_ERR_SIZE_CHANGED);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xABCD), static_cast<long>(image.size()));
    ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 0, 1, 1, kW, kH, image.data(), nullptr, nullptr,
                                   nullptr),
              0u);
    for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], i % 4096) << "pixel " << i;
    end_case(rec);
  }
}

}  // namespace
}  // namespace capture_test
