// The CUDA frame's AI denoiser on the test CUDA driver and the test denoiser library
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
#include "denoiser_test_support.h"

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

// The nth call of a driver function from now fails with `result` (< 0: throws).
void fail_driver_call(const char* call, int result, int nth = 1) { fake_cuda().wek_fake_cuda_fail_nth(call, nth, result); }

// Device allocations not yet freed (the tests' images included), and their bytes.
std::size_t live_allocations() { return static_cast<std::size_t>(fake_cuda().wek_fake_cuda_live_allocations()); }
std::size_t live_bytes() { return fake_cuda().wek_fake_cuda_live_bytes(); }

// What a launch of the denoiser breaks, "" when nothing: a copy kernel on the frame's context,
// on 16 x 16 tiles covering the image, reading and writing within its image (rows `pitch`
// apart) and its float buffer (16 bytes a pixel).
std::string broken_by(const Launch& l, CUcontext frame) {
  if (!l.known || l.ints.size() < 3) return l.kernel_name + ": not a copy kernel of the module";
  if (l.context != frame) return l.kernel_name + ": launched off the frame's context";
  if (l.grid_z != 1 || l.block_z != 1 || l.shared_bytes != 0) return l.kernel_name + ": not a 2D launch";
  const int w = l.ints[0], h = l.ints[1], pitch = l.ints.back();
  if (w <= 0 || h <= 0 || pitch <= 0) return l.kernel_name + ": no image";
  if (l.shape.block_x != 16 || l.shape.block_y != 16 || l.shape.grid_x * 16 < static_cast<unsigned>(w) ||
      l.shape.grid_y * 16 < static_cast<unsigned>(h))
    return l.kernel_name + ": not on 16 x 16 tiles covering the image";
  const bool to_float = l.kernel_name.find("_to_") != std::string::npos;
  const int sample_bytes = l.kernel_name.find("word") != std::string::npos ? 2 : 1;
  const int pixel_bytes = l.ints.size() == 3 ? 1 : l.ints[2] * sample_bytes;
  const std::size_t image_extent =
      static_cast<std::size_t>(h - 1) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(w) * pixel_bytes;
  const std::size_t float_extent = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 16;
  const std::size_t image_room = to_float ? l.src_room : l.dst_room;
  const std::size_t float_room = to_float ? l.dst_room : l.src_room;
  if (image_room < image_extent || float_room < float_extent) return l.kernel_name + ": beyond its buffers";
  return "";
}

class Denoiser : public testing::Test {
 protected:
  void SetUp() override {
    log_text();  // the log runs before the first line
    ASSERT_NE(fake_optix(), nullptr) << "the test denoiser library is not on the library path";
    fake_cuda().wek_fake_cuda_fail("", 0);
    fake_cuda().wek_fake_cuda_set_reserved_memory(0);
    fake_cuda().wek_fake_cuda_clear_calls();
    fake_cuda().wek_fake_cuda_record_launches(1);
    violations_before_ = fake_cuda().wek_fake_cuda_violations();
    fake().reset();
    live_before_ = fake().live();
  }

  void TearDown() override {
    EXPECT_EQ(fake().broken_rule(), "");
    EXPECT_EQ(fake().live(), live_before_ + leave_live_) << "device contexts or denoisers left";
    EXPECT_EQ(live_allocations(), 0u) << "device memory left";
    EXPECT_EQ(context_stack(), std::vector<CUcontext>{});
    EXPECT_EQ(driver_calls("cuCtxPushCurrent"), driver_calls("cuCtxPopCurrent"));
    EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), violations_before_) << "misuses of the driver";
    for (const Launch& l : recorded_launches()) EXPECT_EQ(broken_by(l, frame()), "");
    fake_cuda().wek_fake_cuda_record_launches(0);
    fake_cuda().wek_fake_cuda_fail("", 0);
    fake().reset();
  }

  static const FakeOptix& fake() { return *fake_optix(); }
  std::unique_ptr<CudaDenoiser> make(int devices = 1) const {
    return std::make_unique<CudaDenoiser>(frame_.record(), driver_binding(), devices);
  }
  CUcontext frame() const { return frame_.get(); }
  CUcontext other() const { return other_.get(); }
  // A stack of the frame's (F) and the application's (O) contexts, bottom first.
  std::vector<CUcontext> stack_of(const char* roles) const {
    std::vector<CUcontext> stack;
    for (const char* r = roles; *r; ++r) stack.push_back(*r == 'F' ? frame() : other());
    return stack;
  }

  int leave_live_ = 0;  // objects a test leaves on purpose

 private:
  FrameContext frame_;
  DeviceContext other_;  // an application's own context
  int live_before_ = 0;
  long violations_before_ = 0;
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
  // Less free than the device has: other processes use some.
  fake_cuda().wek_fake_cuda_set_reserved_memory(std::size_t{1} << 30);
  const std::size_t total = fake_cuda().wek_fake_cuda_total_memory();
  const std::size_t free_before = fake_cuda().wek_fake_cuda_free_memory();
  ASSERT_LT(free_before, total);
  ASSERT_EQ(d->Setup(20, 10, 1), 0);
  EXPECT_TRUE(d->sized());
  // Two float images, the test library's state (4096 + 2 per pixel) and scratch (8192 + 3 per
  // pixel) without overlap, and the 4-byte intensity.
  const std::size_t used = 2 * 20 * 10 * 16 + (4096 + 400) + (8192 + 600) + 4;
  EXPECT_EQ(live_allocations(), 5u);
  EXPECT_EQ(live_bytes(), used);
  char line[160];
  std::snprintf(line, sizeof line, "Free memory Denoise init before %zu after %zu (used %zu). Max. %zu\r\n",
                free_before, free_before - used, used, total);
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
  DeviceImage image(frame(), 8, 32);
  EXPECT_NE(d->Denoise(image.pointer(), 1, 32), 0);
  EXPECT_TRUE(recorded_launches().empty());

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
  DeviceImage image(frame(), c.h, c.pitch);
  const std::vector<std::uint8_t> before = image.copy();
  ASSERT_EQ(d->Denoise(image.pointer(), c.unit, c.pitch), 0) << fake().broken_rule();
  EXPECT_EQ(image.copy(), before);  // samples, fourth bytes and padding alike
  EXPECT_EQ(fake().calls("optixDenoiserInvoke"), 1);
  EXPECT_EQ(driver_calls("cuCtxSynchronize"), 1);

  const std::vector<Launch> launches = recorded_launches();
  ASSERT_EQ(launches.size(), 2u);
  const Launch& to = launches[0];
  const Launch& from = launches[1];
  EXPECT_EQ(to.kernel, c.to);
  EXPECT_EQ(from.kernel, c.from);
  std::vector<int> ints = {c.w, c.h};
  ints.insert(ints.end(), c.ints.begin(), c.ints.end());
  EXPECT_EQ(to.ints, ints);
  EXPECT_EQ(from.ints, ints);
  EXPECT_EQ(to.src, image.pointer());
  EXPECT_EQ(from.dst, image.pointer());
  const unsigned gx = (c.w + 15) / 16, gy = (c.h + 15) / 16;
  for (const Launch* r : {&to, &from}) {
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
    launches_seen = static_cast<int>(fake_cuda().wek_fake_cuda_launch_count());
    return kSuccess;
  });
  DeviceImage image(frame(), 8, 8);
  ASSERT_EQ(d->Denoise(image.pointer(), 1, 8), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(invokes_seen, 0);
  EXPECT_EQ(launches_seen, 1);
  EXPECT_EQ(driver_calls("cuCtxSynchronize"), 0);  // the driver's own was replaced
}

class DenoiserDenoiseFault : public Denoiser, public testing::WithParamInterface<StepFault> {};

TEST_P(DenoiserDenoiseFault, ReportsTheStepThatFailed) {
  const StepFault& c = GetParam();
  auto d = make();
  ASSERT_EQ(d->Setup(24, 24, 3), 0);
  DeviceImage image(frame(), 24, 72);
  c.inject();
  LogMark log;
  EXPECT_EQ(d->Denoise(image.pointer(), 3, 72), c.result);
  EXPECT_EQ(d->error(), c.result);
  EXPECT_TRUE(log.has(c.logged)) << log.text();
  EXPECT_EQ(recorded_launches().size(), c.launches);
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
  DeviceImage image(frame(), 4, 64);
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
  EXPECT_TRUE(recorded_launches().empty());
  EXPECT_EQ(fake().calls("optixDenoiserInvoke"), 0);
}

// The frame's context is made current for each operation only when it is not already, and
// the application's own current context is current again afterwards.
struct GuardCase {
  const char* name;
  const char* stack;  // F: the frame's context, O: the application's, bottom first
  bool pushes;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class DenoiserContextGuard : public Denoiser, public testing::WithParamInterface<GuardCase> {};

TEST_P(DenoiserContextGuard, EveryOperationLeavesTheStackAsItFoundIt) {
  const GuardCase& c = GetParam();
  const std::vector<CUcontext> stack = stack_of(c.stack);
  set_context_stack(stack);
  const int per_operation = c.pushes ? 1 : 0;
  auto d = make();
  EXPECT_EQ(d->error(), 0);
  EXPECT_EQ(context_stack(), stack);
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), per_operation);
  ASSERT_EQ(d->Setup(16, 16, 1), 0);
  EXPECT_EQ(context_stack(), stack);
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), 2 * per_operation);
  // Every buffer was made on the frame's context.
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations_in(frame()), 5);
  EXPECT_EQ(live_allocations(), 5u);
  DeviceImage image(frame(), 16, 16);
  ASSERT_EQ(d->Denoise(image.pointer(), 1, 16), 0);
  EXPECT_EQ(context_stack(), stack);
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), 3 * per_operation);
  d.reset();
  EXPECT_EQ(context_stack(), stack);
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), 4 * per_operation);
  EXPECT_EQ(driver_calls("cuCtxPopCurrent"), driver_calls("cuCtxPushCurrent"));
  set_context_stack({});  // the application's contexts, not the denoiser's
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, DenoiserContextGuard,
    testing::Values(GuardCase{"none_current", "", true}, GuardCase{"another_current", "O", true},
                    GuardCase{"frame_current", "F", false}, GuardCase{"frame_below_another", "FO", true}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(Denoiser, TheContextIsPoppedWhenAnExceptionPasses) {
  const std::vector<CUcontext> application = {other()};
  set_context_stack(application);
  // While the denoiser is made: what it made is released before the exception leaves.
  fake().fail("optixDenoiserCreate", -1);
  EXPECT_ANY_THROW(make());
  EXPECT_EQ(context_stack(), application);
  EXPECT_EQ(fake().calls("optixDeviceContextDestroy"), 1);

  fake().fail("", 0);
  auto d = make();
  ASSERT_EQ(d->Setup(16, 16, 1), 0);
  DeviceImage image(frame(), 16, 16);
  // In a launch, in the denoiser and in a setup.
  fail_driver_call("cuLaunchKernel", -1);
  EXPECT_ANY_THROW(d->Denoise(image.pointer(), 1, 16));
  EXPECT_EQ(context_stack(), application);
  fake().fail("optixDenoiserInvoke", -1);
  EXPECT_ANY_THROW(d->Denoise(image.pointer(), 1, 16));
  EXPECT_EQ(context_stack(), application);
  fake().fail("optixDenoiserSetup", -1);
  EXPECT_ANY_THROW(d->Setup(8, 8, 1));
  EXPECT_EQ(context_stack(), application);

  // Release never lets one out.
  fake().fail("optixDeviceContextDestroy", -1);
  EXPECT_NO_THROW(d.reset());
  EXPECT_EQ(context_stack(), application);
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), driver_calls("cuCtxPopCurrent"));
  set_context_stack({});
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
