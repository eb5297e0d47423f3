// Shared set-up of the recorder tests: a fresh simulation with only the cameras a test adds,
// isolated settings folders, and cameras opened through the camera SDK.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace capture_test {

// For the waits of helpers whose callers cannot go on without the state waited for: when the
// deadline passes the test program ends, saying what it waited for and what it saw, instead of
// the test going on into its next wait.
template <class Done, class Seen>
void wait_or_end(Done&& done, const std::string& what, Seen&& seen) {
  if (!wek::testsupport::wait_until(std::forward<Done>(done)))
    wek::testsupport::abort_hung(what + " (saw: " + std::string(seen()) + ")");
}

// How a call on a recorder being deleted (or after the delete) is refused.
inline bool refused(std::uint32_t r) {
  return r == WEK_CAPTURE_ERR_HANDLE || r == WEK_CAPTURE_ERR_NO_RECORDER;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    WEK_Sim_SetManualClock(1, 0);
    WEK_Sim_ClearCameras();
  }
  void TearDown() override {
    for (HANDLE h : opened_) WEK_CloseCamera(h);
    WEK_Sim_Reset();
  }

  static WEK_SimCamera describe(const char* profile) {
    WEK_SimCamera c{};
    c.size = sizeof c;
    EXPECT_EQ(WEK_Sim_DescribeProfile(profile, &c), 0u);
    return c;
  }

  // Adds a described camera, opens it and sets a small image of w x h.
  HANDLE add(const WEK_SimCamera& c, std::uint16_t w = 64, std::uint16_t h = 16) {
    std::uint16_t iface = 0, number = 0;
    EXPECT_EQ(WEK_Sim_AddDescribedCamera(&c, &iface, &number), 0u);
    EXPECT_EQ(WEK_Sim_RouteInterface(iface, nullptr, nullptr), 0u);  // the simulated camera, GigE too
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = iface;
    os.cameraNumber = number;
    HANDLE cam = nullptr;
    EXPECT_EQ(WEK_OpenCameraByStruct(&cam, &os), 0u);
    if (cam == nullptr) return nullptr;
    opened_.push_back(cam);
    EXPECT_EQ(WEK_SetROI(cam, 1, 1, w, h), 0u);
    return cam;
  }
  HANDLE add(const char* profile, std::uint16_t w = 64, std::uint16_t h = 16) {
    return add(describe(profile), w, h);
  }

  std::vector<std::uint32_t> max_counts;
  wek::testsupport::IsolatedEnvironment env_;
  std::vector<HANDLE> opened_;
};

// Tests through the exports: every recorder a test leaves is reset before its cameras close.
class ExportTest : public CaptureTest {
 protected:
  void TearDown() override {
    WEK_CaptureResetLib(true);
    CaptureTest::TearDown();
  }

  // Running a recorder on the stand-in's manual clock.
  static std::uint64_t period(HANDLE cam) {
    std::uint32_t s = 0, ns = 0;
    EXPECT_EQ(WEK_GetCOCRuntime(cam, &s, &ns), 0u);
    return std::uint64_t{s} * 1000000000ull + ns;
  }
  struct Status {
    bool running, full, overflow;
    std::uint32_t lastError, processed;
  };
  static Status status(void* rec, HANDLE cam) {
    Status s{};
    EXPECT_EQ(WEK_CaptureGetStatus(rec, cam, &s.running, nullptr, &s.lastError, &s.processed,
                                   nullptr, &s.full, &s.overflow, nullptr, nullptr),
              0u);
    return s;
  }
  // Lets the camera make `images` images and waits until the recorder has taken them (or, with
  // `until_stopped`, until its run ended). Images wait at the camera for a buffer, so nothing is
  // lost however the threads interleave.
  static void make(void* rec, HANDLE cam, std::uint32_t images, std::uint32_t expect_processed) {
    const std::uint64_t p = period(cam);
    for (std::uint32_t i = 0; i < images; ++i) WEK_Sim_AdvanceClock(p);
    wait_or_end([&] { return status(rec, cam).processed >= expect_processed; },
                std::to_string(expect_processed) + " images taken by the recorder",
                [&] { return std::to_string(status(rec, cam).processed) + " taken"; });
  }
  // One more image while another thread (auto exposure) may change the frame period at any
  // moment. The camera schedules its next image with the period in force when it made the last
  // one, so a step of the period read now can fall short of it; the camera makes images on this
  // thread, so its image count tells at once whether a step did. Steps by the current period
  // until the camera has made an image, then waits until the recorder has taken all it made.
  // False, with a failure, when no step of a bounded number made one.
  static bool make_one(void* rec, HANDLE cam) {
    constexpr int kMaxSteps = 1000;
    std::uint32_t before = 0;
    EXPECT_EQ(WEK_Sim_GetImageCount(cam, &before), 0u);
    std::uint32_t made = before;
    for (int step = 0; step < kMaxSteps && made == before; ++step) {
      WEK_Sim_AdvanceClock(period(cam));
      EXPECT_EQ(WEK_Sim_GetImageCount(cam, &made), 0u);
    }
    if (made == before) {
      ADD_FAILURE() << "the camera made no image in " << kMaxSteps << " steps of its period";
      return false;
    }
    wait_or_end([&] { return status(rec, cam).processed >= made; },
                "all " + std::to_string(made) + " images the camera made taken by the recorder",
                [&] { return std::to_string(status(rec, cam).processed) + " taken"; });
    return true;
  }
  static void start(void* rec, HANDLE cam) {
    ASSERT_EQ(WEK_Sim_SetImagesWaitForBuffers(cam, 1), 0u);
    ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
  }
  static void wait_stopped(void* rec, HANDLE cam) {
    wait_or_end([&] { return !status(rec, cam).running; }, "the recorder's run to end", [&] {
      const Status s = status(rec, cam);
      return "still running, " + std::to_string(s.processed) + " images taken, error " +
             std::to_string(s.lastError);
    });
  }
  // How far the camera shifts its values up (bit alignment 0: to the upper bits).
  static int value_shift(HANDLE cam) {
    std::uint16_t align = 1;
    WEK_GetBitAlignment(cam, &align);
    WEK_Description d{};
    d.size = sizeof d;
    WEK_GetCameraDescription(cam, &d);
    return align == 0 && d.dynamicResolution < 16 ? 16 - d.dynamicResolution : 0;
  }
  // The image number the camera wrote into the first four pixels of the last row.
  static std::uint32_t stamped_number(const std::vector<std::uint16_t>& image, std::uint16_t w,
                                      std::uint16_t h, int shift) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
      n |= static_cast<std::uint32_t>((image[std::size_t(h - 1) * w + i] >> shift) & 0xFF)
           << (8 * i);
    return n;
  }
  // Image `index` of a `w` x `h` camera copied out whole: the copy's result, the image number
  // it handed out and the camera's number stamped in its pixels (0 when refused).
  struct CopiedNumbers {
    std::uint32_t result = 0, handed_out = 0, stamped = 0;
  };
  static CopiedNumbers copy_numbers(void* rec, HANDLE cam, std::uint32_t index, std::uint16_t w,
                                    std::uint16_t h) {
    std::vector<std::uint16_t> image(std::size_t(w) * h);
    CopiedNumbers c;
    c.result = WEK_CaptureCopyImage(rec, cam, index, 1, 1, w, h, image.data(), &c.handed_out,
                                    nullptr, nullptr);
    if (c.result == 0) c.stamped = stamped_number(image, w, h, value_shift(cam));
    return c;
  }
  // The camera's number stamped into image `index` as the recorder copies it out (0 when the
  // copy is refused); `number`: the image number the copy handed out.
  static std::uint32_t stamped_at(void* rec, HANDLE cam, std::uint32_t index, std::uint16_t w,
                                  std::uint16_t h, std::uint32_t* number = nullptr) {
    const CopiedNumbers c = copy_numbers(rec, cam, index, w, h);
    EXPECT_EQ(c.result, 0u) << "index " << index;
    if (number) *number = c.handed_out;
    return c.stamped;
  }
  // The image number handed out for image `index` (0 when refused, `result` says why); checks
  // that it is the one in its pixels.
  static std::uint32_t read_number(void* rec, HANDLE cam, std::uint32_t index, std::uint16_t w,
                                   std::uint16_t h, std::uint32_t* result = nullptr) {
    const CopiedNumbers c = copy_numbers(rec, cam, index, w, h);
    if (result) *result = c.result;
    if (c.result != 0) return 0;
    EXPECT_EQ(c.stamped, c.handed_out) << "index " << index;
    return c.handed_out;
  }
  // A memory-mode recorder over the cameras; null when the create failed.
  void* create(std::vector<HANDLE> cameras, std::uint16_t mode = WEK_CAPTURE_MODE_MEMORY,
               std::uint32_t* weights = nullptr, const char* drive = nullptr,
               std::uint32_t* result = nullptr) {
    void* recorder = nullptr;
    std::vector<std::uint32_t> max(cameras.size());
    const std::uint32_t r =
        WEK_CaptureCreate(&recorder, cameras.data(), weights,
                          static_cast<std::uint16_t>(cameras.size()), mode, drive, max.data());
    if (result) *result = r;
    max_counts = max;
    return recorder;
  }
};

}  // namespace capture_test
