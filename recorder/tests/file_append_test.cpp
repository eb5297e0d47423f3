// A second run of a file recording writes on behind the first one's images while nothing was
// read back in between; a read-back ends the recording, and the next run begins it anew.
// Every image is checked by the number the camera wrote into it; multi-image TIFF files also
// by the directories tiffinfo finds.
#include <filesystem>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kRequired = 6;
constexpr std::uint32_t kSecondRun = 4;  // the second run is stopped after this many images

struct Case {
  const char* what;
  std::uint16_t type;
  const char* file;  // the file tiffinfo reads, or null
};
const Case kCases[] = {
    {"multi-image TIFF", WEK_CAPTURE_FILE_MULTITIF, "take_Cam01.tif"},
    {"wekraw", WEK_CAPTURE_FILE_WEKRAW, "take_Cam01.wekraw"},
    {"single TIFF files", WEK_CAPTURE_FILE_TIF, nullptr},
};

class FileAppendTest : public ExportTest {
 protected:
  // The camera's number in image `index` as the recorder reads it back (0 when refused).
  static std::uint32_t frame_at(void* rec, HANDLE cam, std::uint32_t index) {
    std::uint32_t number = 0;
    const std::uint32_t stamped = stamped_at(rec, cam, index, kW, kH, &number);
    EXPECT_EQ(number, index + 1) << "image number handed out for index " << index;
    return stamped;
  }
  // The file stays open for writing between the runs; whoever reads it meanwhile still finds
  // every image of the runs before.
  static void expect_file_holds(const fs::path& file, int images) {
    EXPECT_TRUE(wek::testsupport::eventually(
        [&] { return tiff_directories(file) == images; },
        "tiffinfo to find " + std::to_string(images) + " images in " + file.string(),
        [&] { return std::to_string(tiff_directories(file)) + " found"; }));
  }
  // Run 1: the required count; run 2: stopped after kSecondRun images. `read_between`: image 0
  // is read back between the runs. The camera counts its images from 1 in every run; its second
  // image of run 2 is spoilt, so that run 2's images (1, 3, 4, 5) differ from run 1's (1 to 6)
  // in every place.
  void two_runs(void* rec, HANDLE cam, bool read_between, const fs::path& file,
                std::vector<std::uint32_t>* first, std::vector<std::uint32_t>* second) {
    start(rec, cam);
    make(rec, cam, kRequired, kRequired);
    wait_stopped(rec, cam);
    for (std::uint32_t i = 1; i <= kRequired; ++i) first->push_back(i);
    if (!file.empty()) expect_file_holds(file, static_cast<int>(kRequired));
    if (read_between) {
      EXPECT_EQ(frame_at(rec, cam, 0), 1u);
      EXPECT_EQ(frame_at(rec, cam, kRequired - 1), kRequired);
    }
    ASSERT_EQ(WEK_Sim_FailImage(cam, 2, 0), 0u);
    start(rec, cam);
    make(rec, cam, kSecondRun + 1, kSecondRun);
    EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
    wait_stopped(rec, cam);
    EXPECT_EQ(status(rec, cam).processed, kSecondRun);
    *second = {1, 3, 4, 5};
  }

  // A file recorder of `c`'s type for one camera, writing into a folder of its own below the
  // test's; null when its create or init failed.
  void* file_recording(const Case& c, const std::string& folder_name, HANDLE* cam, fs::path* folder) {
    *cam = add("gige_mono12", kW, kH);
    const std::string drive = root_.path().string();
    void* rec = create({*cam}, WEK_CAPTURE_MODE_FILE, nullptr, drive.c_str());
    if (rec == nullptr) return nullptr;
    *folder = root_.path() / folder_name;
    fs::create_directory(*folder);
    const std::string path = (*folder / "take.tif").string();
    std::uint32_t required[1] = {kRequired};
    const std::uint32_t r = WEK_CaptureInit(rec, required, 1, c.type, 0, path.c_str(), nullptr);
    EXPECT_EQ(r, 0u) << "init";
    return r == 0 ? rec : nullptr;
  }

  wek::testsupport::TempDir root_;
};

// Without a read-back the second run's images follow the first run's, in the same file or under
// the following file numbers; nothing of the first run is lost.
TEST_F(FileAppendTest, SecondRunWritesOnBehindTheFirst) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HANDLE cam = nullptr;
    fs::path folder;
    void* rec = file_recording(c, "on" + std::to_string(n++), &cam, &folder);
    ASSERT_NE(rec, nullptr);
    std::vector<std::uint32_t> expected, second;
    two_runs(rec, cam, false, c.file ? folder / c.file : fs::path(), &expected, &second);
    expected.insert(expected.end(), second.begin(), second.end());

    std::vector<std::uint32_t> read;
    for (std::uint32_t i = 0; i < expected.size(); ++i) read.push_back(frame_at(rec, cam, i));
    EXPECT_EQ(read, expected);
    // Nothing lies behind the recording's images.
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    std::uint32_t number = 0;
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, static_cast<std::uint32_t>(expected.size()), 1, 1, kW,
                                   kH, image.data(), &number, nullptr, nullptr),
              WEK_CAPTURE_ERR_RANGE);
    if (c.type == WEK_CAPTURE_FILE_TIF) {
      for (std::uint32_t i = 1; i <= expected.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "take_Cam01_%06u.tif", i);
        EXPECT_TRUE(fs::exists(folder / name)) << name;
      }
    }
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    if (c.file) {
      EXPECT_EQ(tiff_directories(folder / c.file), static_cast<int>(expected.size()));
    }
  }
}

// A read-back between the runs closes the file and ends that recording: the second run begins
// a new one, and its images are read back from index 0 on.
TEST_F(FileAppendTest, ReadBackBetweenRunsBeginsANewRecording) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HANDLE cam = nullptr;
    fs::path folder;
    void* rec = file_recording(c, "new" + std::to_string(n++), &cam, &folder);
    ASSERT_NE(rec, nullptr);
    std::vector<std::uint32_t> first, expected;
    two_runs(rec, cam, true, c.file ? folder / c.file : fs::path(), &first, &expected);

    std::vector<std::uint32_t> read;
    for (std::uint32_t i = 0; i < expected.size(); ++i) read.push_back(frame_at(rec, cam, i));
    EXPECT_EQ(read, expected);
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    std::uint32_t number = 0;
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, kSecondRun, 1, 1, kW, kH, image.data(), &number,
                                   nullptr, nullptr),
              WEK_CAPTURE_ERR_RANGE);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    if (c.file) {
      EXPECT_EQ(tiff_directories(folder / c.file), static_cast<int>(kSecondRun));
    }
  }
}

}  // namespace
}  // namespace capture_test
