// The camera-RAM recorder through the exports: simulated cameras record into a RAM segment on
// the stand-in's manual clock, and the images are read back through the read-out thread,
// including read-backs that fail, never finish or come late.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"

namespace capture_test {
namespace {

constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kLatest = 0xFFFFFFFF;

// A 64 x 16 image takes 4 pages of 256 pixels: segments of 8, 4 and 150 images.
WEK_SimCamera ram_camera(const char* profile = "cl_ram_mono14") {
  WEK_SimCamera c{};
  c.size = sizeof c;
  EXPECT_EQ(WEK_Sim_DescribeProfile(profile, &c), 0u);
  c.ramSizePages = 1024;
  c.pageSize = 256;
  c.segmentSizes[0] = 32;
  c.segmentSizes[1] = 16;
  c.segmentSizes[2] = 600;
  c.segmentSizes[3] = 0;
  c.activeSegment = 1;
  return c;
}

class CamRamTest : public ExportTest {
 protected:
  HANDLE camera(const WEK_SimCamera& c = ram_camera()) { return add(c, kW, kH); }

  void* recorder(HANDLE cam, std::uint32_t required, std::uint16_t type,
                 const std::uint16_t* segment = nullptr, std::uint32_t* result = nullptr) {
    void* rec = create({cam}, WEK_CAPTURE_MODE_CAMRAM);
    if (rec == nullptr) return nullptr;
    std::uint32_t req[1] = {required};
    std::uint16_t seg[1] = {segment ? *segment : std::uint16_t{0}};
    const std::uint32_t r =
        WEK_CaptureInit(rec, req, 1, type, 0, nullptr, segment ? seg : nullptr);
    if (result) *result = r;
    else EXPECT_EQ(r, 0u);
    return rec;
  }

  // Records until the camera's segment is full (it stops by itself).
  static void record_full(void* rec, HANDLE cam, std::uint32_t images) {
    ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
    const std::uint64_t p = period(cam);
    for (std::uint32_t i = 0; i < images + 1; ++i) WEK_Sim_AdvanceClock(p);
    wait_or_end([&] { return !status(rec, cam).running; }, "the run to end with the full segment",
                [&] { return std::to_string(status(rec, cam).processed) + " images, still running"; });
  }

  static std::vector<std::string> calls() {
    std::string log(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
    WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < log.size() && log[at] != '\0') {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      names.push_back(line.substr(0, line.find(' ')));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return names;
  }
  static long count(const std::vector<std::string>& names, const char* function) {
    return std::count(names.begin(), names.end(), function);
  }
  static std::uint32_t queued(HANDLE cam) {
    std::uint32_t n = 0;
    EXPECT_EQ(WEK_Sim_GetQueuedBufferCount(cam, &n), 0u);
    return n;
  }
  // The stored images (1-based) read-backs were asked for so far, every try counted.
  static std::vector<std::uint32_t> readbacks_asked(HANDLE cam) {
    std::uint32_t images[256] = {}, n = 0;
    EXPECT_EQ(WEK_Sim_GetReadBacksAsked(cam, images, 256, &n), 0u);
    return std::vector<std::uint32_t>(images, images + std::min<std::uint32_t>(n, 256));
  }
  // Until the camera has been asked for the read-back of stored image `image`.
  static ::testing::AssertionResult asked_for(HANDLE cam, std::uint32_t image) {
    return wek::testsupport::eventually(
        [&] {
          const auto asked = readbacks_asked(cam);
          return std::find(asked.begin(), asked.end(), image) != asked.end();
        },
        "the read-back of image " + std::to_string(image) + " asked for",
        [&] {
          std::string seen = "read-backs asked for images [";
          for (std::uint32_t n : readbacks_asked(cam)) seen += " " + std::to_string(n);
          return seen + " ]";
        });
  }
};

// init with the active segment changes nothing in the camera; another segment is made active,
// armed and its recording toggled on and off, in that order.
TEST_F(CamRamTest, SegmentChoice) {
  struct Case {
    const char* what;
    bool with_array;
    std::uint16_t segment;
    std::uint16_t active_after;
    std::uint32_t max_count;
  };
  for (const Case& c : {Case{"no segment array", false, 0, 1, 8},
                        Case{"keep the active one", true, 0xFFFF, 1, 8},
                        Case{"the active one by number", true, 1, 1, 8},
                        Case{"segment 2", true, 2, 2, 4}, Case{"segment 3", true, 3, 3, 150}}) {
    SCOPED_TRACE(c.what);
    WEK_Sim_Reset();
    WEK_Sim_SetManualClock(1, 0);
    WEK_Sim_ClearCameras();
    opened_.clear();
    HANDLE cam = camera();
    WEK_Sim_ClearCallLog();
    void* rec = recorder(cam, 2, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE,
                         c.with_array ? &c.segment : nullptr);
    ASSERT_NE(rec, nullptr);
    const auto names = calls();
    const auto set = std::find(names.begin(), names.end(), "WEK_SetActiveRamSegment");
    if (c.active_after == 1) {
      EXPECT_EQ(set, names.end());
    } else {
      ASSERT_NE(set, names.end());
      const std::vector<std::string> expected = {"WEK_SetActiveRamSegment", "WEK_ArmCamera",
                                                 "WEK_SetRecordingState", "WEK_SetRecordingState",
                                                 "WEK_GetSizes"};
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), set));
    }
    std::uint16_t active = 0;
    EXPECT_EQ(WEK_GetActiveRamSegment(cam, &active), 0u);
    EXPECT_EQ(active, c.active_after);
    std::uint32_t max_count = 0;
    EXPECT_EQ(WEK_CaptureGetSettings(rec, cam, nullptr, &max_count, nullptr, nullptr, nullptr,
                                     nullptr),
              0u);
    EXPECT_EQ(max_count, c.max_count);
    WEK_CaptureResetLib(true);
  }
}

// Refusals of init: no segment number outside 1..4 reaches the camera, a count above what the
// segment holds, a camera without a page size, unknown types.
TEST_F(CamRamTest, InitRefusals) {
  HANDLE cam = camera();
  void* rec = create({cam}, WEK_CAPTURE_MODE_CAMRAM);
  ASSERT_NE(rec, nullptr);
  struct Case {
    std::uint32_t required;
    std::uint16_t type, segment;
  };
  for (const Case& c : {Case{2, 1, 0}, Case{2, 1, 5}, Case{2, 1, 0xFFFE}, Case{9, 1, 1},
                        Case{5, 1, 2}, Case{0, 1, 1}, Case{2, 0, 1}, Case{2, 3, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.required << " type " << c.type << " segment "
                                      << c.segment);
    WEK_Sim_ClearCallLog();
    std::uint32_t req[1] = {c.required};
    std::uint16_t seg[1] = {c.segment};
    EXPECT_EQ(WEK_CaptureInit(rec, req, 1, c.type, 0, nullptr, seg), WEK_CAPTURE_ERR_RANGE);
    EXPECT_EQ(count(calls(), "WEK_SetActiveRamSegment"), 0);  // the camera stays as it was
    EXPECT_EQ(WEK_CaptureGetSettings(rec, cam, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr),
              WEK_CAPTURE_ERR_NOT_INIT);
  }
  std::uint16_t active = 0;
  EXPECT_EQ(WEK_GetActiveRamSegment(cam, &active), 0u);
  EXPECT_EQ(active, 1);

  WEK_SimCamera no_pages = ram_camera();
  no_pages.pageSize = 0;
  HANDLE flat = camera(no_pages);
  std::vector<std::uint32_t> max(1, 7);
  void* other = nullptr;
  ASSERT_EQ(WEK_CaptureCreate(&other, &flat, nullptr, 1, WEK_CAPTURE_MODE_CAMRAM, nullptr,
                              max.data()),
            0u);
  EXPECT_EQ(max[0], 0u);
  std::uint32_t req[1] = {1};
  EXPECT_EQ(WEK_CaptureInit(other, req, 1, WEK_CAPTURE_CAMRAM_SEQUENTIAL, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_RANGE);
}

// Images per segment follow the camera's settings at init, not those at create: the second
// double-image mode halves them.
TEST_F(CamRamTest, ImagesPerSegmentCountedAgainAtInit) {
  WEK_SimCamera c = ram_camera();
  c.description.generalCaps |= 0x10000;  // the second double-image mode
  HANDLE cam = camera(c);
  void* rec = create({cam}, WEK_CAPTURE_MODE_CAMRAM);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(max_counts[0], 8u);
  ASSERT_EQ(WEK_SetAltDoubleImageMode(cam, 1), 0u);
  std::uint32_t req[1] = {8};
  EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_CAMRAM_SEQUENTIAL, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_RANGE);
  req[0] = 4;
  ASSERT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_CAMRAM_SEQUENTIAL, 0, nullptr, nullptr), 0u);
  std::uint32_t max_count = 0;
  EXPECT_EQ(WEK_CaptureGetSettings(rec, cam, nullptr, &max_count, nullptr, nullptr, nullptr,
                                   nullptr),
            0u);
  EXPECT_EQ(max_count, 4u);
}

// A run ends when the segment is full; every stored image reads back in order, the region of an
// 8-bit or 14-bit image row by row from the whole image.
TEST_F(CamRamTest, RunEndsWhenSegmentFillsAndImagesReadBack) {
  for (std::uint16_t bits : {14, 8}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits");
    WEK_SimCamera c = ram_camera();
    c.description.dynamicResolution = bits;
    HANDLE cam = camera(c);
    void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE);
    ASSERT_NE(rec, nullptr);
    record_full(rec, cam, 8);
    const Status s = status(rec, cam);
    EXPECT_EQ(s.processed, 8u);
    EXPECT_TRUE(s.full);
    EXPECT_EQ(s.lastError, 0u);
    const std::uint32_t bpp = bits > 8 ? 2 : 1;
    for (std::uint32_t i = 0; i < 8; ++i) {
      std::vector<std::uint16_t> whole(std::size_t(kW) * kH);
      std::uint32_t number = 0;
      ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 1, 1, kW, kH, whole.data(), &number, nullptr,
                                     nullptr),
                0u);
      EXPECT_EQ(number, i + 1);
      if (bpp == 2) {
        EXPECT_EQ(stamped_number(whole, kW, kH, value_shift(cam)), i + 1);
      }
      // Region (3, 2) .. (10, 4): row y starts at pixel 2 + (y - 1) * width.
      std::vector<std::uint16_t> region(8 * 3);
      ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 3, 2, 10, 4, region.data(), nullptr, nullptr,
                                     nullptr),
                0u);
      const auto* w = reinterpret_cast<const std::uint8_t*>(whole.data());
      const auto* r = reinterpret_cast<const std::uint8_t*>(region.data());
      for (std::size_t y = 2; y <= 4; ++y)
        EXPECT_EQ(std::memcmp(r + (y - 2) * 8 * bpp, w + (2 + (y - 1) * kW) * bpp, 8 * bpp), 0)
            << "row " << y;
    }
    std::uint32_t number = 0;
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, 8, 1, 1, kW, kH, image.data(), &number, nullptr,
                                   nullptr),
              WEK_CAPTURE_ERR_INDEX);
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, kLatest, 1, 1, kW, kH, image.data(), &number,
                                   nullptr, nullptr),
              0u);
    EXPECT_EQ(number, 8u);
    WEK_CaptureResetLib(true);
  }
}

// Images recorded into the segment before init are there at once: index 0 reads image 1.
TEST_F(CamRamTest, SegmentRecordedEarlierReadsBackAfterInit) {
  HANDLE cam = camera();
  std::uint16_t third = 3;
  void* rec = recorder(cam, 150, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE, &third);
  ASSERT_NE(rec, nullptr);
  record_full(rec, cam, 150);
  ASSERT_EQ(WEK_CaptureDelete(rec), 0u);

  rec = recorder(cam, 1, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE, &third);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(status(rec, cam).processed, 150u);
  EXPECT_EQ(read_number(rec, cam, 0, kW, kH), 1u);
  EXPECT_EQ(read_number(rec, cam, 149, kW, kH), 150u);
}

// The sequential type asks for image 1 as soon as a run ends and for the next image with every
// read: the camera is asked for each before anybody reads it. (The camera's record of what it
// was asked for shows it, however long a loaded machine takes: a read-back held at the camera
// would be given up by the recorder after its tries.)
TEST_F(CamRamTest, SequentialTypeReadsAhead) {
  HANDLE cam = camera();
  void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SEQUENTIAL);
  ASSERT_NE(rec, nullptr);
  record_full(rec, cam, 8);
  ASSERT_TRUE(asked_for(cam, 1));  // asked for by nobody yet
  EXPECT_EQ(read_number(rec, cam, 0, kW, kH), 1u);
  ASSERT_TRUE(asked_for(cam, 2));  // ahead
  EXPECT_EQ(read_number(rec, cam, 1, kW, kH), 2u);
  ASSERT_TRUE(asked_for(cam, 3));  // ahead
  // Out of order: the image read ahead is dropped, the wanted one read.
  EXPECT_EQ(read_number(rec, cam, 5, kW, kH), 6u);
  EXPECT_EQ(status(rec, cam).lastError, 0u);
}

// Read-backs that fail or never finish: three tries, each with a time-out and a cancel, then
// the recorder's time-out code; the error word reports it until a read-back works again.
TEST_F(CamRamTest, FailingReadBacks) {
  HANDLE cam = camera();
  void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE);
  ASSERT_NE(rec, nullptr);
  record_full(rec, cam, 8);
  struct Case {
    const char* what;
    std::uint32_t fault, count;
    std::uint32_t result;
    long cancels;
  };
  for (const Case& c :
       {Case{"fails once", WEK_SIM_READBACK_FAIL, 1, 0, 0},
        Case{"fails three times", WEK_SIM_READBACK_FAIL, 3, WEK_CAPTURE_ERR_TIMEOUT, 0},
        Case{"never finishes once", WEK_SIM_READBACK_NEVER, 1, 0, 1},
        Case{"never finishes", WEK_SIM_READBACK_NEVER, 3, WEK_CAPTURE_ERR_TIMEOUT, 3}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, c.fault, 0x80002018, 0, c.count), 0u);
    WEK_Sim_ClearCallLog();
    std::uint32_t result = 1;
    const std::uint32_t number = read_number(rec, cam, 3, kW, kH, &result);
    EXPECT_EQ(result, c.result);
    const auto names = calls();
    EXPECT_EQ(count(names, "WEK_AddBufferExtern"), c.result == 0 ? c.count + 1 : 3);
    EXPECT_EQ(count(names, "WEK_CancelImages"), c.cancels);
    EXPECT_EQ(queued(cam), 0u);
    if (c.result == 0) {
      EXPECT_EQ(number, 4u);
      EXPECT_EQ(status(rec, cam).lastError, 0u);
      continue;
    }
    EXPECT_NE(status(rec, cam).lastError, 0u);
    EXPECT_EQ(read_number(rec, cam, 3, kW, kH), 4u);
    EXPECT_EQ(status(rec, cam).lastError, 0u);
  }
}

// Read-backs that come late, while the caller waits, are taken: the camera's clock runs on
// another thread, whenever it gets there.
TEST_F(CamRamTest, LateReadBacksArrive) {
  HANDLE cam = camera();
  void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE);
  ASSERT_NE(rec, nullptr);
  record_full(rec, cam, 8);
  ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_LATE, 0, 5000, 1000), 0u);
  std::atomic<bool> ticking{true};
  wek::testsupport::BoundedThread clock("the camera clock's steps to end", [&] {
    while (ticking.load()) WEK_Sim_AdvanceClock(1000);
  });
  for (std::uint32_t i : {6u, 2u, 7u}) EXPECT_EQ(read_number(rec, cam, i, kW, kH), i + 1);
  std::vector<std::uint16_t> average(std::size_t(kW) * kH);
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 0, 7, 1, 1, kW, kH, average.data()), 0u);
  ticking.store(false);
  clock.join();
  EXPECT_EQ(queued(cam), 0u);
}

// While the camera records only the latest live image is copied; averages wait for the end.
TEST_F(CamRamTest, ReadingWhileRunning) {
  HANDLE cam = camera();
  std::uint16_t third = 3;
  void* rec = recorder(cam, 150, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE, &third);
  ASSERT_NE(rec, nullptr);
  // Live images wait for a buffer, so the fifth reaches the recorder however the threads run.
  ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 1), 0u);
  ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
  std::vector<std::uint16_t> image(std::size_t(kW) * kH);
  std::uint32_t number = 0;
  EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, kLatest, 1, 1, kW, kH, image.data(), &number, nullptr,
                                 nullptr),
            WEK_CAPTURE_ERR_NO_IMAGE);
  EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, 3, 1, 1, kW, kH, image.data(), &number, nullptr,
                                 nullptr),
            WEK_CAPTURE_ERR_RANGE);
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 0, 1, 1, 1, kW, kH, image.data()),
            WEK_CAPTURE_ERR_RUNNING);
  const std::uint64_t p = period(cam);
  for (int i = 0; i < 5; ++i) WEK_Sim_AdvanceClock(p);
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] { return status(rec, cam).processed >= 5; }, "five live images taken",
      [&] { return std::to_string(status(rec, cam).processed) + " taken"; }));
  std::uint32_t r = 1;
  // The fifth live image may arrive after the count the camera reported.
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] {
        r = WEK_CaptureCopyImage(rec, cam, kLatest, 1, 1, kW, kH, image.data(), &number, nullptr,
                                 nullptr);
        if (r != 0 && r != WEK_CAPTURE_ERR_NO_IMAGE) return true;  // reported below
        return r == 0 && stamped_number(image, kW, kH, value_shift(cam)) >= 5;
      },
      "the latest live image to be the fifth",
      [&] {
        return "result " + std::to_string(r) + ", image " +
               std::to_string(stamped_number(image, kW, kH, value_shift(cam)));
      }));
  ASSERT_EQ(r, 0u) << std::hex << r;
  EXPECT_EQ(number, kLatest);  // no metadata
  std::uint16_t* address = nullptr;
  EXPECT_EQ(WEK_CaptureGetImageAddress(rec, cam, 0, &address, nullptr, nullptr, nullptr),
            WEK_CAPTURE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
  EXPECT_FALSE(status(rec, cam).running);
  EXPECT_EQ(status(rec, cam).processed, 5u);
  EXPECT_EQ(read_number(rec, cam, 4, kW, kH), 5u);
}

// Averages, 8-bit compressed copies and exports of read-back images; the export read back by
// tiffinfo.
TEST_F(CamRamTest, AverageCompressAndExport) {
  HANDLE cam = camera();
  void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE);
  ASSERT_NE(rec, nullptr);
  record_full(rec, cam, 8);
  std::vector<std::uint32_t> sums(std::size_t(kW) * kH, 0);
  for (std::uint32_t i = 2; i <= 5; ++i) {
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 1, 1, kW, kH, image.data(), nullptr, nullptr,
                                   nullptr),
              0u);
    for (std::size_t k = 0; k < image.size(); ++k) sums[k] += image[k];
  }
  std::vector<std::uint16_t> average(std::size_t(kW) * kH);
  ASSERT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 2, 5, 1, 1, kW, kH, average.data()), 0u);
  for (std::size_t k = 0; k < average.size(); ++k) ASSERT_EQ(average[k], sums[k] / 4) << k;
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 2, 8, 1, 1, kW, kH, average.data()),
            WEK_CAPTURE_ERR_RANGE);
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 5, 2, 1, 1, kW, kH, average.data()),
            WEK_CAPTURE_ERR_RANGE);

  std::vector<std::uint8_t> bytes(std::size_t(kW) * kH);
  EXPECT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 1, 1, 1, kW, kH, bytes.data(), nullptr,
                                           nullptr, nullptr),
            WEK_CAPTURE_ERR_NOT_AVAILABLE);  // no compression table yet
  CompressionParams params{0.5, 2.0, 0.0, 0.5, 0.0};
  ASSERT_EQ(WEK_CaptureSetCompressionParams(rec, cam, &params), 0u);
  std::uint32_t number = 0;
  ASSERT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 1, 1, 1, kW, kH, bytes.data(), &number,
                                           nullptr, nullptr),
            0u);
  EXPECT_EQ(number, 2u);
  EXPECT_NE(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}),
            static_cast<long>(bytes.size()));

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("wek_camram_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "image.tif").string();
  ASSERT_EQ(WEK_CaptureExportImage(rec, cam, 7, path.c_str(), false), 0u);
  EXPECT_EQ(WEK_CaptureExportImage(rec, cam, 7, path.c_str(), false),
            WEK_CAPTURE_WARN_FILE_EXISTS);
  const ToolResult info = run_tool({"tiffinfo", path});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Image Width: 64 Image Length: 16"), std::string::npos) << info.output;
  std::filesystem::remove_all(dir);
}

// A start the camera refuses is reported once, not tried again in a loop; the next start works.
// Cameras of interface 7 get their buffers before the recording starts, others after.
TEST_F(CamRamTest, StartOrderAndFailedStart) {
  struct Case {
    std::uint16_t interface_type;
    bool buffers_first;
  };
  for (const Case& c : {Case{WEK_INTERFACE_CAMERALINK, false}, Case{WEK_INTERFACE_CLHS, true}}) {
    SCOPED_TRACE(c.interface_type);
    WEK_SimCamera described = ram_camera();
    described.type.interfaceType = c.interface_type;
    HANDLE cam = camera(described);
    void* rec = recorder(cam, 8, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(WEK_Sim_InjectResult("WEK_SetRecordingState", 0x80001021, 1), 0u);
    WEK_Sim_ClearCallLog();
    EXPECT_EQ(WEK_CaptureStartRecord(rec, cam), 0x80001021u);
    EXPECT_FALSE(status(rec, cam).running);
    EXPECT_EQ(count(calls(), "WEK_SetRecordingState"), 1);

    WEK_Sim_ClearCallLog();
    ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
    const auto names = calls();
    const auto first_add = std::find(names.begin(), names.end(), "WEK_AddBufferExtern");
    const auto record_on = std::find(names.begin(), names.end(), "WEK_SetRecordingState");
    ASSERT_NE(first_add, names.end());
    ASSERT_NE(record_on, names.end());
    EXPECT_EQ(first_add < record_on, c.buffers_first);
    EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

}  // namespace
}  // namespace capture_test
