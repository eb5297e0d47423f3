// Cameras behind the GenICam interface driver, through the library's exports: the record built
// from the camera's answers, setters sent as telegrams and seen in the camera's registers,
// images streamed byte for byte through the driver's queue, and a camera that disappears.
#include <signal.h>

#include <array>
#include <memory>

#include "wek/platform/process.h"
#include "wek/testsupport/bounded_wait.h"

#include "driver_fixture.h"

using namespace tq5test;
using wek::platform::WaitResult;
namespace rec = wek::tq5::rec;

namespace {

// Only a fault makes a wait this long.
constexpr auto kGenerousMs = static_cast<std::uint32_t>(wek::testsupport::kWaitLimit.count());

wek::tq5::CameraSettingsRecord copy_record(HANDLE h) {
  wek::tq5::CameraSettingsRecord r{};
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(h, &r, sizeof r), 0u);
  return r;
}

// A caller's buffer with its event and status words.
struct Buffer {
  explicit Buffer(std::size_t bytes, std::uint32_t images = 1)
      : data(bytes, 0xEE), status(images, 0), event(wek::platform::create_event(true, false)) {}
  ~Buffer() { wek::platform::close_event(event); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::uint32_t queue(HANDLE cam, std::uint32_t mode = WEK_BUFFER_MODE_SINGLE, std::uint32_t last = 0) {
    // Resetting first means a later wait sees only this queuing's completion.
    wek::platform::reset_event(event);
    return WEK_AddBufferExtern(cam, event, 0, 0, last, mode, data.data(), static_cast<std::uint32_t>(data.size()),
                               status.data());
  }
  ::testing::AssertionResult wait(std::uint32_t ms = kGenerousMs) {
    if (wek::platform::wait_for(event, ms) == WaitResult::signaled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << ms << " ms for the buffer's event; its status is "
                                         << status[0];
  }
  std::uint16_t pixel(std::size_t i, std::size_t offset = 0) const {
    // Pixels are little-endian 16-bit words starting at the byte offset.
    return static_cast<std::uint16_t>(data[offset + 2 * i] | (data[offset + 2 * i + 1] << 8));
  }
  std::vector<std::uint8_t> data;
  std::vector<std::uint32_t> status;
  HANDLE event;
};

// Whether the image at `offset` is the producer's image n: pixel (x, y) holds (x + y + n) masked
// to 12 bits, in the low bits of its word.
::testing::AssertionResult is_image(const Buffer& b, int w, int h, std::uint32_t n, std::size_t offset = 0) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixel values wrap at 12 bits; x, y and n follow the producer's pattern.
      const std::uint16_t want = static_cast<std::uint16_t>((x + y + n) & 0xFFF);
      const std::uint16_t got = b.pixel(static_cast<std::size_t>(y) * w + x, offset);
      if (got != want)
        return ::testing::AssertionFailure() << "image " << n << " pixel (" << x << ", " << y << ") is " << got
                                             << ", not " << want;
    }
  return ::testing::AssertionSuccess();
}

class GenicamCamera : public GenicamCameraTest {
 protected:
  void SetUp() override {
    GenicamCameraTest::SetUp();
    // A failed open stops the test before its body runs.
    ASSERT_EQ(open_camera(&cam), 0u);
  }
  void TearDown() override {
    // Tests that close the camera themselves set cam to null so it is not closed twice.
    if (cam != nullptr) WEK_CloseCamera(cam);
    GenicamCameraTest::TearDown();
  }
  // A 64 x 32 region, 2 ms exposure, low-bit alignment, a long image time-out; armed and
  // recording; the producer in manual mode, so images come only when the test steps it.
  void start_recording(std::uint32_t image_timeout_ms = kGenerousMs) {
    ASSERT_EQ(sim.SetManualMode(kSerial, 1), 0);
    ASSERT_EQ(WEK_SetROI(cam, 1, 1, kW, kH), 0u);
    // Delay 0 and exposure 2, both in base 2 (milliseconds).
    ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 2, 2, 2), 0u);
    // Alignment 1 puts pixel values in the low bits, as is_image expects.
    ASSERT_EQ(WEK_SetBitAlignment(cam, 1), 0u);
    std::uint32_t timeouts[3] = {2000, image_timeout_ms, 2000};
    ASSERT_EQ(WEK_SetTimeouts(cam, timeouts, sizeof timeouts), 0u);
    ASSERT_EQ(WEK_ArmCamera(cam), 0u);
    ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  }
  // Delivers n images once the driver's stream runs (it starts with the first buffer).
  void step(std::uint32_t n) { ASSERT_EQ(sim.Step(kSerial, n), static_cast<std::int32_t>(n)); }

  static constexpr int kW = 64, kH = 32;
  static constexpr std::size_t kImageBytes = kW * kH * 2;
  HANDLE cam = nullptr;
};

TEST_F(GenicamCamera, RecordIsBuiltFromTheCamerasAnswers) {
  WEK_CameraType type{};
  type.size = sizeof type;
  ASSERT_EQ(WEK_GetCameraType(cam, &type), 0u);
  EXPECT_EQ(type.serialNumber, kSerial);
  EXPECT_EQ(type.interfaceType, kGenicamInterface);

  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam, &d), 0u);
  EXPECT_EQ(d.maxWidthStd, reg32(simreg::SensorWidth));
  EXPECT_EQ(d.maxHeightStd, reg32(simreg::SensorHeight));
  EXPECT_EQ(d.roiStepHorz, 16);  // the increment of the camera's Width
  EXPECT_GT(d.maxExposureMs, 0u);

  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(WEK_GetROI(cam, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x1 - x0 + 1u, reg32(simreg::Width));
  EXPECT_EQ(y1 - y0 + 1u, reg32(simreg::Height));

  std::uint32_t delay = 1, exposure = 0;
  std::uint16_t delay_base = 0, exposure_base = 0;
  ASSERT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exposure, &delay_base, &exposure_base), 0u);
  // The factors turn the three time bases into nanoseconds. The register is in microseconds, hence
  // the * 1000. For example, 2 in base 2 gives 2,000,000 ns against a register of 2000.0.
  const std::uint64_t per_base[3] = {1, 1000, 1'000'000};
  ASSERT_LE(exposure_base, 2);
  EXPECT_EQ(exposure * per_base[exposure_base], static_cast<std::uint64_t>(reg_double(simreg::ExposureTime) * 1000));

  std::uint16_t state = 1;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  EXPECT_EQ(state, 0);
}

TEST_F(GenicamCamera, SettersReachTheCameraAndTheRecordTakesItsAnswer) {
  // A region on the camera's 16-pixel steps.
  ASSERT_EQ(WEK_SetROI(cam, 17, 1, 96, 48), 0u);
  EXPECT_EQ(reg32(simreg::OffsetX), 16u);
  EXPECT_EQ(reg32(simreg::Width), 80u);
  EXPECT_EQ(reg32(simreg::Height), 48u);
  std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
  ASSERT_EQ(WEK_GetSizes(cam, &w, &h, &mw, &mh), 0u);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 48);

  // Exposure 3500 in base 1 (microseconds) lands in the register unchanged.
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 3500, 0, 1), 0u);
  EXPECT_DOUBLE_EQ(reg_double(simreg::ExposureTime), 3500.0);
  std::uint32_t delay = 0, exposure = 0;
  std::uint16_t db = 0, eb = 0;
  ASSERT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exposure, &db, &eb), 0u);
  EXPECT_EQ(exposure, 3500u);
  EXPECT_EQ(eb, 1);
}

TEST_F(GenicamCamera, HealthTemperaturesAndTransferModeAreAskedOfTheCamera) {
  std::uint32_t warnings = 1, errors = 1, status = 0;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &warnings, &errors, &status), 0u);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status & WEK_STATUS_ARMED, 0u);

  std::int16_t sensor = 0, camera = 0, power = 0;
  ASSERT_EQ(WEK_GetTemperature(cam, &sensor, &camera, &power), 0u);
  // Temperatures come in tenths of a degree, so writing 31.0 to the register reads back as 310.
  EXPECT_EQ(sensor, 255);  // the producer's sensor at 25.5 degrees, in tenths
  EXPECT_EQ(camera, 38);
  const double warmer = 31.0;
  ASSERT_EQ(sim.WriteRegister(kSerial, simreg::DeviceTemperature, &warmer, sizeof warmer), 0);
  ASSERT_EQ(WEK_GetTemperature(cam, &sensor, &camera, &power), 0u);
  EXPECT_EQ(sensor, 310);

  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 64, 32), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  WEK_ImageTransferMode mode{};
  ASSERT_EQ(WEK_GetImageTransferMode(cam, &mode, sizeof mode), 0u);
  EXPECT_EQ(mode.size, sizeof mode);
  EXPECT_EQ(mode.mode, 0);
  std::uint16_t words[3];
  // The first three words of the reserved field hold the image width, the image height and the
  // transfer width.
  std::memcpy(words, mode.reserved, sizeof words);  // image width and height, transfer width
  EXPECT_EQ(words[0], 64);
  EXPECT_EQ(words[1], 32);
  EXPECT_EQ(words[2], 64);
}

// What no telegram carries is refused with "not supported" and leaves the record as it was.
TEST_F(GenicamCamera, SettingsWithoutATelegramAreNotSupported) {
  struct Case {
    const char* name;
    std::uint32_t (*set)(HANDLE);
  };
  const Case cases[] = {
      {"recorder submode", [](HANDLE c) { return WEK_SetRecorderSubmode(c, 1); }},
      {"acquire mode", [](HANDLE c) { return WEK_SetAcquireMode(c, 1); }},
      {"storage mode", [](HANDLE c) { return WEK_SetStorageMode(c, 1); }},
      {"camera sync", [](HANDLE c) { return WEK_SetCameraSynchMode(c, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = copy_record(cam);
    const std::uint32_t r = c.set(cam);
    EXPECT_EQ(r, WEK_ERROR_SDK_NOT_SUPPORTED) << std::hex << r;
    const auto after = copy_record(cam);
    // A refused setter must leave every byte of the record unchanged.
    EXPECT_EQ(std::memcmp(before.bytes, after.bytes, sizeof before.bytes), 0);
  }
}

TEST_F(GenicamCamera, RecordsOneHundredImagesByteForByte) {
  start_recording();
  constexpr std::uint32_t kImages = 100, kQueued = 8;
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (std::uint32_t i = 0; i < kQueued; ++i) {
    buffers.push_back(std::make_unique<Buffer>(kImageBytes));
    ASSERT_EQ(buffers.back()->queue(cam), 0u);
  }
  std::uint32_t made = 0;
  for (std::uint32_t next = 1; next <= kImages; ++next) {
    // Eight buffers are reused in turn. At each group start the producer is stepped by up to eight
    // images; the last group at image 97 gets 100 - 97 + 1 = 4.
    Buffer& b = *buffers[(next - 1) % kQueued];
    if ((next - 1) % kQueued == 0) step(std::min(kQueued, kImages - next + 1));
    ASSERT_TRUE(b.wait()) << "image " << next;
    ASSERT_EQ(b.status[0], 0u) << "image " << next;
    ASSERT_TRUE(is_image(b, kW, kH, next));
    ++made;
    // A buffer is requeued only if an image remains for it, so none is left waiting once image 100
    // arrives.
    if (next + kQueued <= kImages) { ASSERT_EQ(b.queue(cam), 0u); }
  }
  EXPECT_EQ(made, kImages);
  std::uint32_t count = 0;
  // The simulation's own count confirms that no extra image was made.
  ASSERT_EQ(WEK_Sim_GetImageCount(cam, &count), 0u);
  EXPECT_EQ(count, kImages);
}

TEST_F(GenicamCamera, BlockBufferIsSplitIntoSingleImages) {
  start_recording();
  constexpr std::uint32_t kBlock = 3;
  Buffer b(kImageBytes * kBlock, kBlock);
  // A block of 3 images is split into single images: each lands at its own offset with its own
  // status word.
  ASSERT_EQ(b.queue(cam, WEK_BUFFER_MODE_BLOCK, kBlock), 0u);
  step(kBlock);
  ASSERT_TRUE(b.wait());
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    EXPECT_EQ(b.status[i], 0u) << i;
    EXPECT_TRUE(is_image(b, kW, kH, i + 1, i * kImageBytes));
  }
}

TEST_F(GenicamCamera, BuffersQueuedBeforeRecordingWaitForIt) {
  ASSERT_EQ(sim.SetManualMode(kSerial, 1), 0);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, kW, kH), 0u);
  ASSERT_EQ(WEK_SetBitAlignment(cam, 1), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  Buffer first(kImageBytes), second(kImageBytes);
  ASSERT_EQ(first.queue(cam), 0u);
  ASSERT_EQ(second.queue(cam), 0u);
  // Before recording starts the buffer stays pending and its event unsignaled.
  EXPECT_FALSE(first.wait(0));
  EXPECT_EQ(first.status[0], WEK_ERROR_DRIVER_BUFFER_PENDING);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  step(2);
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(second.wait());
  EXPECT_TRUE(is_image(first, kW, kH, 1));
  EXPECT_TRUE(is_image(second, kW, kH, 2));
}

TEST_F(GenicamCamera, BufferSmallerThanAnImageEndsWithASizeError) {
  start_recording();
  Buffer small(kImageBytes - 2);
  ASSERT_EQ(small.queue(cam), 0u);
  // The undersized buffer ends at once without any step, and none of its bytes is written.
  ASSERT_TRUE(small.wait(0));
  EXPECT_EQ(small.status[0], WEK_ERROR_DRIVER_BUFFER_DMASIZE);
  EXPECT_TRUE(std::all_of(small.data.begin(), small.data.end(), [](std::uint8_t v) { return v == 0xEE; }));
}

TEST_F(GenicamCamera, CancelAndCloseEndEveryQueuedBuffer) {
  start_recording();
  Buffer a(kImageBytes), b(kImageBytes), c(kImageBytes);
  ASSERT_EQ(a.queue(cam), 0u);
  ASSERT_EQ(b.queue(cam), 0u);
  step(1);
  ASSERT_TRUE(a.wait());
  EXPECT_EQ(a.status[0], 0u);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  // Cancelling ends b before WEK_CancelImages returns, so a zero wait suffices.
  ASSERT_TRUE(b.wait(0));  // ended before the call returned
  EXPECT_EQ(b.status[0], WEK_ERROR_DRIVER_BUFFER_CANCELLED);

  ASSERT_EQ(c.queue(cam), 0u);
  // Closing ends c as cancelled. A second close of the same handle is refused.
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  ASSERT_TRUE(c.wait(0));
  EXPECT_EQ(c.status[0], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  EXPECT_EQ(WEK_CloseCamera(cam), WEK_ERROR_INVALIDHANDLE);
  // A null handle keeps TearDown from closing it again.
  cam = nullptr;
  // The driver's camera is free again: it opens anew.
  ASSERT_EQ(open_camera(&cam), 0u);
}

// A recording that received every buffer it queued leaves none of the library's buffers with the
// driver: recording off and the cancel still stop the driver's stream, so the camera arms and
// records again.
TEST_F(GenicamCamera, RecordsAgainAfterEveryQueuedBufferWasFilled) {
  start_recording();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(::testing::Message() << "recording " << round);
    if (round == 2) {
      // The second round must arm and start recording again after the previous stop and cancel.
      ASSERT_EQ(WEK_ArmCamera(cam), 0u);
      ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    }
    Buffer a(kImageBytes), b(kImageBytes);
    ASSERT_EQ(a.queue(cam), 0u);
    ASSERT_EQ(b.queue(cam), 0u);
    step(2);
    ASSERT_TRUE(a.wait());
    ASSERT_TRUE(b.wait());
    // The producer numbers its images from 1 at each start of the stream.
    EXPECT_TRUE(is_image(a, kW, kH, 1));
    EXPECT_TRUE(is_image(b, kW, kH, 2));
    ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
    ASSERT_EQ(WEK_CancelImages(cam), 0u);
  }
}

TEST_F(GenicamCamera, CameraThatDisappearsEndsItsBuffersWithAnError) {
  // A 300 ms image time-out: after the camera is removed, b ends with a time-out and c is
  // cancelled.
  start_recording(300);
  Buffer a(kImageBytes), b(kImageBytes), c(kImageBytes);
  ASSERT_EQ(a.queue(cam), 0u);
  ASSERT_EQ(b.queue(cam), 0u);
  ASSERT_EQ(c.queue(cam), 0u);
  step(1);
  ASSERT_TRUE(a.wait());
  EXPECT_EQ(a.status[0], 0u);
  ASSERT_EQ(sim.RemoveCamera(kSerial), 0);
  ASSERT_TRUE(b.wait());
  ASSERT_TRUE(c.wait());
  EXPECT_EQ(b.status[0], WEK_ERROR_TIMEOUT);
  EXPECT_EQ(c.status[0], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  EXPECT_EQ(WEK_CloseCamera(cam), 0u);
  cam = nullptr;
}

// The set-up program's streaming test: open, stop, prepare, exposure from the description,
// arm, sizes, image parameters, four library buffers queued and re-queued as they fill.
TEST_F(GenicamCamera, StreamingTestWithTheLibrarysOwnBuffers) {
  ASSERT_EQ(sim.SetManualMode(kSerial, 1), 0);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, kW, kH), 0u);
  ASSERT_EQ(WEK_SetBitAlignment(cam, 1), 0u);
  std::uint16_t state = 1;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  ASSERT_EQ(WEK_PrepareCamera(cam), 0u);
  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam, &d), 0u);
  std::uint32_t delay = 0, exposure = 0;
  std::uint16_t delay_base = 0, exposure_base = 0;
  ASSERT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exposure, &delay_base, &exposure_base), 0u);
  // The shortest exposure from the description, passed in base 0 (nanoseconds).
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, delay, d.minExposureNs, delay_base, 0), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  std::uint32_t warnings = 0, errors = 1, status = 0;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &warnings, &errors, &status), 0u);
  ASSERT_EQ(errors, 0u);
  std::uint16_t x = 0, y = 0, xmax = 0, ymax = 0;
  ASSERT_EQ(WEK_GetSizes(cam, &x, &y, &xmax, &ymax), 0u);
  ASSERT_EQ(WEK_SetImageParameters(cam, x, y, 2, nullptr, 0), 0u);
  const std::uint32_t size = static_cast<std::uint32_t>(x) * y * 2;
  // -1 asks WEK_AllocateImageBuffer for a new buffer and receives its number back.
  std::array<std::int16_t, 4> number{-1, -1, -1, -1};  // -1: a new buffer
  std::array<std::uint16_t*, 4> address{};
  std::array<HANDLE, 4> event{};
  for (int k = 0; k < 4; ++k) ASSERT_EQ(WEK_AllocateImageBuffer(cam, &number[k], size, &address[k], &event[k]), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(WEK_QueueImageBuffer(cam, 0, 0, number[k]), 0u);

  for (std::uint32_t n = 1; n <= 12; ++n) {
    const int k = static_cast<int>((n - 1) % 4);
    // The producer is stepped by four images when the first buffer of each round is due.
    if (k == 0) step(4);
    ASSERT_EQ(wek::platform::wait_for(event[k], kGenerousMs), WaitResult::signaled)
        << "waited " << kGenerousMs << " ms for library buffer " << k << " to receive image " << n;
    // The event is reset before requeuing so the next wait sees only the next image.
    wek::platform::reset_event(event[k]);
    std::uint32_t flags = 0, buffer_status = 1;
    ASSERT_EQ(WEK_GetImageBufferStatus(cam, number[k], &flags, &buffer_status), 0u);
    EXPECT_EQ(buffer_status, 0u);
    EXPECT_EQ(flags & WEK_BUFFERFLAG_QUEUED, 0u);
    // Every 97th pixel is checked against the pattern, with x = i % width and y = i / width.
    for (int i = 0; i < x * y; i += 97) ASSERT_EQ(address[k][i], ((i % x) + (i / x) + n) & 0xFFF) << "image " << n;
    ASSERT_EQ(WEK_QueueImageBuffer(cam, 0, 0, number[k]), 0u);
  }
  // All four buffers were requeued after image 12, so the cancel ends each of them as cancelled.
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  for (int k = 0; k < 4; ++k) {
    std::uint32_t flags = 0, buffer_status = 0;
    ASSERT_EQ(WEK_GetImageBufferStatus(cam, number[k], &flags, &buffer_status), 0u);
    EXPECT_EQ(buffer_status, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  }
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  // Buffers are freed only after recording is off.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(WEK_FreeImageBuffer(cam, number[k]), 0u);
}

class GenicamOpen : public GenicamCameraTest {};

TEST_F(GenicamOpen, RefusalsAsTheLibraryReportsThem) {
  HANDLE first = nullptr;
  ASSERT_EQ(open_camera(&first), 0u);
  HANDLE second = nullptr;
  // Opening the same camera a second time is refused.
  EXPECT_EQ(open_camera(&second, 0), WEK_ERROR_SDK_ALREADY_OPEN);
  EXPECT_EQ(WEK_CloseCamera(first), 0u);

  ASSERT_EQ(sim.RemoveAllCameras(), 0);
  EXPECT_EQ(open_camera(&second), WEK_ERROR_SDK_NO_CAMERA);

  // A route to a driver file that does not exist fails the open with NOFILE and leaves the handle
  // null.
  ASSERT_EQ(WEK_Sim_RouteInterface(kGenicamInterface, "tq5_no_such_driver.so", nullptr), 0u);
  EXPECT_EQ(open_camera(&second), WEK_ERROR_NOFILE);
  EXPECT_EQ(second, nullptr);
}

TEST_F(GenicamOpen, WithoutARouteTheInterfaceOpensSimulatedCamerasAgain) {
  // A null route returns the interface to simulated cameras. The serial differs, and the producer
  // sees no open.
  ASSERT_EQ(WEK_Sim_RouteInterface(kGenicamInterface, nullptr, nullptr), 0u);
  HANDLE h = nullptr;
  ASSERT_EQ(open_camera(&h), 0u);
  WEK_CameraType type{};
  type.size = sizeof type;
  ASSERT_EQ(WEK_GetCameraType(h, &type), 0u);
  EXPECT_NE(type.serialNumber, kSerial);
  EXPECT_EQ(sim.GetCounter(kSerial, "opens"), 0);
  EXPECT_EQ(WEK_CloseCamera(h), 0u);
}

}  // namespace

namespace {

// A process that ends with a streaming camera left open: the library closes it before the
// driver and the producer tear themselves down, so the exit is clean.
TEST_F(GenicamOpen, ProcessEndingWithAnOpenStreamingCameraExitsCleanly) {
  // The probe program is built with its path given by EXIT_PROBE_PATH.
  const std::filesystem::path probe(EXIT_PROBE_PATH);
  auto started = wek::platform::spawn_program(probe, {probe.string()});
  ASSERT_TRUE(started.started);
  const auto exit_code = wek::platform::wait_program(started.pid, static_cast<int>(kGenerousMs));
  // If the probe did not end in time it is killed and reaped, and the assertion below then fails.
  if (!exit_code) {
    ::kill(started.pid, SIGKILL);
    (void)wek::platform::wait_program(started.pid, static_cast<int>(kGenerousMs));
  }
  ASSERT_TRUE(exit_code) << "waited " << kGenerousMs << " ms for the exit probe to end; killed it";
  EXPECT_EQ(*exit_code, 0);
}

}  // namespace
