// The CUDA frame with the AI denoiser, on the test driver and the test denoiser library
// (identity): made with the frame's context, sized with the frame, run on the results, and
// dropped without failing the conversion when it fails.
#include <string>

#include "cuda_conversions.h"
#include "cuda_fake_control.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 130, kH = 96;

struct FakeOptix {
  int (*calls)(const char*) = nullptr;
  int (*live)() = nullptr;
  void (*fail)(const char*, int) = nullptr;
  void (*reset)() = nullptr;  // clears the counts and the failure asked for
};

const FakeOptix& fake_optix() {
  static const FakeOptix f = [] {
    void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library) throw std::runtime_error(dlerror());
    FakeOptix x;
    x.calls = reinterpret_cast<int (*)(const char*)>(dlsym(library, "wek_fake_optix_calls"));
    x.live = reinterpret_cast<int (*)()>(dlsym(library, "wek_fake_optix_live"));
    x.fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(library, "wek_fake_optix_fail"));
    x.reset = reinterpret_cast<void (*)()>(dlsym(library, "wek_fake_optix_reset"));
    if (!x.calls || !x.live || !x.fail || !x.reset) throw std::runtime_error("libnvoptix.so.1 is not the test denoiser");
    return x;
  }();
  return f;
}

void ask_for_the_denoiser(const Object& o) {
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = 2;
  ASSERT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
}

class CudaDenoise : public testing::Test {
 protected:
  // The denoiser library stays loaded for the whole program: each test starts with its call
  // counts at zero and no failure asked for, whichever tests ran before it.
  void SetUp() override {
    fake_cuda().wek_fake_cuda_accept_any_kernel(1);
    fake_optix().reset();
  }
  void TearDown() override {
    EXPECT_EQ(fake_cuda().wek_fake_cuda_context_depth(), 0);
    EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0);
  }
};

// The identity denoiser leaves the image as the CPU frame makes it; the denoiser goes with the
// object.
TEST_F(CudaDenoise, RunsOnTheGreyResult) {
  const auto raw = test_image(kW, kH, 12, false);
  std::vector<std::uint8_t> expected, out;
  {
    Object cpu(WEK_BW_CONVERT);
    set_gpu_mode(cpu, WEK_GPU_MODE_CPU);
    ASSERT_EQ(convert(cpu, Out::grey8, 0, kW, kH, raw, expected), 0u);
  }
  {
    Object o(WEK_BW_CONVERT);
    ASSERT_EQ(convert(o, Out::grey8, 0, kW, kH, raw, out), 0u);
    EXPECT_NE(o.record().dwStatus & WEK_STATUS_DENOISER_READY, 0u) << log_text();
    ask_for_the_denoiser(o);
    ASSERT_EQ(convert(o, Out::grey8, 0, kW, kH, raw, out), 0u);
    EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
    EXPECT_EQ(fake_optix().calls("optixDenoiserInvoke"), 1);
    EXPECT_EQ(out, expected);
    EXPECT_GT(fake_optix().live(), 0);
  }
  EXPECT_EQ(fake_optix().live(), 0);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 0);
}

// The 16-bit colour kind runs without the denoiser.
TEST_F(CudaDenoise, NotForSixteenBitColour) {
  const WEK_SensorInfo s = colour_sensor(12);
  Object o(WEK_COLOR16_CONVERT, &s);
  ask_for_the_denoiser(o);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(convert(o, Out::rgb48, 0, kW, kH, test_image(kW, kH, 12, false), out), 0u);
  EXPECT_EQ(o.record().dwStatus & WEK_STATUS_DENOISER_READY, 0u);
  EXPECT_EQ(fake_optix().calls("optixDenoiserInvoke"), 0);
  EXPECT_EQ(fake_optix().live(), 0);
}

// A failing denoiser is dropped; the colour conversion still succeeds on the device.
TEST_F(CudaDenoise, AFailureDropsTheDenoiserNotTheConversion) {
  const WEK_SensorInfo s = colour_sensor(12);
  Object o(WEK_COLOR_CONVERT, &s);
  std::vector<std::uint8_t> out;
  const auto raw = test_image(kW, kH, 12, false);
  ASSERT_EQ(convert(o, Out::rgb24, 0, kW, kH, raw, out), 0u);
  ask_for_the_denoiser(o);
  fake_optix().fail("optixDenoiserInvoke", 7001);
  ASSERT_EQ(convert(o, Out::rgb24, 0, kW, kH, raw, out), 0u);
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
  EXPECT_NE(log_text().find("Error 0 in proces_color_frame/DenoiseRGB\r\n"), std::string::npos) << log_text();
  EXPECT_EQ(fake_optix().live(), 0);
  fake_optix().fail("", 0);
  ASSERT_EQ(convert(o, Out::rgb24, 0, kW, kH, raw, out), 0u);
  EXPECT_EQ(fake_optix().calls("optixDenoiserInvoke"), 1);
}

}  // namespace
}  // namespace wek::develop::test
