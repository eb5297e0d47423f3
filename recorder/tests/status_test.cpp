// The status query answers while another call on the same recorder is busy: a copy from
// camera RAM whose read-back the camera holds back (its clock is stepped by the test) keeps
// that call inside the recorder for as long as the test wants. And it tells of images the
// camera made that never reached the recorder.
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kImages = 8;
// Far beyond any step of the clock the test makes before it lets the read-back finish.
constexpr std::uint64_t kReadBackDelayNs = 1000000000ull;

class StatusTest : public ExportTest {
 protected:
  // A camera with RAM, first segment of 8 images of 64 x 16 (4 pages of 256 pixels each).
  HANDLE ram_camera() {
    WEK_SimCamera c = describe("cl_ram_mono14");
    c.ramSizePages = 1024;
    c.pageSize = 256;
    c.segmentSizes[0] = 4 * kImages;
    c.segmentSizes[1] = 16;
    c.segmentSizes[2] = 0;
    c.segmentSizes[3] = 0;
    c.activeSegment = 1;
    return add(c, kW, kH);
  }
  // A camera-RAM recorder that recorded its segment full.
  void* recorded(HANDLE cam) {
    void* rec = create({cam}, WEK_CAPTURE_MODE_CAMRAM);
    if (rec == nullptr) return nullptr;
    std::uint32_t req[1] = {kImages};
    EXPECT_EQ(WEK_CaptureInit(rec, req, 1, WEK_CAPTURE_CAMRAM_SINGLE_IMAGE, 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
    const std::uint64_t p = period(cam);
    for (std::uint32_t i = 0; i < kImages + 1; ++i) WEK_Sim_AdvanceClock(p);
    wait_or_end([&] { return !status(rec, cam).running; }, "the run to end with the full segment",
                [&] { return std::to_string(status(rec, cam).processed) + " images, running"; });
    return rec;
  }
  static bool readback_queued(HANDLE cam) {
    std::uint32_t images[4] = {}, n = 0;
    EXPECT_EQ(WEK_Sim_GetQueuedReadBacks(cam, images, 4, &n), 0u);
    return n > 0;
  }
};

// Each slow call holds the recorder while the camera keeps its read-back; the status query,
// asked meanwhile from another thread, answers with the recording's values before the slow
// call has returned.
TEST_F(StatusTest, AnswersWhileAnotherCallIsInside) {
  struct Case {
    const char* what;
    bool average;
  };
  for (const Case& c : {Case{"copy of one image", false}, Case{"average of all images", true}}) {
    SCOPED_TRACE(c.what);
    HANDLE cam = ram_camera();
    void* rec = recorded(cam);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_LATE, 0, kReadBackDelayNs, 1000),
              0u);
    std::atomic<bool> returned{false};
    std::atomic<std::uint32_t> result{1};
    std::vector<std::uint16_t> image(std::size_t(kW) * kH);
    wek::testsupport::BoundedThread slow("the slow call to return", [&] {
      std::uint32_t number = 0;
      result = c.average ? WEK_CaptureCopyAverageImage(rec, cam, 0, kImages - 1, 1, 1, kW, kH,
                                                       image.data())
                         : WEK_CaptureCopyImage(rec, cam, 2, 1, 1, kW, kH, image.data(),
                                                &number, nullptr, nullptr);
      returned = true;
    });
    ASSERT_TRUE(wek::testsupport::wait_until([&] { return readback_queued(cam); }))
        << "the slow call's read-back at the camera";

    // Asked from this thread while the slow call waits for the camera.
    bool running = true, full = false, overflow = true;
    std::uint32_t error = 1, processed = 0, required = 0;
    EXPECT_EQ(WEK_CaptureGetStatus(rec, cam, &running, nullptr, &error, &processed, &required,
                                   &full, &overflow, nullptr, nullptr),
              0u);
    // The slow call is still inside: its read-back is still at the camera (a call that gave up
    // would have cancelled it) and it has not returned.
    EXPECT_TRUE(readback_queued(cam)) << "the status query waited for the slow call";
    EXPECT_FALSE(returned.load()) << "the status query waited for the slow call";
    EXPECT_FALSE(running);
    EXPECT_EQ(processed, kImages);
    EXPECT_EQ(required, kImages);
    EXPECT_TRUE(full);
    EXPECT_EQ(error, 0u);

    // The read-backs come: the slow call ends with its images.
    ASSERT_EQ(WEK_Sim_SetReadBackFault(cam, WEK_SIM_READBACK_NORMAL, 0, 0, 0), 0u);
    WEK_Sim_AdvanceClock(kReadBackDelayNs);
    slow.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// The camera numbers its images in their time stamps; a jump between two images the recorder
// took means images were lost on the way, and the last-error word warns of it. Images lost
// while the camera had no buffer, with every image waiting for one (nothing lost), with images
// the camera dropped, and with a burst of images the recorder cannot keep up with (its thread
// and the writer behind it stalled): what was read back shows which images were lost.
TEST_F(StatusTest, LostCameraImagesAreReported) {
  constexpr std::uint32_t kRequired = 30;
  struct Case {
    const char* what;
    std::uint16_t mode, type;
    bool images_wait;
    std::set<std::uint32_t> dropped;  // camera images never delivered
  };
  constexpr std::uint16_t kFile = WEK_CAPTURE_MODE_FILE, kMemory = WEK_CAPTURE_MODE_MEMORY;
  const Case cases[] = {
      {"nothing lost", kFile, WEK_CAPTURE_FILE_TIF, true, {}},
      {"images dropped, single files", kFile, WEK_CAPTURE_FILE_TIF, true, {4, 9, 10, 11}},
      {"images dropped, multi-image file", kFile, WEK_CAPTURE_FILE_MULTITIF, true, {2, 20}},
      {"a burst the file recorder cannot keep up with", kFile, WEK_CAPTURE_FILE_MULTITIF, false,
       {}},
      {"images dropped, memory", kMemory, WEK_CAPTURE_MEMORY_SEQUENCE, true, {3, 4, 25}},
      {"a burst the memory recorder cannot keep up with", kMemory, WEK_CAPTURE_MEMORY_SEQUENCE,
       false, {}},
  };
  wek::testsupport::TempDir root;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE cam = add("gige_mono12", kW, kH);
    ASSERT_EQ(WEK_SetTimestampMode(cam, 1), 0u);
    const std::string drive = root.path().string();
    void* rec = create({cam}, c.mode, nullptr, drive.c_str());
    ASSERT_NE(rec, nullptr);
    const std::string path = (root.path() / ("take" + std::to_string(n++) + ".tif")).string();
    std::uint32_t required[1] = {kRequired};
    ASSERT_EQ(WEK_CaptureInit(rec, required, 1, c.type, 0, c.mode == kFile ? path.c_str() : nullptr,
                              nullptr),
              0u);
    for (std::uint32_t image : c.dropped) ASSERT_EQ(WEK_Sim_DropImage(cam, image), 0u);
    ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, c.images_wait ? 1 : 0), 0u);
    ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
    const std::uint64_t p = period(cam);
    if (c.images_wait) {
      const std::uint32_t made = kRequired + static_cast<std::uint32_t>(c.dropped.size());
      for (std::uint32_t i = 0; i < made; ++i) WEK_Sim_AdvanceClock(p);
    } else {
      // Bursts of many images at once, until the recorder has taken enough of them.
      wait_or_end(
          [&] {
            WEK_Sim_AdvanceClock(p * 50);
            return !status(rec, cam).running;
          },
          "the recorder to take its images", [&] {
            return std::to_string(status(rec, cam).processed) + " images taken";
          });
    }
    wait_stopped(rec, cam);
    const Status s = status(rec, cam);
    ASSERT_EQ(s.processed, kRequired);

    // Which camera images were recorded, by the numbers in their pixels.
    std::vector<std::uint32_t> frames;
    for (std::uint32_t i = 0; i < kRequired; ++i) {
      std::vector<std::uint16_t> image(std::size_t(kW) * kH);
      std::uint32_t number = 0;
      ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 1, 1, kW, kH, image.data(), &number, nullptr,
                                     nullptr),
                0u);
      frames.push_back(stamped_number(image, kW, kH, value_shift(cam)));
    }
    for (std::size_t i = 1; i < frames.size(); ++i)
      ASSERT_LT(frames[i - 1], frames[i]) << "index " << i;
    const bool lost = frames.front() != 1 || frames.back() != kRequired;
    if (!c.dropped.empty()) {
      EXPECT_TRUE(lost) << "the dropped images are not missing";
    }
    if (c.images_wait && c.dropped.empty()) {
      EXPECT_FALSE(lost);
    }
    // Images lost before the first one taken leave no jump behind them.
    const bool jump = frames.back() - frames.front() + 1 != kRequired;
    EXPECT_EQ(s.lastError, jump ? WEK_CAPTURE_WARN_IMAGES_LOST : 0u)
        << "camera images " << frames.front() << " to " << frames.back() << " in "
        << kRequired << " recorded";
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

}  // namespace
}  // namespace capture_test
