// The file recorder through the exports: recordings of simulated cameras on the stand-in's
// manual clock written through the image file library, read back by the recorder and by
// tiffinfo; the naming of the files, the sweep of an earlier recording, and a disk that fills
// during the recording.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kLatest = 0xFFFFFFFF;

class FileTest : public ExportTest {
 protected:
  const fs::path& root() const { return root_.path(); }
  // A file-mode recorder over the cameras with its root at the test's folder.
  void* file_recorder(std::vector<HANDLE> cameras) {
    const std::string drive = root().string();
    void* rec = create(std::move(cameras), WEK_CAPTURE_MODE_FILE, nullptr, drive.c_str());
    EXPECT_NE(rec, nullptr);
    return rec;
  }
  static std::uint32_t init(void* rec, std::vector<std::uint32_t> required, std::uint16_t type,
                            const fs::path& path, std::uint16_t no_overwrite = 0) {
    const std::string p = path.string();
    return WEK_CaptureInit(rec, required.data(), static_cast<std::uint16_t>(required.size()),
                           type, no_overwrite, p.c_str(), nullptr);
  }
  // Records `images` images of one camera and waits for the run's end (the required count).
  static void record(void* rec, HANDLE cam, std::uint32_t images) {
    start(rec, cam);
    make(rec, cam, images, images);
    wait_stopped(rec, cam);
  }
  // The image number in a whole image of 1 or 2 bytes a pixel.
  static std::uint32_t number_in(const std::vector<std::uint8_t>& image, std::uint32_t bpp,
                                 HANDLE cam) {
    std::uint16_t align = 1;
    WEK_GetBitAlignment(cam, &align);
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t at = std::size_t(kH - 1) * kW + i;
      std::uint32_t v = bpp == 1 ? image[at] : image[2 * at] | (image[2 * at + 1] << 8);
      if (bpp == 2 && align == 0) v >>= 4;  // the 12-bit cameras' upper alignment
      n |= (v & 0xFF) << (8 * i);
    }
    return n;
  }
  // Copies image `index` whole; the number handed out must be the one in its pixels.
  static std::uint32_t copy_number(void* rec, HANDLE cam, std::uint32_t index, std::uint32_t bpp,
                                   std::uint32_t* result = nullptr) {
    std::vector<std::uint8_t> image(std::size_t(kW) * kH * bpp);
    std::uint32_t number = 0;
    const std::uint32_t r = WEK_CaptureCopyImage(
        rec, cam, index, 1, 1, kW, kH, reinterpret_cast<std::uint16_t*>(image.data()), &number,
        nullptr, nullptr);
    if (result) *result = r;
    if (r != 0) return 0;
    EXPECT_EQ(number_in(image, bpp, cam), number) << "index " << index;
    return number;
  }
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  static void touch(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  static std::string content(const fs::path& file) { return wek::testsupport::read_text(file); }
  // Directories tiffinfo finds in a file; -1 when it fails.
  static int tiff_directories(const fs::path& file, std::string* output = nullptr) {
    const ToolResult r = run_tool({"tiffinfo", file.string()});
    if (output) *output = r.output;
    if (r.status != 0) return -1;
    int count = 0;
    for (std::size_t at = 0; (at = r.output.find("TIFF Directory at offset", at)) != std::string::npos; ++at)
      ++count;
    return count;
  }

  wek::testsupport::TempDir root_;
};

// Names: one multi-image file per camera, one file per image for single-image types, and a
// time-named base inside a directory the path names.
TEST_F(FileTest, FilesAreNamedPerCameraAndImage) {
  struct Case {
    std::uint16_t type;
    bool into_directory;
    std::vector<std::string> cam1, cam2;
  };
  const Case cases[] = {
      {WEK_CAPTURE_FILE_WEKRAW, false, {"take_Cam01.wekraw"}, {"take_Cam02.wekraw"}},
      {WEK_CAPTURE_FILE_MULTITIF, false, {"take_Cam01.tif"}, {"take_Cam02.tif"}},
      {WEK_CAPTURE_FILE_TIF, false,
       {"take_Cam01_000001.tif", "take_Cam01_000002.tif", "take_Cam01_000003.tif"},
       {"take_Cam02_000001.tif", "take_Cam02_000002.tif", "take_Cam02_000003.tif"}},
      {WEK_CAPTURE_FILE_Q16, false,
       {"take_Cam01_000001.q16", "take_Cam01_000002.q16", "take_Cam01_000003.q16"},
       {"take_Cam02_000001.q16", "take_Cam02_000002.q16", "take_Cam02_000003.q16"}},
      {WEK_CAPTURE_FILE_MULTITIF, true, {"Cam01.tif"}, {"Cam02.tif"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " directory " << c.into_directory);
    const fs::path folder = root() / ("rec" + std::to_string(round++));
    fs::create_directory(folder);
    HANDLE a = add("gige_mono12", kW, kH), b = add("gige_mono12", kW, kH);
    void* rec = file_recorder({a, b});
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(init(rec, {3, 3}, c.type, c.into_directory ? folder : folder / "take.tif"), 0u);
    record(rec, a, 3);
    record(rec, b, 3);
    std::set<std::string> names = names_in(folder);
    std::set<std::string> expected;
    if (c.into_directory) {
      // The base is the local time, "%Y%m%d_%H%M%S".
      ASSERT_EQ(names.size(), 2u);
      const std::regex time_named(R"(\d{8}_\d{6}_(Cam0[12]\.tif))");
      for (const std::string& n : names) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(n, m, time_named)) << n;
        expected.insert(m[1]);
      }
      names = expected;
      expected.clear();
    }
    expected.insert(c.cam1.begin(), c.cam1.end());
    expected.insert(c.cam2.begin(), c.cam2.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// Files of an earlier recording: moved to the first free "(m)" names, never over another file,
// or deleted up to the first missing number; the recorder's init reports that they existed.
TEST_F(FileTest, EarlierRecordingIsMovedOrDeleted) {
  HANDLE cam = add("gige_mono12", kW, kH);
  const fs::path take = root() / "take.tif";
  const std::string b = (root() / "take_Cam01").string();
  // An earlier single-image recording of three images, a gap, and a fifth image.
  for (const char* n : {"_000001", "_000002", "_000003", "_000005"}) touch(b + n + ".tif", n);
  // A file of the user's that has a name the move would take.
  touch(b + "_000002(1).tif", "user");
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(init(rec, {2}, WEK_CAPTURE_FILE_TIF, take, 1), WEK_CAPTURE_WARN_FILE_EXISTS);
  EXPECT_EQ(content(b + "_000001(1).tif"), "_000001");
  EXPECT_EQ(content(b + "_000002(1).tif"), "user");
  EXPECT_EQ(content(b + "_000002(2).tif"), "_000002");
  EXPECT_EQ(content(b + "_000003(1).tif"), "_000003");
  EXPECT_EQ(content(b + "_000005.tif"), "_000005");  // after the gap: left alone
  EXPECT_FALSE(fs::exists(b + "_000001.tif"));

  // The next recording with the same names moves the new set to the next free names.
  record(rec, cam, 2);
  EXPECT_EQ(init(rec, {2}, WEK_CAPTURE_FILE_TIF, take, 1), WEK_CAPTURE_WARN_FILE_EXISTS);
  EXPECT_TRUE(fs::exists(b + "_000001(2).tif"));
  EXPECT_TRUE(fs::exists(b + "_000002(3).tif"));
  EXPECT_EQ(content(b + "_000001(1).tif"), "_000001");

  // Without no-overwrite they are deleted: only what lies after the gap is left.
  touch(b + "_000001.tif", "x");
  touch(b + "_000002.tif", "x");
  EXPECT_EQ(init(rec, {2}, WEK_CAPTURE_FILE_TIF, take, 0), WEK_CAPTURE_WARN_FILE_EXISTS);
  EXPECT_FALSE(fs::exists(b + "_000001.tif"));
  EXPECT_FALSE(fs::exists(b + "_000002.tif"));
  EXPECT_TRUE(fs::exists(b + "_000005.tif"));

  // A multi-image file and its continuation files take "(m)" before the extension.
  touch(b + ".wekraw", "main");
  touch(b + "@0001.wekraw", "cont");
  EXPECT_EQ(init(rec, {2}, WEK_CAPTURE_FILE_WEKRAW, take, 1), WEK_CAPTURE_WARN_FILE_EXISTS);
  EXPECT_EQ(content(b + "(1).wekraw"), "main");
  EXPECT_EQ(content(b + "@0001(1).wekraw"), "cont");
  EXPECT_FALSE(fs::exists(b + "@0001.wekraw"));
}

// Target paths the recorder refuses, and a write check that leaves the user's files alone.
TEST_F(FileTest, TargetPathChecks) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  std::uint32_t req[1] = {2};
  EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_FILE_TIF, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  struct Case {
    fs::path path;
    std::uint16_t type, no_overwrite;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"/definitely/not/under/the/root/take.tif", WEK_CAPTURE_FILE_TIF, 0, WEK_CAPTURE_ERR_RANGE},
      {root() / "missing" / "take.tif", WEK_CAPTURE_FILE_TIF, 0, WEK_CAPTURE_ERR_RANGE},
      {root() / "take.tif", 0, 0, WEK_CAPTURE_ERR_RANGE},
      {root() / "take.tif", 7, 0, WEK_CAPTURE_ERR_RANGE},
      {root() / "take.tif", WEK_CAPTURE_FILE_TIF, 2, WEK_CAPTURE_ERR_RANGE},
      {"", WEK_CAPTURE_FILE_TIF, 0, WEK_CAPTURE_ERR_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(init(rec, {2}, c.type, c.path, c.no_overwrite), c.result);
  }
  // The old probe name, as a link to a file of the user's: neither followed nor removed.
  const fs::path users = root() / "users.txt";
  touch(users, "keep me");
  fs::create_symlink(users, root() / "access_wekcapture.txt");
  EXPECT_EQ(init(rec, {2}, WEK_CAPTURE_FILE_TIF, root() / "take.tif"), 0u);
  EXPECT_EQ(content(users), "keep me");
  EXPECT_TRUE(fs::is_symlink(root() / "access_wekcapture.txt"));
  for (const auto& n : names_in(root())) EXPECT_EQ(n.find("access_wekcapture_"), std::string::npos);
}

struct ReadCase {
  const char* profile;
  std::uint16_t type;
  std::uint32_t bpp;
};

class FileReadBack : public FileTest, public ::testing::WithParamInterface<ReadCase> {};

// A recording read back through every reading operation: by index, the latest, averaged,
// compressed and exported; multi-image TIFF files also by tiffinfo.
TEST_P(FileReadBack, ReadsBackWhatWasRecorded) {
  const ReadCase& c = GetParam();
  HANDLE cam = add(c.profile, kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  const fs::path take = root() / "take.tif";
  ASSERT_EQ(init(rec, {5}, c.type, take), 0u);
  record(rec, cam, 5);
  const Status s = status(rec, cam);
  EXPECT_EQ(s.processed, 5u);
  EXPECT_EQ(s.lastError, 0u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(copy_number(rec, cam, i, c.bpp), i + 1);
  EXPECT_EQ(copy_number(rec, cam, kLatest, c.bpp), 5u);
  std::uint32_t r = 0;
  copy_number(rec, cam, 5, c.bpp, &r);
  EXPECT_EQ(r, WEK_CAPTURE_ERR_RANGE);

  // The address of record 0 with the recorder's own size.
  std::uint16_t* address = nullptr;
  std::uint16_t w = 0, h = 0;
  std::uint32_t number = 0;
  ASSERT_EQ(WEK_CaptureGetImageAddress(rec, cam, 2, &address, &w, &h, &number), 0u);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_EQ(number, 3u);
  {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    EXPECT_EQ(number_in(std::vector<std::uint8_t>(bytes, bytes + std::size_t(kW) * kH * c.bpp),
                        c.bpp, cam),
              3u);
  }
  // A region: row y starts at pixel (x0 - 1) + (y - 1) * width of the image.
  std::vector<std::uint8_t> whole(std::size_t(kW) * kH * c.bpp), region(8 * 3 * c.bpp);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 1, 1, kW, kH,
                                 reinterpret_cast<std::uint16_t*>(whole.data()), nullptr, nullptr,
                                 nullptr),
            0u);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 3, 2, 10, 4,
                                 reinterpret_cast<std::uint16_t*>(region.data()), nullptr,
                                 nullptr, nullptr),
            0u);
  for (int y = 2; y <= 4; ++y)
    EXPECT_EQ(0, std::memcmp(&region[(y - 2) * 8 * c.bpp], &whole[(2 + (y - 1) * kW) * c.bpp],
                             8 * c.bpp))
        << "row " << y;
  // The average of the first three images: the pixels of the ramp scene rise by one an image.
  std::vector<std::uint8_t> avg(std::size_t(kW) * kH * c.bpp), first(whole.size());
  ASSERT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 0, 2, 1, 1, kW, kH,
                                        reinterpret_cast<std::uint16_t*>(avg.data())),
            0u);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 1, 1, kW, kH,
                                 reinterpret_cast<std::uint16_t*>(first.data()), nullptr, nullptr,
                                 nullptr),
            0u);
  EXPECT_EQ(avg[c.bpp * 5], first[c.bpp * 5]);  // (v-1 + v + v+1) / 3 = v, away from the stamps
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 3, 2, 1, 1, kW, kH,
                                        reinterpret_cast<std::uint16_t*>(avg.data())),
            WEK_CAPTURE_ERR_RANGE);

  // Compressed copies: refused for 8-bit images, else through the table.
  std::vector<std::uint8_t> compressed(std::size_t(kW) * kH);
  if (c.bpp == 1) {
    EXPECT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 0, 1, 1, kW, kH, compressed.data(),
                                             nullptr, nullptr, nullptr),
              WEK_CAPTURE_ERR_NOT_AVAILABLE);
  } else {
    CompressionParams p{};
    p.gain = 1;
    p.prnu = 1;
    ASSERT_EQ(WEK_CaptureSetCompressionParams(rec, cam, &p), 0u);
    EXPECT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 4, 1, 1, kW, kH, compressed.data(),
                                             &number, nullptr, nullptr),
              0u);
    EXPECT_EQ(number, 5u);
  }

  // Export: a single TIFF file of the image, which tiffinfo reads.
  const fs::path exported = root() / "export.tif";
  ASSERT_EQ(WEK_CaptureExportImage(rec, cam, 4, exported.string().c_str(), false), 0u);
  EXPECT_EQ(WEK_CaptureExportImage(rec, cam, 4, exported.string().c_str(), false),
            WEK_CAPTURE_WARN_FILE_EXISTS);
  EXPECT_EQ(tiff_directories(exported), 1);

  if (c.type == WEK_CAPTURE_FILE_MULTITIF || c.type == WEK_CAPTURE_FILE_TIF) {
    const fs::path file = root() / (c.type == WEK_CAPTURE_FILE_TIF ? "take_Cam01_000005.tif"
                                                                   : "take_Cam01.tif");
    std::string info;
    EXPECT_EQ(tiff_directories(file, &info), c.type == WEK_CAPTURE_FILE_TIF ? 1 : 5) << info;
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bpp * 8)), std::string::npos) << info;
    EXPECT_NE(info.find("50495"), std::string::npos) << info;  // the image record
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, FileReadBack,
    ::testing::Values(ReadCase{"gige_mono12", WEK_CAPTURE_FILE_MULTITIF, 2},
                      ReadCase{"gige_mono12", WEK_CAPTURE_FILE_WEKRAW, 2},
                      ReadCase{"gige_mono12", WEK_CAPTURE_FILE_TIF, 2},
                      ReadCase{"gige_mono12", WEK_CAPTURE_FILE_Q16, 2},
                      ReadCase{"usb_mono8", WEK_CAPTURE_FILE_MULTITIF, 1},
                      ReadCase{"usb_mono8", WEK_CAPTURE_FILE_WEKRAW, 1},
                      ReadCase{"usb_mono8", WEK_CAPTURE_FILE_TIF, 1},
                      ReadCase{"usb_mono8", WEK_CAPTURE_FILE_Q16, 1}));

}  // namespace
}  // namespace capture_test
