// The CUDA frame's AI denoiser on a driver of test functions and the test denoiser library
// (identity, with its checks of call order and sizes): creation, sizing, the denoise step and
// release, their failures and log lines, and the frame's context made current around each.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cuda/optix_denoiser.h"
#include "denoiser_test_driver.h"

namespace wek::develop::cuda::test {
namespace {

// The log lines written from the moment of construction.
class LogMark {
 public:
  LogMark() : start_(log_text().size()) {}
  std::string text() const { return log_text().substr(start_); }
  bool has(const std::string& line) const { return text().find(line) != std::string::npos; }

 private:
  std::size_t start_;
};

// A device image of h rows `pitch` bytes apart, filled with a pattern; freed at the end.
class DeviceImage {
 public:
  DeviceImage(int h, std::size_t pitch) : bytes_(h * pitch), pointer_(test_image_alloc(bytes_)) {
    for (std::size_t i = 0; i < bytes_; ++i) data()[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  ~DeviceImage() { test_image_free(pointer_); }
  std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(pointer_); }
  std::vector<std::uint8_t> copy() const { return {data(), data() + bytes_}; }
  CUdeviceptr pointer() const { return pointer_; }

 private:
  std::size_t bytes_;
  CUdeviceptr pointer_;
};

class Denoiser : public testing::Test {
 protected:
  void SetUp() override {
    log_text();  // the log runs before the first line
    reset_driver();
    ASSERT_NE(fake_optix(), nullptr) << "the test denoiser library is not on the library path";
    fake().reset();
    fake().current_context([]() -> CUcontext {
      return driver().stack.empty() ? nullptr : driver().stack.back();
    });
    live_before_ = fake().live();
  }

  void TearDown() override {
    EXPECT_EQ(fake().broken_rule(), "");
    EXPECT_EQ(fake().live(), live_before_ + leave_live_) << "device contexts or denoisers left";
    EXPECT_EQ(live_allocations(), 0u) << "device memory left";
    EXPECT_TRUE(driver().stack.empty());
    EXPECT_EQ(driver().pushes, driver().pops);
    EXPECT_EQ(driver().faults, std::vector<std::string>{});
    fake().reset();
  }

  static const FakeOptix& fake() { return *fake_optix(); }
  static std::unique_ptr<CudaDenoiser> make(int devices = 1) {
    return std::make_unique<CudaDenoiser>(test_module(), test_binding(), devices);
  }

  int leave_live_ = 0;  // objects a test leaves on purpose

 private:
  int live_before_ = 0;
};

TEST_F(Denoiser, CreatesAndReleasesTheDeviceContextAndDenoiser) {
  LogMark log;
  auto d = make();
  EXPECT_EQ(d->error(), 0);
  EXPECT_FALSE(d->sized());
  EXPECT_EQ(fake().live(), 2);
  EXPECT_EQ(fake().calls("optixQueryFunctionTable"), 1);
  EXPECT_TRUE(log.has("CUDA denoiser device create\r\n"));
  EXPECT_TRUE(log.has("CUDA denoiser is fine. Please call Init()\r\n"));
  d.reset();
  EXPECT_EQ(fake().calls("optixDenoiserDestroy"), 1);
  EXPECT_EQ(fake().calls("optixDeviceContextDestroy"), 1);
}

TEST_F(Denoiser, TheTableIsQueriedAgainOverAFilledOne) {
  // The library refuses a table whose first two entries are set: they are cleared each time.
  optix::FunctionTable table;
  ASSERT_EQ(optix::load_function_table(table), optix::kSuccess);
  EXPECT_NE(table.get<void*>(optix::Entry::denoiser_invoke), nullptr);
  EXPECT_NE(table.entries[0], nullptr);
  EXPECT_EQ(optix::load_function_table(table), optix::kSuccess);
  EXPECT_EQ(fake().calls("optixQueryFunctionTable"), 2);
}

struct CreateFault {
  const char* name;
  int devices;
  const char* driver_call;  // a driver call that fails with `result`, or null
  const char* entry;        // a denoiser library entry that fails with `result`, or null
  const char* omitted;      // an entry the library leaves empty, or null
  int result;
  int error;
  const char* logged;
  const char* not_called;  // an entry the failure must keep from being called
};

void PrintTo(const CreateFault& c, std::ostream* os) { *os << c.name; }

class DenoiserCreateFault : public Denoiser, public testing::WithParamInterface<CreateFault> {};

TEST_P(DenoiserCreateFault, KeepsTheErrorAndLogsIt) {
  const CreateFault& c = GetParam();
  if (c.driver_call) fail_driver_call(c.driver_call, c.result);
  if (c.entry) fake().fail(c.entry, c.result);
  if (c.omitted) fake().omit(c.omitted);
  LogMark log;
  auto d = make(c.devices);
  EXPECT_EQ(d->error(), c.error);
  EXPECT_TRUE(log.has(c.logged)) << log.text();
  EXPECT_FALSE(log.has("CUDA denoiser is fine")) << log.text();
  EXPECT_EQ(fake().calls(c.not_called), 0);
  // Refused from then on, without touching the library.
  EXPECT_NE(d->Setup(16, 16, 1), 0);
  EXPECT_EQ(fake().calls("optixDenoiserComputeMemoryResources"), 0);
  d.reset();  // releases what the failed creation made
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DenoiserCreateFault,
    testing::Values(
        CreateFault{"no_device", 0, nullptr, nullptr, nullptr, 0, kErrorNoDevice,
                    "CUDA denoiser: Numdevices is 0. Denoiser not possible\r\n", "optixQueryFunctionTable"},
        CreateFault{"context_push_fails", 1, "cuCtxPushCurrent", nullptr, nullptr, 201, 201,
                    "CUDA denoiser: Init failed, err c9\r\n", "optixQueryFunctionTable"},
        CreateFault{"query_fails", 1, nullptr, "optixQueryFunctionTable", nullptr, 7801, 7801,
                    "CUDA denoiser: Init failed, err 1e79\r\n", "optixDeviceContextCreate"},
        CreateFault{"entry_missing", 1, nullptr, nullptr, "optixDenoiserInvoke", 0, 7805,
                    "CUDA denoiser: Init failed, err 1e7d\r\n", "optixDeviceContextCreate"},
        CreateFault{"context_fails", 1, nullptr, "optixDeviceContextCreate", nullptr, 7001, 7001,
                    "CUDA denoiser: Create context failed, err 1b59\r\n", "optixDenoiserCreate"},
        CreateFault{"denoiser_fails", 1, nullptr, "optixDenoiserCreate", nullptr, 7002, 7002,
                    "CUDA denoiser: Create denoiser failed, err 1b5a\r\n", "optixDenoiserDestroy"}),
    [](const testing::TestParamInfo<CreateFault>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, SizesOncePerSizeAndReleasesTheOldBuffers) {
  auto d = make();
  LogMark log;
  const std::size_t free_before = driver().free_bytes;
  ASSERT_EQ(d->Setup(20, 10, 1), 0);
  EXPECT_TRUE(d->sized());
  // Two float images, the test library's state (4096 + 2 per pixel) and scratch (8192 + 3 per
  // pixel) without overlap, and the 4-byte intensity.
  const std::size_t used = 2 * 20 * 10 * 16 + (4096 + 400) + (8192 + 600) + 4;
  EXPECT_EQ(live_allocations(), 5u);
  EXPECT_EQ(live_bytes(), used);
  char line[160];
  std::snprintf(line, sizeof line, "Free memory Denoise init before %zu after %zu (used %zu). Max. %zu\r\n",
                free_before, free_before - used, used, driver().total_bytes);
  EXPECT_TRUE(log.has(line)) << log.text();
  EXPECT_TRUE(log.has("CUDA Denoise initialized\r\n"));

  // The same size again: nothing is asked of the library or the driver.
  ASSERT_EQ(d->Setup(20, 10, 3), 0);
  EXPECT_EQ(fake().calls("optixDenoiserComputeMemoryResources"), 1);
  EXPECT_EQ(fake().calls("optixDenoiserSetup"), 1);
  EXPECT_EQ(live_allocations(), 5u);

  // A new size: the old buffers go, the new ones are made for it.
  ASSERT_EQ(d->Setup(7, 33, 1), 0);
  EXPECT_EQ(fake().calls("optixDenoiserSetup"), 2);
  EXPECT_EQ(live_allocations(), 5u);
  EXPECT_EQ(live_bytes(), 2u * 7 * 33 * 16 + (4096 + 2 * 231) + (8192 + 3 * 231) + 4);
  EXPECT_EQ(d->width(), 7);
  EXPECT_EQ(d->height(), 33);
  d.reset();
  EXPECT_EQ(live_allocations(), 0u);
}

// A failure injected into one step of sizing or denoising: the nth call of a driver function
// or a call of a denoiser library entry fails with `result`.
struct StepFault {
  const char* name;
  const char* driver_call;
  int nth;
  const char* entry;
  int result;
  const char* logged;
  std::size_t launches = 0;  // launches that ran before it

  void inject() const {
    if (driver_call) fail_driver_call(driver_call, result, nth);
    if (entry) fake_optix()->fail(entry, result);
  }
};

void PrintTo(const StepFault& c, std::ostream* os) { *os << c.name; }

class DenoiserSetupFault : public Denoiser, public testing::WithParamInterface<StepFault> {};

TEST_P(DenoiserSetupFault, ReleasesEverythingAndRecovers) {
  const StepFault& c = GetParam();
  auto d = make();
  c.inject();
  LogMark log;
  EXPECT_EQ(d->Setup(32, 8, 1), c.result);
  EXPECT_EQ(d->error(), c.result);
  EXPECT_TRUE(log.has(c.logged)) << log.text();
  EXPECT_FALSE(log.has("CUDA Denoise initialized"));
  EXPECT_FALSE(d->sized());
  EXPECT_EQ(live_allocations(), 0u);

  // Not sized: a denoise is refused before any launch.
  DeviceImage image(8, 32);
  EXPECT_NE(d->Denoise(image.pointer(), 1, 32), 0);
  EXPECT_TRUE(driver().launches.empty());

  // The same size again sizes it from the start.
  fake().fail("", 0);
  ASSERT_EQ(d->Setup(32, 8, 1), 0);
  EXPECT_EQ(d->error(), 0);
  EXPECT_EQ(d->Denoise(image.pointer(), 1, 32), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DenoiserSetupFault,
    testing::Values(
        StepFault{"input_image", "cuMemAlloc", 1, nullptr, 2, "CUDA denoiser: Denoiser image resize failed, err 2\r\n"},
        StepFault{"output_image", "cuMemAlloc", 2, nullptr, 2, "CUDA denoiser: Denoiser image resize failed, err 2\r\n"},
        StepFault{"resources", nullptr, 0, "optixDenoiserComputeMemoryResources", 7001,
                   "CUDA denoiser: Compute memory resources failed, err 1b59\r\n"},
        StepFault{"scratch", "cuMemAlloc", 3, nullptr, 2, "CUDA denoiser: Denoiser scratch resize failed, err 2\r\n"},
        StepFault{"intensity", "cuMemAlloc", 4, nullptr, 2,
                   "CUDA denoiser: Denoiser intensity resize failed, err 2\r\n"},
        StepFault{"state", "cuMemAlloc", 5, nullptr, 2, "CUDA denoiser: Denoiser state resize failed, err 2\r\n"},
        StepFault{"setup", nullptr, 0, "optixDenoiserSetup", 7002, "CUDA denoiser: Denoiser setup failed, err 1b5a\r\n"}),
    [](const testing::TestParamInfo<StepFault>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, RefusesSizesItCannotDescribe) {
  auto d = make();
  const int sizes[][2] = {{0, 10}, {10, 0}, {-4, 10}, {10, -1}, {INT_MAX, 1}, {300'000'000, 2}};
  for (const auto& s : sizes) {
    EXPECT_EQ(d->Setup(s[0], s[1], 1), optix::kErrorInvalidValue) << s[0] << " x " << s[1];
  }
  EXPECT_EQ(live_allocations(), 0u);
  EXPECT_EQ(fake().calls("optixDenoiserComputeMemoryResources"), 0);
}

TEST(DenoiserFits, UpToTheFramePixelLimit) {
  const struct {
    int w, h;
    bool fits;
  } cases[] = {
      {2560, 2560, true},  {2561, 2560, false}, {3000, 3000, false}, {6'553'600, 1, true},
      {1, 6'553'601, false}, {65536, 65536, false},  // a product beyond 32 bits
      {0, 100, false},      {-5, -5, false},
  };
  for (const auto& c : cases) EXPECT_EQ(denoiser_fits(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

// Round trips through the identity denoiser: every unit, rows with and without padding.
struct RoundTrip {
  const char* name;
  int unit;
  int w, h;
  std::size_t pitch;
  Kernel to, from;
  std::vector<int> ints;  // the kernels' integer parameters after w and h
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DenoiserRoundTrip : public Denoiser, public testing::WithParamInterface<RoundTrip> {};

TEST_P(DenoiserRoundTrip, GivesTheImageBackWithPaddingAndFourthByteKept) {
  const RoundTrip& c = GetParam();
  auto d = make();
  ASSERT_EQ(d->Setup(c.w, c.h, c.unit), 0);
  DeviceImage image(c.h, c.pitch);
  const std::vector<std::uint8_t> before = image.copy();
  ASSERT_EQ(d->Denoise(image.pointer(), c.unit, c.pitch), 0) << fake().broken_rule();
  EXPECT_EQ(image.copy(), before);  // samples, fourth bytes and padding alike
  EXPECT_EQ(fake().calls("optixDenoiserInvoke"), 1);
  EXPECT_EQ(driver().synchronises, 1);

  ASSERT_EQ(driver().launches.size(), 2u);
  const LaunchRecord& to = driver().launches[0];
  const LaunchRecord& from = driver().launches[1];
  EXPECT_EQ(to.kernel, c.to);
  EXPECT_EQ(from.kernel, c.from);
  std::vector<int> ints = {c.w, c.h};
  ints.insert(ints.end(), c.ints.begin(), c.ints.end());
  EXPECT_EQ(to.ints, ints);
  EXPECT_EQ(from.ints, ints);
  EXPECT_EQ(to.src, image.pointer());
  EXPECT_EQ(from.dst, image.pointer());
  const unsigned gx = (c.w + 15) / 16, gy = (c.h + 15) / 16;
  for (const LaunchRecord* r : {&to, &from}) {
    EXPECT_EQ(r->shape.grid_x, gx);
    EXPECT_EQ(r->shape.grid_y, gy);
    EXPECT_EQ(r->shape.block_x, 16u);
    EXPECT_EQ(r->shape.block_y, 16u);
  }
  // Uploaded into one float buffer (the first pixel's samples are not 0), downloaded from the other.
  EXPECT_NE(to.dst, from.src);
  const auto* first = reinterpret_cast<const float*>(to.dst);
  EXPECT_GT(first[0], 0.0f);
  EXPECT_EQ(first[3], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Units, DenoiserRoundTrip,
    testing::Values(
        RoundTrip{"grey", 1, 33, 17, 33, Kernel::copy_1_byte_to_floatbuf, Kernel::copy_1_byte_from_floatbuf, {33}},
        RoundTrip{"grey_padded", 1, 30, 5, 32, Kernel::copy_1_byte_to_floatbuf, Kernel::copy_1_byte_from_floatbuf, {32}},
        RoundTrip{"colour3_padded", 3, 17, 16, 52, Kernel::copy_3_byte_to_floatbuf, Kernel::copy_3_byte_from_floatbuf,
                  {3, 52}},
        RoundTrip{"colour4", 4, 16, 20, 64, Kernel::copy_3_byte_to_floatbuf, Kernel::copy_3_byte_from_floatbuf,
                  {4, 64}},
        RoundTrip{"colour16", 2, 19, 9, 19 * 6, Kernel::copy_1_word_to_floatbuf, Kernel::copy_1_word_from_floatbuf,
                  {3, 19 * 6}},
        RoundTrip{"colour16_padded", 2, 5, 40, 32, Kernel::copy_1_word_to_floatbuf, Kernel::copy_1_word_from_floatbuf,
                  {3, 32}}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, SynchronisesWithTheFrameFunctionBeforeTheDenoiser) {
  auto d = make();
  ASSERT_EQ(d->Setup(8, 8, 1), 0);
  static int calls;
  static int invokes_seen;
  static int launches_seen;
  calls = 0;
  d->set_synchronise([]() -> CUresult {
    ++calls;
    invokes_seen = fake_optix()->calls("optixDenoiserInvoke");
    launches_seen = static_cast<int>(driver().launches.size());
    return kSuccess;
  });
  DeviceImage image(8, 8);
  ASSERT_EQ(d->Denoise(image.pointer(), 1, 8), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(invokes_seen, 0);
  EXPECT_EQ(launches_seen, 1);
  EXPECT_EQ(driver().synchronises, 0);  // the driver's own was replaced
}

class DenoiserDenoiseFault : public Denoiser, public testing::WithParamInterface<StepFault> {};

TEST_P(DenoiserDenoiseFault, ReportsTheStepThatFailed) {
  const StepFault& c = GetParam();
  auto d = make();
  ASSERT_EQ(d->Setup(24, 24, 3), 0);
  DeviceImage image(24, 72);
  c.inject();
  LogMark log;
  EXPECT_EQ(d->Denoise(image.pointer(), 3, 72), c.result);
  EXPECT_EQ(d->error(), c.result);
  EXPECT_TRUE(log.has(c.logged)) << log.text();
  EXPECT_EQ(driver().launches.size(), c.launches);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DenoiserDenoiseFault,
    testing::Values(
        StepFault{"upload", "cuLaunchKernel", 1, nullptr, 719, "CUDA denoiser: Image upload failed, err 2cf\r\n", 0},
        StepFault{"synchronise", "cuCtxSynchronize", 1, nullptr, 700, "CUDA denoiser: Denoiser failed, err 2bc\r\n",
                     1},
        StepFault{"invoke", nullptr, 0, "optixDenoiserInvoke", 7001, "CUDA denoiser: Denoiser failed, err 1b59\r\n",
                     1},
        StepFault{"download", "cuLaunchKernel", 2, nullptr, 719, "CUDA denoiser: Image download failed, err 2cf\r\n",
                     1}),
    [](const testing::TestParamInfo<StepFault>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, RefusesImagesItCannotRead) {
  auto d = make();
  ASSERT_EQ(d->Setup(10, 4, 1), 0);
  DeviceImage image(4, 64);
  const struct {
    CUdeviceptr image;
    int unit;
    std::size_t pitch;
  } cases[] = {
      {image.pointer(), 0, 64},  {image.pointer(), 5, 64},  {image.pointer(), 6, 64}, {image.pointer(), -1, 64},
      {image.pointer(), 1, 9},   {image.pointer(), 3, 29},  {image.pointer(), 4, 39}, {image.pointer(), 2, 59},
      {0, 1, 64},                {image.pointer(), 1, std::size_t{INT_MAX} + 1},
      {image.pointer(), 2, 61},  {image.pointer() + 1, 2, 60},  // 16-bit samples at odd addresses
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d->Denoise(c.image, c.unit, c.pitch), optix::kErrorInvalidValue) << c.unit << " " << c.pitch;
  }
  EXPECT_TRUE(driver().launches.empty());
  EXPECT_EQ(fake().calls("optixDenoiserInvoke"), 0);
}

// The frame's context is made current for each operation only when it is not already, and
// the application's own current context is current again afterwards.
struct GuardCase {
  const char* name;
  std::vector<CUcontext> stack;
  bool pushes;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class DenoiserContextGuard : public Denoiser, public testing::WithParamInterface<GuardCase> {};

TEST_P(DenoiserContextGuard, EveryOperationLeavesTheStackAsItFoundIt) {
  const GuardCase& c = GetParam();
  driver().stack = c.stack;
  const int per_operation = c.pushes ? 1 : 0;
  auto d = make();
  EXPECT_EQ(d->error(), 0);
  EXPECT_EQ(driver().stack, c.stack);
  EXPECT_EQ(driver().pushes, per_operation);
  ASSERT_EQ(d->Setup(16, 16, 1), 0);
  EXPECT_EQ(driver().stack, c.stack);
  EXPECT_EQ(driver().pushes, 2 * per_operation);
  DeviceImage image(16, 16);
  ASSERT_EQ(d->Denoise(image.pointer(), 1, 16), 0);
  EXPECT_EQ(driver().stack, c.stack);
  EXPECT_EQ(driver().pushes, 3 * per_operation);
  d.reset();
  EXPECT_EQ(driver().stack, c.stack);
  EXPECT_EQ(driver().pushes, 4 * per_operation);
  EXPECT_EQ(driver().pops, driver().pushes);
  driver().stack.clear();  // the application's contexts, not the denoiser's
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, DenoiserContextGuard,
    testing::Values(GuardCase{"none_current", {}, true}, GuardCase{"another_current", {other_context()}, true},
                    GuardCase{"frame_current", {frame_context()}, false},
                    GuardCase{"frame_below_another", {frame_context(), other_context()}, true}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, TheContextIsPoppedWhenAnExceptionPasses) {
  driver().stack = {other_context()};
  // While the denoiser is made: what it made is released before the exception leaves.
  fake().fail("optixDenoiserCreate", -1);
  EXPECT_ANY_THROW(make());
  EXPECT_EQ(driver().stack, std::vector<CUcontext>{other_context()});
  EXPECT_EQ(fake().calls("optixDeviceContextDestroy"), 1);

  fake().fail("", 0);
  auto d = make();
  ASSERT_EQ(d->Setup(16, 16, 1), 0);
  DeviceImage image(16, 16);
  // In a launch, in the denoiser and in a setup.
  fail_driver_call("cuLaunchKernel", -1);
  EXPECT_ANY_THROW(d->Denoise(image.pointer(), 1, 16));
  EXPECT_EQ(driver().stack, std::vector<CUcontext>{other_context()});
  fake().fail("optixDenoiserInvoke", -1);
  EXPECT_ANY_THROW(d->Denoise(image.pointer(), 1, 16));
  EXPECT_EQ(driver().stack, std::vector<CUcontext>{other_context()});
  fake().fail("optixDenoiserSetup", -1);
  EXPECT_ANY_THROW(d->Setup(8, 8, 1));
  EXPECT_EQ(driver().stack, std::vector<CUcontext>{other_context()});

  // Release never lets one out.
  fake().fail("optixDeviceContextDestroy", -1);
  EXPECT_NO_THROW(d.reset());
  EXPECT_EQ(driver().stack, std::vector<CUcontext>{other_context()});
  EXPECT_EQ(driver().pushes, driver().pops);
  driver().stack.clear();
  leave_live_ = 1;  // the device context whose destruction threw
}

TEST_F(Denoiser, ReleaseFailuresAreLogged) {
  {
    auto d = make();
    ASSERT_EQ(d->Setup(8, 8, 1), 0);
    fake().fail("optixDenoiserDestroy", 7001);
    LogMark log;
    d.reset();
    EXPECT_TRUE(log.has("CUDA denoiser: Destroy denoiser failed, err 1b59\r\n")) << log.text();
    // The device context of a denoiser that could not go is left alone.
    EXPECT_EQ(fake().calls("optixDeviceContextDestroy"), 0);
    EXPECT_EQ(live_allocations(), 0u);
  }
  fake().fail("", 0);
  {
    auto d = make();
    fake().fail("optixDeviceContextDestroy", 7002);
    LogMark log;
    d.reset();
    EXPECT_TRUE(log.has("CUDA denoiser: Destroy device context, err 1b5a\r\n")) << log.text();
  }
  leave_live_ = 3;  // the first denoiser and its context, the second context
}

}  // namespace
}  // namespace wek::develop::cuda::test
