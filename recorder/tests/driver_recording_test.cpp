// The recorder over cameras behind the interface drivers, as an application records from a real
// camera: the GenICam driver over the simulated GenTL producer and the GigE driver with the camera
// emulator in a network namespace, each reached through the camera library. One sequence is
// recorded, the region changed, and a second sequence recorded with a new recorder; every image
// of both runs is checked pixel for pixel against the picture the camera made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "emulated_gige_camera.h"
#include "wek/capture/wek_capture.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

using wek::testsupport::eventually;

// A region of the sensor, 1-based and inclusive as the camera library takes it.
struct Region {
  std::uint16_t x0, y0, width, height;
};
// More images than the recorder queues buffers at once, so buffers are queued again during a run
// and the run ends with every buffer filled.
constexpr std::uint32_t kImages = 6;
constexpr Region kFirst{1, 1, 64, 32};
constexpr Region kSecond{17, 5, 48, 16};

struct Progress {
  bool running = false;
  std::uint32_t processed = 0, last_error = 0;
};
Progress progress(void* rec, HANDLE cam) {
  Progress p;
  EXPECT_EQ(WEK_CaptureGetStatus(rec, cam, &p.running, nullptr, &p.last_error, &p.processed, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
            0u);
  return p;
}
std::string describe(const Progress& p) {
  return std::string(p.running ? "running" : "not running") + ", " + std::to_string(p.processed) +
         " images taken, last error " + std::to_string(p.last_error);
}

// What a test knows of a camera's pictures, and how it has the camera deliver them.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The camera's picture number held by a whole image of the region, or 0 when the image is not
  // one of its pictures pixel for pixel.
  virtual std::uint32_t picture_number(const std::vector<std::uint16_t>& image, const Region& r) const = 0;
  // Makes the camera deliver the run's images while the recorder takes them; the picture numbers
  // the recorder must hold in order, or none when the camera makes them by itself (any rising
  // numbers are right then).
  virtual std::vector<std::uint32_t> deliver(void* rec, HANDLE cam) = 0;
};

// A memory sequence of kImages images of region `r` with a recorder of its own, deleted again;
// fails unless every image is one of the camera's pictures, in the order made, none twice.
void record_sequence(HANDLE cam, PictureSource& source, const Region& r) {
  SCOPED_TRACE(::testing::Message() << "region " << r.width << " x " << r.height);
  ASSERT_EQ(WEK_SetROI(cam, r.x0, r.y0, r.x0 + r.width - 1, r.y0 + r.height - 1), 0u);
  void* rec = nullptr;
  std::uint32_t fit = 0;
  ASSERT_EQ(WEK_CaptureCreate(&rec, &cam, nullptr, 1, WEK_CAPTURE_MODE_MEMORY, nullptr, &fit), 0u);
  std::unique_ptr<void, decltype(&WEK_CaptureDelete)> deleter(rec, &WEK_CaptureDelete);
  std::uint32_t required = kImages;
  // Arms the camera again, which the region change disarmed.
  ASSERT_EQ(WEK_CaptureInit(rec, &required, 1, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr), 0u);
  ASSERT_EQ(WEK_CaptureStartRecord(rec, cam), 0u);
  const std::vector<std::uint32_t> made = source.deliver(rec, cam);
  if (::testing::Test::HasFatalFailure()) return;
  Progress p;
  ASSERT_TRUE(eventually(
      [&] {
        p = progress(rec, cam);
        return !p.running && (p.processed >= kImages || p.last_error != 0);
      },
      "the run to end with every image taken", [&] { return describe(p); }));
  EXPECT_EQ(p.processed, kImages);
  EXPECT_EQ(p.last_error, 0u);
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < kImages; ++i) {
    std::vector<std::uint16_t> image(std::size_t{r.width} * r.height);
    ASSERT_EQ(WEK_CaptureCopyImage(rec, cam, i, 1, 1, r.width, r.height, image.data(), nullptr, nullptr, nullptr),
              0u)
        << "index " << i;
    const std::uint32_t n = source.picture_number(image, r);
    ASSERT_NE(n, 0u) << "index " << i << " is not one of the camera's pictures";
    if (!made.empty()) {
      EXPECT_EQ(n, made[i]) << "index " << i;
    } else {
      EXPECT_GT(n, previous) << "index " << i;
    }
    previous = n;
  }
  ASSERT_EQ(WEK_CaptureDelete(deleter.release()), 0u);
}

// Two sequences in a row with a new recorder each, the region changed in between.
void record_twice(HANDLE cam, PictureSource& source) {
  std::uint32_t timeouts[3] = {2000, static_cast<std::uint32_t>(wek::testsupport::kWaitLimit.count()), 2000};
  ASSERT_EQ(WEK_SetTimeouts(cam, timeouts, sizeof timeouts), 0u);
  record_sequence(cam, source, kFirst);
  if (::testing::Test::HasFatalFailure()) return;
  record_sequence(cam, source, kSecond);
}

// Every recorder the test leaves is reset before its camera closes.
void close_after_recorders(HANDLE& cam) {
  WEK_CaptureResetLib(true);
  if (cam != nullptr) { EXPECT_EQ(WEK_CloseCamera(cam), 0u); }
  cam = nullptr;
}

// The GenICam driver over the simulated producer in manual mode: images come only when the test
// steps the camera, one at a time once the recorder has taken the one before.
class GenicamRecording : public tq5test::GenicamCameraTest, public PictureSource {
 protected:
  void SetUp() override {
    GenicamCameraTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(sim.SetManualMode(tq5test::kSerial, 1), 0);
    ASSERT_EQ(open_camera(&cam_), 0u);
    ASSERT_EQ(WEK_SetBitAlignment(cam_, 1), 0u);
  }
  void TearDown() override {
    close_after_recorders(cam_);
    GenicamCameraTest::TearDown();
  }

  // Pixel (x, y) of picture n is (x + y + n), 12 bits in the low bits of its word.
  std::uint32_t picture_number(const std::vector<std::uint16_t>& image, const Region& r) const override {
    const std::uint32_t n = image[0];
    if (n == 0) return 0;
    for (std::uint32_t y = 0; y < r.height; ++y)
      for (std::uint32_t x = 0; x < r.width; ++x)
        if (image[std::size_t{y} * r.width + x] != ((x + y + n) & 0xFFF)) return 0;
    return n;
  }

  // The producer numbers every image it makes from 1 at the stream's start, also one it cannot
  // deliver because no buffer of the driver's is ready: the numbers delivered are noted.
  std::vector<std::uint32_t> deliver(void* rec, HANDLE cam) override {
    std::vector<std::uint32_t> delivered;
    std::uint32_t made = 0;
    while (delivered.size() < kImages) {
      std::int32_t r = WEKSIM_ERR_NOT_STREAMING;
      Progress p;
      // Streams once the recorder has queued its first buffer.
      const bool stepped = wek::testsupport::wait_until([&] {
        p = progress(rec, cam);
        if (p.processed < delivered.size()) return false;
        r = sim.Step(tq5test::kSerial, 1);
        return r != WEKSIM_ERR_NOT_STREAMING;
      });
      EXPECT_TRUE(stepped) << "waited for the recorder to take image " << delivered.size()
                           << " and the camera to stream; saw: " << describe(p);
      if (!stepped) return {};
      EXPECT_GE(r, 0) << "step of the producer";
      if (r < 0) return {};
      ++made;
      if (r == 1) delivered.push_back(made);
    }
    return delivered;
  }

  HANDLE cam_ = nullptr;
};

TEST_F(GenicamRecording, SecondRecordingAfterARegionChange) { record_twice(cam_, *this); }

// The GigE driver with the camera emulator, which sends each image the driver asks for.
class GigeRecording : public ::testing::Test, public PictureSource {
 protected:
  void SetUp() override {
    if (auto why = wek::testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<wek::testsupport::NetnsHarness>();
    tq5test::open_emulated_gige_camera(*harness_, {}, cam_);
    ASSERT_FALSE(HasFailure()) << "the emulated camera did not open through the GigE driver";
  }
  void TearDown() override {
    close_after_recorders(cam_);
    WEK_Sim_Reset();
  }

  // Pixel (x, y) of picture n is x + 3 y + 7 n, 16 bits.
  std::uint32_t picture_number(const std::vector<std::uint16_t>& image, const Region& r) const override {
    if (image[0] == 0 || image[0] % 7 != 0) return 0;
    const std::uint32_t n = image[0] / 7u;
    for (std::uint32_t y = 0; y < r.height; ++y)
      for (std::uint32_t x = 0; x < r.width; ++x)
        if (image[std::size_t{y} * r.width + x] != static_cast<std::uint16_t>(x + 3 * y + 7 * n)) return 0;
    return n;
  }
  // A busy host may miss an image the driver asked for; the driver then asks again and the camera
  // sends its next picture, so the numbers rise but may skip.
  std::vector<std::uint32_t> deliver(void*, HANDLE) override { return {}; }


  wek::testsupport::IsolatedEnvironment env_;
  std::unique_ptr<wek::testsupport::NetnsHarness> harness_;
  HANDLE cam_ = nullptr;
};

TEST_F(GigeRecording, SecondRecordingAfterARegionChange) { record_twice(cam_, *this); }

}  // namespace
