// The file recorder through the exports: recordings of simulated cameras on the stand-in's
// manual clock written through the image file library, read back by the recorder and by
// tiffinfo; the naming of the files, the sweep of an earlier recording, and a disk that fills
// during the recording.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/small_disk.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kLatest = 0xFFFFFFFF;

// The first file of a recording with base "take_Cam01".
std::string CCamRecorderFileName(std::uint16_t type) {
  switch (type) {
    case WEK_CAPTURE_FILE_WEKRAW: return "take_Cam01.wekraw";
    case WEK_CAPTURE_FILE_MULTITIF: return "take_Cam01.tif";
    default: return "take_Cam01_000001.tif";
  }
}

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
  // An init's success, with or without the warning that files of the same names existed.
  static bool accepted(std::uint32_t r) { return r == 0 || r == WEK_CAPTURE_WARN_FILE_EXISTS; }
  static void touch(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  static std::string content(const fs::path& file) { return wek::testsupport::read_text(file); }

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

// A disk that fills during the recording (a file-size limit, SIGXFSZ ignored): the run ends
// with the writer's error, and the count the recorder reports is exactly what the files hold,
// as tiffinfo and the recorder's own read-back find them.
TEST_F(FileTest, DiskFullLeavesNoFalseCount) {
  struct Case {
    std::uint16_t type;
    rlim_t limit;
  };
  const Case cases[] = {{WEK_CAPTURE_FILE_WEKRAW, 40000},
                        {WEK_CAPTURE_FILE_MULTITIF, 40000},
                        {WEK_CAPTURE_FILE_MULTITIF, 400000}};
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " limit " << c.limit);
    const fs::path folder = root() / ("full" + std::to_string(round++));
    fs::create_directory(folder);
    HANDLE cam = add("gige_mono12", kW, kH);
    void* rec = file_recorder({cam});
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(init(rec, {400}, c.type, folder / "take.tif"), 0u);
    start(rec, cam);
    rlimit limited = old;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::uint64_t p = period(cam);
    for (int i = 0; i < 400 && status(rec, cam).running; ++i) {
      WEK_Sim_AdvanceClock(p);
      // One image at a time: each is taken (or the run has ended) before the next.
      std::uint32_t made = 0;
      WEK_Sim_GetImageCount(cam, &made);
      Status s{};
      ASSERT_TRUE(wek::testsupport::eventually(
          [&] {
            s = status(rec, cam);
            return !s.running || s.processed + 4 >= made;
          },
          "the image " + std::to_string(made) + " taken or the run ended",
          [&] { return std::to_string(s.processed) + " taken, still running"; }));
    }
    wait_stopped(rec, cam);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    const Status s = status(rec, cam);
    EXPECT_NE(s.lastError, 0u);
    EXPECT_GT(s.processed, 0u);
    EXPECT_LT(s.processed, 400u);
    for (std::uint32_t i = 0; i < s.processed; ++i) EXPECT_EQ(copy_number(rec, cam, i, 2), i + 1);
    {
      std::string info;
      EXPECT_EQ(tiff_directories(folder / (c.type == WEK_CAPTURE_FILE_WEKRAW ? "take_Cam01.wekraw"
                                                                              : "take_Cam01.tif"),
                                 &info),
                static_cast<int>(s.processed))
          << info.substr(info.size() > 3000 ? info.size() - 3000 : 0);
    }
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
  std::signal(SIGXFSZ, old_handler);
}

// A save that fails (here the next single file's name is taken by a directory) ends the run
// with its error; the image is not counted and no file is left for it.
TEST_F(FileTest, FailedSaveEndsTheRunUncounted) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(init(rec, {10}, WEK_CAPTURE_FILE_TIF, root() / "take.tif"), 0u);
  fs::create_directory(root() / "take_Cam01_000004.tif");
  start(rec, cam);
  const std::uint64_t p = period(cam);
  for (int i = 0; i < 10 && status(rec, cam).running; ++i) WEK_Sim_AdvanceClock(p);
  wait_stopped(rec, cam);
  const Status s = status(rec, cam);
  EXPECT_EQ(s.processed, 3u);
  EXPECT_NE(s.lastError, 0u);
  EXPECT_EQ(names_in(root()), (std::set<std::string>{"take_Cam01_000001.tif", "take_Cam01_000002.tif",
                                                      "take_Cam01_000003.tif", "take_Cam01_000004.tif"}));
  EXPECT_TRUE(fs::is_directory(root() / "take_Cam01_000004.tif"));
  EXPECT_EQ(copy_number(rec, cam, kLatest, 2), 3u);
}

// A start the camera refuses is answered with the camera's error at once and not tried again
// behind the caller's back; the next start records. A run that lost an image to a buffer
// status error reports it, but a later start does not answer with that old error.
TEST_F(FileTest, StartFailuresAndOldErrors) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(init(rec, {4}, WEK_CAPTURE_FILE_WEKRAW, root() / "take.tif"), 0u);
  for (const char* function : {"WEK_SetRecordingState", "WEK_AddBufferExtern"}) {
    SCOPED_TRACE(function);
    WEK_Sim_ClearCallLog();
    ASSERT_EQ(WEK_Sim_InjectResult(function, WEK_ERROR_WRONGVALUE, 1), 0u);
    EXPECT_EQ(WEK_CaptureStartRecord(rec, cam), WEK_ERROR_WRONGVALUE);
    EXPECT_FALSE(status(rec, cam).running);
    std::vector<char> log(1 << 16);
    WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
    const std::string text(log.data());
    std::size_t starts = 0;
    for (std::size_t at = 0; (at = text.find(function, at)) != std::string::npos; ++at) ++starts;
    // One attempt, and for the recording state the switch-off that follows it.
    EXPECT_LE(starts, std::string_view(function) == "WEK_AddBufferExtern" ? 1u : 2u) << text;
  }
  ASSERT_EQ(WEK_Sim_FailImage(cam, 2, WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE), 0u);
  start(rec, cam);
  make(rec, cam, 5, 4);
  wait_stopped(rec, cam);
  EXPECT_EQ(status(rec, cam).lastError, WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE);
  EXPECT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
  EXPECT_EQ(status(rec, cam).lastError, 0u);
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
}

// While the thread runs only the latest image can be read; its buffer is kept from the camera
// (the other 15 of 16 stay queued), so the copy is the whole image whose number it hands out.
TEST_F(FileTest, LatestImageWhileRunning) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(init(rec, {100}, WEK_CAPTURE_FILE_MULTITIF, root() / "take.tif"), 0u);
  start(rec, cam);
  make(rec, cam, 6, 6);
  EXPECT_TRUE(status(rec, cam).running);
  std::uint32_t queued = 0;
  ASSERT_EQ(WEK_Sim_GetQueuedBufferCount(cam, &queued), 0u);
  EXPECT_EQ(queued, 15u);
  EXPECT_EQ(copy_number(rec, cam, kLatest, 2), 6u);
  std::uint32_t r = 0;
  copy_number(rec, cam, 0, 2, &r);
  EXPECT_EQ(r, WEK_CAPTURE_ERR_RANGE);
  std::uint16_t* address = nullptr;
  EXPECT_EQ(WEK_CaptureGetImageAddress(rec, cam, kLatest, &address, nullptr, nullptr, nullptr),
            WEK_CAPTURE_ERR_RUNNING);
  std::vector<std::uint16_t> image(std::size_t(kW) * kH);
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 0, 1, 1, 1, kW, kH, image.data()),
            WEK_CAPTURE_ERR_RUNNING);
  const fs::path exported = root() / "latest.tif";
  EXPECT_EQ(WEK_CaptureExportImage(rec, cam, kLatest, exported.string().c_str(), false), 0u);
  EXPECT_EQ(tiff_directories(exported), 1);
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
  EXPECT_EQ(status(rec, cam).processed, 6u);
  // The file stays open for the next run; the writer still puts every image's directory on
  // disk once the images stop coming.
  EXPECT_TRUE(wek::testsupport::eventually(
      [&] { return tiff_directories(root() / "take_Cam01.tif") == 6; },
      "tiffinfo to find the 6 images recorded",
      [&] { return std::to_string(tiff_directories(root() / "take_Cam01.tif")) + " found"; }));
}

// Files replaced after the recording: a multi-image file that is no longer the one recorded
// is not read at all, whatever it holds; a single image of another size or pixel width is
// refused without being read past the recorder's buffer.
TEST_F(FileTest, ReplacedFilesAreCheckedBeforeReading) {
  struct Case {
    const char* profile;
    std::uint16_t type;
    const char* other_profile;
    std::uint16_t other_w, other_h;
    std::uint32_t other_images;
    std::uint32_t index;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"gige_mono12", WEK_CAPTURE_FILE_WEKRAW, "gige_mono12", kW, kH, 3, 3, WEK_CAPTURE_ERR_NO_IMAGE},
      {"gige_mono12", WEK_CAPTURE_FILE_WEKRAW, "gige_mono12", kW, kH, 3, 2, WEK_CAPTURE_ERR_NO_IMAGE},
      {"gige_mono12", WEK_CAPTURE_FILE_TIF, "gige_mono12", 128, 32, 1, 0, WEK_CAPTURE_ERR_SIZE_CHANGED},
      {"usb_mono8", WEK_CAPTURE_FILE_TIF, "gige_mono12", kW, kH, 1, 0, WEK_CAPTURE_ERR_SIZE_CHANGED},
      {"usb_mono8", WEK_CAPTURE_FILE_MULTITIF, "gige_mono12", kW, kH, 5, 0, WEK_CAPTURE_ERR_NO_IMAGE},
      {"usb_mono8", WEK_CAPTURE_FILE_MULTITIF, "gige_mono12", 128, 32, 5, 0, WEK_CAPTURE_ERR_NO_IMAGE},
      {"gige_mono12", WEK_CAPTURE_FILE_MULTITIF, "gige_mono12", 128, 32, 5, 0, WEK_CAPTURE_ERR_NO_IMAGE},
      {"gige_mono12", WEK_CAPTURE_FILE_WEKRAW, "gige_mono12", 128, 16, 5, 0, WEK_CAPTURE_ERR_NO_IMAGE},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const fs::path ours = root() / ("ours" + std::to_string(round));
    const fs::path theirs = root() / ("theirs" + std::to_string(round++));
    fs::create_directory(ours);
    fs::create_directory(theirs);
    HANDLE cam = add(c.profile, kW, kH);
    HANDLE other = add(c.other_profile, c.other_w, c.other_h);
    void* rec = file_recorder({cam});
    void* other_rec = file_recorder({other});
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(other_rec, nullptr);
    ASSERT_EQ(init(rec, {5}, c.type, ours / "take.tif"), 0u);
    ASSERT_EQ(init(other_rec, {c.other_images}, c.type, theirs / "take.tif"), 0u);
    record(rec, cam, 5);
    record(other_rec, other, c.other_images);
    // The other recording ends (its file is closed) before its file is taken.
    EXPECT_EQ(WEK_CaptureDelete(other_rec), 0u);
    const std::string name = CCamRecorderFileName(c.type);
    // Replaced as a file manager or `cp --remove-destination` does it: a new file under the old
    // name. (The recorder keeps a multi-image file open for writing until a read-back, so bytes
    // written into its own file would be overwritten by the close.)
    fs::copy_file(theirs / name, ours / (name + ".new"));
    fs::rename(ours / (name + ".new"), ours / name);
    const std::uint32_t bpp = std::string_view(c.profile) == "usb_mono8" ? 1 : 2;
    std::uint32_t r = 0;
    // The destination is exactly one image of the recorder: ASan sees any overrun.
    copy_number(rec, cam, c.index, bpp, &r);
    EXPECT_EQ(r, c.result);
    std::uint16_t* address = nullptr;
    std::uint16_t w = 0, h = 0;
    EXPECT_EQ(WEK_CaptureGetImageAddress(rec, cam, c.index, &address, &w, &h, nullptr), c.result);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// An init refused after it opened the multi-image file (the camera reports an error, or its
// region changed since the create) closes that file and removes it: no descriptor of the
// process refers to it and no empty file is left under the recording's name, while the file of
// an earlier recording that the init moved aside stays. A later init records, every image right.
TEST_F(FileTest, RefusedInitClosesAndRemovesItsFile) {
  struct Case {
    std::uint16_t type;
    bool region_changed;
  };
  const Case cases[] = {{WEK_CAPTURE_FILE_WEKRAW, false},
                        {WEK_CAPTURE_FILE_WEKRAW, true},
                        {WEK_CAPTURE_FILE_MULTITIF, false},
                        {WEK_CAPTURE_FILE_MULTITIF, true}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type
                                      << (c.region_changed ? ", region changed" : ", camera error"));
    const fs::path folder = root() / ("refused" + std::to_string(round++));
    fs::create_directory(folder);
    HANDLE cam = add("gige_mono12", kW, kH);
    void* rec = file_recorder({cam});
    ASSERT_NE(rec, nullptr);
    const std::string name = CCamRecorderFileName(c.type);
    touch(folder / name, "earlier");
    if (c.region_changed)
      ASSERT_EQ(WEK_SetROI(cam, 1, 1, kW, 2 * kH), 0u);
    else
      ASSERT_EQ(WEK_Sim_SetHealth(cam, 0, 0x1, 0), 0u);
    const std::uint32_t r = init(rec, {4}, c.type, folder / "take.tif", 1);
    if (c.region_changed)
      EXPECT_EQ(r, WEK_CAPTURE_ERR_SIZE_CHANGED);
    else
      EXPECT_FALSE(accepted(r)) << std::hex << r;
    const fs::path file = folder / name;
    EXPECT_FALSE(fs::exists(file));
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      EXPECT_NE(fs::read_symlink(fd.path(), ec), file);
    }
    const std::string stem = name.substr(0, name.rfind('.'));
    EXPECT_EQ(content(folder / (stem + "(1)" + name.substr(name.rfind('.')))), "earlier");
    if (c.region_changed)
      ASSERT_EQ(WEK_SetROI(cam, 1, 1, kW, kH), 0u);
    else
      ASSERT_EQ(WEK_Sim_SetHealth(cam, 0, 0, 0), 0u);
    ASSERT_TRUE(accepted(init(rec, {4}, c.type, folder / "take.tif", 1)));
    record(rec, cam, 4);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(copy_number(rec, cam, i, 2), i + 1);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// A multi-image file that another program cuts or replaces after the run, while the recorder
// still holds it open for writing: nothing more is written into it, the recorder's error tells
// that its close failed, and the read-back hands out only images the file holds, each checked
// by its frame number: of a file cut to half its first image and none that was cut away, of a
// replaced file nothing at all.
TEST_F(FileTest, FileCutOrReplacedAfterTheRunReadsBackNothingFalse) {
  int round = 0;
  for (std::uint16_t type : {WEK_CAPTURE_FILE_MULTITIF, WEK_CAPTURE_FILE_WEKRAW}) {
    for (bool replace : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << (replace ? ", replaced" : ", cut"));
      const fs::path folder = root() / ("changed" + std::to_string(round++));
      fs::create_directory(folder);
      HANDLE cam = add("gige_mono12", kW, kH);
      void* rec = file_recorder({cam});
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(init(rec, {4}, type, folder / "take.tif"), 0u);
      record(rec, cam, 4);
      const fs::path file = folder / CCamRecorderFileName(type);
      // The writer is done with the file: all four images on disk.
      ASSERT_TRUE(wek::testsupport::eventually([&] { return tiff_directories(file) == 4; },
                                               "tiffinfo to find the 4 images recorded"));
      const std::uintmax_t half = fs::file_size(file) / 2;
      if (replace) {
        fs::copy_file(file, file.string() + ".new");
        fs::resize_file(file.string() + ".new", half);
        fs::rename(file.string() + ".new", file);
      } else {
        fs::resize_file(file, half);
      }
      const std::string left = content(file);
      for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t r = 0;
        const std::uint32_t number = copy_number(rec, cam, i, 2, &r);
        if (replace || i >= 2) {
          EXPECT_EQ(r, replace ? WEK_CAPTURE_ERR_NO_IMAGE : WEK_CAPTURE_ERR_RANGE) << "index " << i;
        } else if (i == 0) {
          EXPECT_EQ(r, 0u);
        }
        if (r == 0) EXPECT_EQ(number, i + 1);
      }
      std::uint16_t* address = nullptr;
      std::uint16_t w = 0, h = 0;
      EXPECT_NE(WEK_CaptureGetImageAddress(rec, cam, 3, &address, &w, &h, nullptr), 0u);
      EXPECT_NE(status(rec, cam).lastError, 0u);
      EXPECT_EQ(content(file), left) << "the recorder wrote into the changed file";
      EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    }
  }
}

// A recording onto a small volume (a tmpfs of the test's own) with a writer queue three times
// what the volume holds: with room for a few images more than are asked, every image asked is
// recorded without error; when another program takes most of the room after the init, the run
// ends with the writer's error and the file holds exactly the images counted. Every image's
// frame number is checked in its pixels, and tiffinfo counts the file's images.
TEST_F(FileTest, SmallVolumeTakesEveryImageItHasRoomFor) {
  constexpr std::uint16_t w = 256, h = 256;
  constexpr std::uint64_t image = 2ull * w * h;
  constexpr std::uint32_t asked = 15;
  struct Case {
    std::uint16_t type;
    std::uint64_t taken;  // bytes another program writes onto the volume after the init
  };
  const Case cases[] = {{WEK_CAPTURE_FILE_MULTITIF, 0},
                        {WEK_CAPTURE_FILE_WEKRAW, 0},
                        {WEK_CAPTURE_FILE_MULTITIF, 10 * image},
                        {WEK_CAPTURE_FILE_WEKRAW, 10 * image}};
  fs::create_directories(env_.wek_folder());
  std::ofstream(env_.wek_folder() / "WEK_Capture_param.ini") << "[Settings]\nFIFO_BUFFER_FILE=50\n";
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.taken << " bytes taken");
    // Room for three images more than asked (each with its record and directory), and the
    // writer's slack.
    wek::testsupport::SmallDisk disk(root() / ("disk" + std::to_string(round++)),
                                     (asked + 3) * (image + 4096) + (64 << 10));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    HANDLE cam = add("gige_mono12", w, h);
    const std::string drive = disk.path().string();
    void* rec = create({cam}, WEK_CAPTURE_MODE_FILE, nullptr, drive.c_str());
    ASSERT_NE(rec, nullptr);
    ASSERT_GE(max_counts.at(0), asked);
    ASSERT_EQ(init(rec, {asked}, c.type, disk.path() / "take.tif"), 0u);
    if (c.taken != 0)
      std::ofstream(disk.path() / "other.bin", std::ios::binary)
          << std::string(static_cast<std::size_t>(c.taken), 'x');
    start(rec, cam);
    const std::uint64_t p = period(cam);
    for (std::uint32_t made = 0; made < asked && status(rec, cam).running;) {
      WEK_Sim_AdvanceClock(p);
      WEK_Sim_GetImageCount(cam, &made);
      Status s{};
      ASSERT_TRUE(wek::testsupport::eventually(
          [&] {
            s = status(rec, cam);
            return !s.running || s.processed >= made;
          },
          "image " + std::to_string(made) + " taken or the run ended",
          [&] { return std::to_string(s.processed) + " taken, still running"; }));
    }
    wait_stopped(rec, cam);
    const Status s = status(rec, cam);
    if (c.taken == 0) {
      EXPECT_EQ(s.lastError, 0u) << std::hex << s.lastError;
      EXPECT_EQ(s.processed, asked);
    } else {
      EXPECT_NE(s.lastError, 0u);
      EXPECT_GT(s.processed, 0u);
      EXPECT_LT(s.processed, asked);
    }
    const fs::path file =
        disk.path() / (c.type == WEK_CAPTURE_FILE_WEKRAW ? "take_Cam01.wekraw" : "take_Cam01.tif");
    EXPECT_TRUE(wek::testsupport::eventually(
        [&] { return tiff_directories(file) == static_cast<int>(s.processed); },
        "tiffinfo to find the " + std::to_string(s.processed) + " images counted",
        [&] { return std::to_string(tiff_directories(file)) + " found"; }));
    for (std::uint32_t i = 0; i < s.processed; ++i) {
      const CopiedNumbers n = copy_numbers(rec, cam, i, w, h);
      EXPECT_EQ(n.result, 0u) << "index " << i;
      EXPECT_EQ(n.handed_out, i + 1);
      EXPECT_EQ(n.stamped, i + 1);
    }
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// A cleanup deletes the recording's files; the next start writes a new recording.
TEST_F(FileTest, CleanupDeletesTheRecording) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  for (std::uint16_t type : {WEK_CAPTURE_FILE_TIF, WEK_CAPTURE_FILE_WEKRAW}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(init(rec, {3}, type, root() / "take.tif"), 0u);
    record(rec, cam, 3);
    EXPECT_FALSE(names_in(root()).empty());
    EXPECT_EQ(WEK_CaptureCleanup(rec, cam), 0u);
    for (const auto& n : names_in(root())) ADD_FAILURE() << n;
    EXPECT_EQ(status(rec, cam).processed, 0u);
    record(rec, cam, 3);
    EXPECT_EQ(copy_number(rec, cam, 2, 2), 3u);
    EXPECT_EQ(WEK_CaptureCleanup(rec, cam), 0u);
  }
}

// The TIFF plug-in's first option (16-bit alignment of single TIFF files), seen through an
// image file object of the test's own in the same image file library.
class TiffAlignmentOption {
 public:
  TiffAlignmentOption() {
    library_ = dlopen((wek::testsupport::bin_dir() / "wek_imgio.so").c_str(), RTLD_NOW);
    if (library_ == nullptr) return;
    auto is_init = reinterpret_cast<PFN_WEK_Imgio_PlugIsInit>(dlsym(library_, "WEK_Imgio_PlugIsInit"));
    auto init = reinterpret_cast<PFN_WEK_Imgio_PlugInit>(dlsym(library_, "WEK_Imgio_PlugInit"));
    auto create = reinterpret_cast<PFN_WEK_Imgio_CreateObject>(dlsym(library_, "WEK_Imgio_CreateObject"));
    destroy_ = reinterpret_cast<PFN_WEK_Imgio_DeleteObject>(dlsym(library_, "WEK_Imgio_DeleteObject"));
    uninit_ = reinterpret_cast<PFN_WEK_Imgio_PlugUnInit>(dlsym(library_, "WEK_Imgio_PlugUnInit"));
    is_init_ = is_init;
    int count = 0;
    if (is_init(&count) == 0) init("test");
    object_ = create(0, nullptr, nullptr);
  }
  ~TiffAlignmentOption() {
    if (object_ != nullptr) destroy_(object_);
    int count = 0;
    if (library_ != nullptr && is_init_(&count) != 0 && count == 0) uninit_();
    if (library_ != nullptr) dlclose(library_);
  }
  CAP_VALUE* value() {
    CapList* list = nullptr;
    I_CWEKImgio* object = object_;  // used through its interface, as the recorder does
    if (object == nullptr || object->GetCapList(&list, "TIF", 4) != 0 || list == nullptr)
      return nullptr;
    PLUGIN_CAPS* option = list->GetAtIndex(0);
    return option != nullptr ? option->value : nullptr;
  }
  bool on() { return value() != nullptr && value()->boolValue != 0; }
  void set(bool on) {
    if (value() != nullptr) value()->boolValue = on ? -1 : 0;
  }

 private:
  void* library_ = nullptr;
  CWEKImgio* object_ = nullptr;
  PFN_WEK_Imgio_DeleteObject destroy_ = nullptr;
  PFN_WEK_Imgio_PlugUnInit uninit_ = nullptr;
  PFN_WEK_Imgio_PlugIsInit is_init_ = nullptr;
};

// Single TIFF files of a camera below 16 bits: the alignment option follows the camera's
// alignment from init on and is given back its old value at free; one that already matched is
// not touched.
TEST_F(FileTest, AlignmentOptionFollowsTheCameraUntilFree) {
  struct Case {
    std::uint16_t camera_alignment;  // 0: upper (MSB), 1: lower
    bool before, during;
  };
  const Case cases[] = {{0, false, true}, {0, true, true}, {1, true, false}, {1, false, false}};
  TiffAlignmentOption option;
  ASSERT_NE(option.value(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alignment " << c.camera_alignment << " before "
                                      << c.before);
    HANDLE cam = add("gige_mono12", kW, kH);
    ASSERT_EQ(WEK_SetBitAlignment(cam, c.camera_alignment), 0u);
    option.set(c.before);
    void* rec = file_recorder({cam});
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(accepted(init(rec, {2}, WEK_CAPTURE_FILE_TIF, root() / "take.tif")));
    EXPECT_EQ(option.on(), c.during);
    // An option that already matched is not touched at free: a change meanwhile stays.
    const bool matched = c.before == c.during;
    if (matched) option.set(!c.during);
    // A new init frees the recorder first.
    ASSERT_TRUE(accepted(init(rec, {2}, WEK_CAPTURE_FILE_WEKRAW, root() / "take.tif")));
    EXPECT_EQ(option.on(), matched ? !c.during : c.before);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// The writer's ring size from the settings file: a count above 0 is taken, 0, a negative
// value or no key leave the library's own; a value that is not a number of 0 to 100000 fails
// the init instead of being ignored.
TEST_F(FileTest, RingSizeFromTheSettingsFile) {
  struct Case {
    const char* line;
    std::uint32_t result;
  };
  const Case cases[] = {{"FIFO_BUFFER_FILE=50", 0},      {"FIFO_BUFFER_FILE=0", 0},
                        {"FIFO_BUFFER_FILE=-3", 0},      {"", 0},
                        {"FIFO_BUFFER_FILE=lots", WEK_CAPTURE_ERR_RANGE},
                        {"FIFO_BUFFER_FILE=100001", WEK_CAPTURE_ERR_RANGE}};
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = file_recorder({cam});
  ASSERT_NE(rec, nullptr);
  fs::create_directories(env_.wek_folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(env_.wek_folder() / "WEK_Capture_param.ini") << "[Settings]\n" << c.line << "\n";
    const std::uint32_t r = init(rec, {3}, WEK_CAPTURE_FILE_WEKRAW, root() / "take.tif");
    if (c.result != 0) {
      EXPECT_EQ(r, c.result);
      continue;
    }
    ASSERT_TRUE(accepted(r)) << std::hex << r;
    record(rec, cam, 3);
    EXPECT_EQ(copy_number(rec, cam, 2, 2), 3u);
  }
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
