// The memory recorder through the exports: sequence, ring buffer and FIFO recorded on the camera
// SDK stand-in's manual clock, read back by index, in FIFO order, averaged, compressed and
// exported.
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"

namespace capture_test {
namespace {

class MemoryTest : public ExportTest {
 protected:
  // A recorder over one camera, initialised for `required` images of `type`.
  void* recorder(HANDLE cam, std::uint32_t required, std::uint16_t type,
                 std::uint16_t mode = WEK_CAPTURE_MODE_MEMORY) {
    void* rec = create({cam}, mode);
    if (rec == nullptr) return nullptr;
    std::uint32_t req[1] = {required};
    const std::uint32_t r = WEK_CaptureInit(rec, req, 1, type, 0, nullptr, nullptr);
    EXPECT_EQ(r, 0u);
    return r == 0 ? rec : nullptr;
  }
  // A sequence of four images, recorded to its end.
  void* sequence_of_four(HANDLE cam) {
    void* rec = recorder(cam, 4, WEK_CAPTURE_MEMORY_SEQUENCE);
    if (rec == nullptr) return nullptr;
    start(rec, cam);
    make(rec, cam, 4, 4);
    wait_stopped(rec, cam);
    return rec;
  }
};

constexpr std::uint16_t kW = 64, kH = 16;

// Capacity and order: after `images` images (ring buffer and FIFO stopped by the caller) index
// i holds image number first + i.
TEST_F(MemoryTest, CapacityAndOrder) {
  struct Case {
    std::uint16_t type;
    std::uint32_t required, images, recorded, first;
  };
  for (const Case& c : {Case{WEK_CAPTURE_MEMORY_SEQUENCE, 4, 4, 4, 1},
                        Case{WEK_CAPTURE_MEMORY_SEQUENCE, 6, 6, 6, 1},
                        Case{WEK_CAPTURE_MEMORY_SEQUENCE, 1, 1, 1, 1},
                        Case{WEK_CAPTURE_MEMORY_RINGBUF, 6, 9, 9, 4},
                        Case{WEK_CAPTURE_MEMORY_RINGBUF, 10, 25, 25, 16},
                        Case{WEK_CAPTURE_MEMORY_RINGBUF, 10, 7, 7, 1}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " required " << c.required
                                      << " images " << c.images);
    HANDLE cam = add("gige_mono12", kW, kH);
    void* rec = recorder(cam, c.required, c.type);
    ASSERT_NE(rec, nullptr);
    start(rec, cam);
    make(rec, cam, c.images, c.recorded);
    if (c.type == WEK_CAPTURE_MEMORY_SEQUENCE) {
      wait_stopped(rec, cam);
    } else {
      // A run goes on until stopped: the camera's next images wait for the buffers.
      EXPECT_TRUE(status(rec, cam).running);
      ASSERT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
    }
    const Status s = status(rec, cam);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.processed, c.recorded);
    EXPECT_EQ(s.lastError, 0u);
    const std::uint32_t held = std::min(c.required, c.recorded);
    for (std::uint32_t i = 0; i < held; ++i)
      EXPECT_EQ(read_number(rec, cam, i, kW, kH), c.first + i);
    EXPECT_EQ(read_number(rec, cam, 0xFFFFFFFF, kW, kH), c.recorded);
    std::uint32_t r = 0;
    read_number(rec, cam, held, kW, kH, &r);
    EXPECT_EQ(r, WEK_CAPTURE_ERR_RANGE);
    // The address of a record after the run: the same pixels.
    std::uint16_t* address = nullptr;
    std::uint16_t w = 0, h = 0;
    std::uint32_t number = 0;
    ASSERT_EQ(WEK_CaptureGetImageAddress(rec, cam, 0, &address, &w, &h, &number), 0u);
    EXPECT_EQ(number, c.first);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
    WEK_CaptureResetLib(true);
  }
}

// A ring buffer during its run: the records queued at the camera hold no complete image and are
// refused; the others and the latest image are read; the address only after the run.
TEST_F(MemoryTest, RingBufferReadDuringRun) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, 8, WEK_CAPTURE_MEMORY_RINGBUF);
  ASSERT_NE(rec, nullptr);
  start(rec, cam);
  make(rec, cam, 12, 12);
  // Wait until the thread has queued its four buffers again.
  std::uint32_t queued = 0;
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] { return WEK_Sim_GetQueuedBufferCount(cam, &queued) == 0 && queued >= 4; },
      "the four buffers queued at the camera again",
      [&] { return std::to_string(queued) + " queued"; }));
  EXPECT_EQ(read_number(rec, cam, 0xFFFFFFFF, kW, kH), 12u);
  std::uint32_t r = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    read_number(rec, cam, i, kW, kH, &r);
    EXPECT_EQ(r, WEK_CAPTURE_ERR_NO_IMAGE) << i;
  }
  for (std::uint32_t i = 4; i < 8; ++i) EXPECT_EQ(read_number(rec, cam, i, kW, kH), 1 + i + 4);
  std::uint16_t* address = nullptr;
  EXPECT_EQ(WEK_CaptureGetImageAddress(rec, cam, 0, &address, nullptr, nullptr, nullptr),
            WEK_CAPTURE_ERR_RUNNING);
  // A new init while the camera records keeps the thread and the records the camera fills.
  std::uint32_t req[1] = {8};
  EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_MEMORY_RINGBUF, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_RUNNING);
  EXPECT_TRUE(status(rec, cam).running);
  make(rec, cam, 4, 16);
  EXPECT_EQ(read_number(rec, cam, 0xFFFFFFFF, kW, kH), 16u);
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
}

// FIFO of capacity 8: the fifth unread image holds the camera's buffers back; each read takes
// the oldest image and frees the camera again; nothing unread is refused.
TEST_F(MemoryTest, FifoHoldsBackAndReleases) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, 8, WEK_CAPTURE_MEMORY_FIFO);
  ASSERT_NE(rec, nullptr);
  start(rec, cam);
  std::uint32_t r = 0;
  read_number(rec, cam, 0, kW, kH, &r);
  EXPECT_EQ(r, WEK_CAPTURE_ERR_NO_IMAGE);
  EXPECT_EQ(WEK_CaptureExportImage(rec, cam, 0, "/nonexistent/x.tif", true),
            WEK_CAPTURE_ERR_NO_IMAGE);
  make(rec, cam, 12, 5);
  Status s = status(rec, cam);
  EXPECT_TRUE(s.overflow);
  // Five images taken: the thread holds its buffer back; the camera has filled the other three
  // buffers, and none of them is counted until an image is read.
  std::uint32_t queued = 1;
  ASSERT_TRUE(wek::testsupport::eventually(
      [&] { return WEK_Sim_GetQueuedBufferCount(cam, &queued) == 0 && queued == 0; },
      "the camera to have filled every queued buffer",
      [&] { return std::to_string(queued) + " still queued"; }));
  EXPECT_EQ(status(rec, cam).processed, 5u);
  // Reading consumes in order whatever the index; the camera's waiting images come in.
  for (std::uint32_t n = 1; n <= 12; ++n) {
    ASSERT_TRUE(wek::testsupport::eventually(
        [&] { return status(rec, cam).processed > 0; },
        "image " + std::to_string(n) + " taken from the camera", [] { return "none taken"; }));
    EXPECT_EQ(read_number(rec, cam, 7, kW, kH), n);
  }
  EXPECT_EQ(status(rec, cam).processed, 0u);
  read_number(rec, cam, 0, kW, kH, &r);
  EXPECT_EQ(r, WEK_CAPTURE_ERR_NO_IMAGE);
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
  EXPECT_TRUE(status(rec, cam).overflow);
  // Export writes the image read last, whatever the index, and consumes nothing.
  const auto path = (std::filesystem::temp_directory_path() /
                     ("wek_fifo_export_" + std::to_string(::getpid()) + ".tif"))
                        .string();
  std::filesystem::remove(path);
  ASSERT_EQ(WEK_CaptureExportImage(rec, cam, 5, path.c_str(), false), 0u);
  EXPECT_EQ(WEK_CaptureExportImage(rec, cam, 5, path.c_str(), false),
            WEK_CAPTURE_WARN_FILE_EXISTS);
  const ToolResult info = run_tool({"tiffinfo", path});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Image Width: 64 Image Length: 16"), std::string::npos)
      << info.output;
  std::filesystem::remove(path);
}

// The average of a known set equals the integer mean of the copies; regions, the FIFO and
// wrong ranges are refused as they should be.
TEST_F(MemoryTest, AverageOfKnownImages) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, 6, WEK_CAPTURE_MEMORY_RINGBUF);
  ASSERT_NE(rec, nullptr);
  start(rec, cam);
  make(rec, cam, 9, 9);
  ASSERT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
  const std::uint16_t x0 = 3, y0 = 2, x1 = 10, y1 = 4;
  const std::size_t rw = x1 - x0 + 1, rh = y1 - y0 + 1;
  std::vector<std::uint64_t> sums(rw * rh, 0);
  for (std::uint32_t i = 1; i <= 4; ++i) {
    std::vector<std::uint16_t> region(rw * rh);
    ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, x0, y0, x1, y1, region.data(), nullptr, nullptr,
                                   nullptr),
              0u);
    std::vector<std::uint16_t> whole(std::size_t(kW) * kH);
    ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 1, 1, kW, kH, whole.data(), nullptr, nullptr,
                                   nullptr),
              0u);
    for (std::size_t y = 0; y < rh; ++y)
      for (std::size_t x = 0; x < rw; ++x) {
        EXPECT_EQ(region[y * rw + x], whole[(y0 - 1 + y) * kW + (x0 - 1 + x)]);
        sums[y * rw + x] += region[y * rw + x];
      }
  }
  std::vector<std::uint16_t> avg(rw * rh);
  ASSERT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 1, 4, x0, y0, x1, y1, avg.data()), 0u);
  for (std::size_t i = 0; i < avg.size(); ++i) EXPECT_EQ(avg[i], sums[i] / 4) << i;
  struct Bad {
    std::uint32_t first, last;
    std::uint16_t x0, y0, x1, y1;
    std::uint32_t result;
  };
  for (const Bad& b : {Bad{0, 6, 1, 1, 4, 4, WEK_CAPTURE_ERR_RANGE},
                       Bad{3, 2, 1, 1, 4, 4, WEK_CAPTURE_ERR_RANGE},
                       Bad{0, 1, 0, 1, 4, 4, WEK_CAPTURE_ERR_RANGE},
                       Bad{0, 1, 5, 1, 4, 4, WEK_CAPTURE_ERR_RANGE},
                       Bad{0, 1, 1, 1, kW + 1, 4, WEK_CAPTURE_ERR_RANGE},
                       Bad{0, 1, 1, 1, 4, kH + 1, WEK_CAPTURE_ERR_RANGE}})
    EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, b.first, b.last, b.x0, b.y0, b.x1, b.y1,
                                          avg.data()),
              b.result)
        << b.first << " " << b.last << " " << b.x0 << " " << b.x1;
  EXPECT_EQ(WEK_CaptureCopyAverageImage(rec, cam, 0, 1, 1, 1, 4, 4, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
}

// 8-bit camera: region rows start at byte (x0 - 1) + (y - 1) * width; compressed copies are
// refused for 8-bit images and without a table.
TEST_F(MemoryTest, EightBitRegionAndCompressedCopies) {
  HANDLE cam = add("usb_mono8", kW, kH);
  void* rec = sequence_of_four(cam);
  ASSERT_NE(rec, nullptr);
  std::uint16_t* address = nullptr;
  ASSERT_EQ(WEK_CaptureGetImageAddress(rec, cam, 2, &address, nullptr, nullptr, nullptr), 0u);
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(address);
  std::vector<std::uint8_t> region(8 * 3);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 2, 3, 2, 10, 4,
                                 reinterpret_cast<std::uint16_t*>(region.data()), nullptr,
                                 nullptr, nullptr),
            0u);
  for (int y = 2; y <= 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(region[(y - 2) * 8 + x], pixels[2 + (y - 1) * kW + x]);
  EXPECT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 0, 1, 1, kW, kH, region.data(), nullptr,
                                           nullptr, nullptr),
            WEK_CAPTURE_ERR_NOT_AVAILABLE);
}

TEST_F(MemoryTest, CompressedCopyGoesThroughTheTable) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = sequence_of_four(cam);
  ASSERT_NE(rec, nullptr);
  std::vector<std::uint8_t> out(std::size_t(kW) * kH);
  EXPECT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 0, 1, 1, kW, kH, out.data(), nullptr,
                                           nullptr, nullptr),
            WEK_CAPTURE_ERR_NOT_AVAILABLE);
  CompressionParams p{0.5, 2.0, 0.0, 0.5, 0.0};
  ASSERT_EQ(WEK_CaptureSetCompressionParams(rec, cam, &p), 0u);
  ASSERT_EQ(WEK_CaptureCopyImageCompressed(rec, cam, 1, 1, 1, kW, kH, out.data(), nullptr,
                                           nullptr, nullptr),
            0u);
  std::vector<std::uint16_t> whole(std::size_t(kW) * kH);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 1, 1, kW, kH, whole.data(), nullptr, nullptr,
                                 nullptr),
            0u);
  // The table is monotonic: brighter pixels never give darker bytes.
  for (std::size_t i = 1; i < whole.size(); ++i)
    if (whole[i] > whole[i - 1]) {
      EXPECT_GE(out[i], out[i - 1]) << i;
    }
}

// Copies hand out the metadata and time-stamp records or refuse wrong size words.
TEST_F(MemoryTest, RecordSizeWords) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = sequence_of_four(cam);
  ASSERT_NE(rec, nullptr);
  std::vector<std::uint16_t> image(std::size_t(kW) * kH);
  MetaDataRecord meta{};
  TimeStampRecord stamp{};
  struct Case {
    std::uint16_t meta_size, stamp_size;
    std::uint32_t result;
  };
  for (const Case& c : {Case{0, 22, WEK_CAPTURE_ERR_METADATA_SIZE},
                        Case{69, 22, WEK_CAPTURE_ERR_METADATA_SIZE},
                        Case{68, 21, WEK_CAPTURE_ERR_HANDLE}, Case{68, 22, 0}}) {
    meta.size = c.meta_size;
    stamp.size = c.stamp_size;
    EXPECT_EQ(WEK_CaptureCopyImage(rec, cam, 0, 1, 1, kW, kH, image.data(), nullptr, &meta,
                                   &stamp),
              c.result);
  }
}

// A start whose camera fails reports the failure, and a later start never waits for the ended
// thread; a new init records again.
TEST_F(MemoryTest, FailedStartIsReportedAndNeverHangs) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, 4, WEK_CAPTURE_MEMORY_SEQUENCE);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_AddBufferExtern", WEK_ERROR_WRONGVALUE, 1), 0u);
  EXPECT_EQ(WEK_CaptureStartRecord(rec, cam), WEK_ERROR_WRONGVALUE);
  EXPECT_FALSE(status(rec, cam).running);
  EXPECT_NE(WEK_CaptureStartRecord(rec, cam), 0u);
  std::uint32_t req[1] = {4};
  ASSERT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr), 0u);
  start(rec, cam);
  // A successful start clears the failure of the earlier one.
  EXPECT_EQ(status(rec, cam).lastError, 0u);
  make(rec, cam, 4, 4);
  wait_stopped(rec, cam);
}

// An image that fails at the camera is stored as an error and read as a zeroed image.
TEST_F(MemoryTest, FailedImageIsZeroedAndReported) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = recorder(cam, 4, WEK_CAPTURE_MEMORY_SEQUENCE);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(WEK_Sim_FailImage(cam, 2, 0), 0u);
  start(rec, cam);
  make(rec, cam, 4, 4);
  wait_stopped(rec, cam);
  EXPECT_EQ(status(rec, cam).lastError, WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE);
  std::vector<std::uint16_t> image(std::size_t(kW) * kH, 1);
  ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, 1, 1, 1, kW, kH, image.data(), nullptr, nullptr,
                                 nullptr),
            0u);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0), static_cast<long>(image.size()));
  EXPECT_EQ(read_number(rec, cam, 2, kW, kH), 3u);
}

// Init checks of the memory recorder.
TEST_F(MemoryTest, InitChecks) {
  HANDLE cam = add("gige_mono12", kW, kH);
  void* rec = create({cam});
  ASSERT_NE(rec, nullptr);
  struct Case {
    std::uint32_t required;
    std::uint16_t type;
    std::uint32_t result;
  };
  for (const Case& c : {Case{3, WEK_CAPTURE_MEMORY_RINGBUF, WEK_CAPTURE_ERR_RANGE},
                        Case{3, WEK_CAPTURE_MEMORY_FIFO, WEK_CAPTURE_ERR_RANGE},
                        Case{3, WEK_CAPTURE_MEMORY_SEQUENCE, 0},
                        Case{4, 4, WEK_CAPTURE_ERR_RANGE}, Case{4, 0, WEK_CAPTURE_ERR_RANGE},
                        Case{0, WEK_CAPTURE_MEMORY_SEQUENCE, WEK_CAPTURE_ERR_RANGE},
                        // Init sizes from the memory free at that moment: a count no memory
                        // holds.
                        Case{0xFFFFFFFF, WEK_CAPTURE_MEMORY_SEQUENCE, WEK_CAPTURE_ERR_RANGE}}) {
    std::uint32_t req[1] = {c.required};
    EXPECT_EQ(WEK_CaptureInit(rec, req, 1, c.type, 0, nullptr, nullptr), c.result)
        << c.required << " type " << c.type;
  }
}

// Multi-image recorder: blocks of images per camera buffer; the block count from the settings
// file, bounded.
TEST_F(MemoryTest, MultiImageBlocks) {
  HANDLE cam = add("usb3_colour12", kW, kH);
  void* rec = create({cam}, WEK_CAPTURE_MODE_MEMORY | WEK_CAPTURE_FLAG_MULTI_IMAGE);
  ASSERT_NE(rec, nullptr);
  std::uint32_t req[1] = {70};
  EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_BLOCK_COUNT);
  req[0] = 90;
  ASSERT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr), 0u);
  std::uint32_t required = 0;
  ASSERT_EQ(WEK_CaptureGetSettings(rec, cam, nullptr, nullptr, &required, nullptr, nullptr,
                                   nullptr),
            0u);
  EXPECT_EQ(required, 100u);
  start(rec, cam);
  make(rec, cam, 100, 100);
  wait_stopped(rec, cam);
  EXPECT_EQ(status(rec, cam).lastError, 0u);
  for (std::uint32_t i = 0; i < 100; i += 7) EXPECT_EQ(read_number(rec, cam, i, kW, kH), i + 1);

  std::filesystem::create_directories(env_.wek_folder());
  const auto file = env_.wek_folder() / "WEK_Capture_param.ini";
  struct Case {
    const char* value;
    std::uint32_t required, result, rounded;
  };
  for (const Case& c : {Case{"5", 22, 0, 25}, Case{"5", 19, WEK_CAPTURE_ERR_BLOCK_COUNT, 0},
                        Case{"100000", 400000, WEK_CAPTURE_ERR_RANGE, 0}}) {
    std::ofstream(file) << "[Settings]\nImageBlockCount=" << c.value << "\n";
    req[0] = c.required;
    EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_MEMORY_RINGBUF, 0, nullptr, nullptr),
              c.result)
        << c.value << " " << c.required;
    if (c.result != 0) continue;
    ASSERT_EQ(WEK_CaptureGetSettings(rec, cam, nullptr, nullptr, &required, nullptr, nullptr,
                                     nullptr),
              0u);
    EXPECT_EQ(required, c.rounded);
    start(rec, cam);
    make(rec, cam, 30, 30);
    ASSERT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
    EXPECT_EQ(read_number(rec, cam, 0xFFFFFFFF, kW, kH), status(rec, cam).processed);
  }
}

// Auto exposure on the stand-in's brightness model (pixel level proportional to the exposure,
// full scale at 10 ms): the exposure settles where the mean meets the middle target level, also
// after a black scene drove it to the maximum.
TEST_F(MemoryTest, AutoExposureConverges) {
  WEK_SimCamera c = describe("gige_mono12");
  c.description.maxWidthStd = c.description.maxWidthExt = 320;
  c.description.maxHeightStd = c.description.maxHeightExt = 320;
  HANDLE cam = add(c, 320, 320);
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 1, 1), 0u);
  ASSERT_EQ(WEK_Sim_SetScene(cam, WEK_SIM_SCENE_UNIFORM | WEK_SIM_SCENE_FOLLOWS_EXPOSURE, 4095, 0),
            0u);
  void* rec = recorder(cam, 8, WEK_CAPTURE_MEMORY_RINGBUF);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(WEK_CaptureSetAutoExposure(rec, cam, true, 1, 100, 100000, 1), 0u);
  start(rec, cam);
  auto exposure_us = [&] {
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t delay_base = 0, base = 0;
    EXPECT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exposure, &delay_base, &base), 0u);
    return base == 1 ? exposure : base == 2 ? exposure * 1000 : exposure / 1000;
  };
  // Images one at a time until the exposure is where the condition holds (the images are the
  // only clock; the auto exposure thread looks at every third one handed over).
  auto run_until = [&](auto condition) {
    for (int i = 0; i < 600 && !condition(exposure_us()); ++i)
      if (!make_one(rec, cam)) return false;
    return condition(exposure_us());
  };
  // 4095 * e / 10 ms within 500 of 2048: 3.78 to 6.22 ms.
  auto settled = [](std::uint32_t e) { return e >= 3780 && e <= 6220; };
  EXPECT_TRUE(run_until(settled)) << exposure_us();
  ASSERT_EQ(WEK_Sim_SetScene(cam, WEK_SIM_SCENE_UNIFORM | WEK_SIM_SCENE_FOLLOWS_EXPOSURE, 0, 0),
            0u);
  EXPECT_TRUE(run_until([](std::uint32_t e) { return e == 100000; })) << exposure_us();
  ASSERT_EQ(WEK_Sim_SetScene(cam, WEK_SIM_SCENE_UNIFORM | WEK_SIM_SCENE_FOLLOWS_EXPOSURE, 4095, 0),
            0u);
  EXPECT_TRUE(run_until(settled)) << exposure_us();
  EXPECT_EQ(WEK_CaptureStopRecord(rec, cam), 0u);
}

}  // namespace
}  // namespace capture_test
