// The CUDA frame on the test driver, with every kernel name accepted and no kernel run: what
// the frame makes on the device and frees again, and each failing driver call, after which the
// object converts on the CPU with the failure logged. CTest runs each test in a process of
// its own, so each sees a fresh driver and the one-time driver start-up.
#include <ostream>
#include <string>

#include "cuda_conversions.h"
#include "cuda_fake_control.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 130, kH = 96;

// Device buffers of a grey object (8-bit, input, work, display, table, four raw histograms,
// output histogram) and of a colour object (no 8-bit buffer, two colour work buffers, and the
// three-pass demosaic's three pitched images).
constexpr int kGreyBuffers = 10;
constexpr int kColourBuffers = 11;
constexpr int kThreePassImages = 3;

class CudaFrame : public testing::Test {
 protected:
  void SetUp() override { fake_cuda().wek_fake_cuda_accept_any_kernel(1); }
  void TearDown() override {
    EXPECT_EQ(fake_cuda().wek_fake_cuda_context_depth(), 0) << "a pushed context was not popped";
    EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0) << "the driver saw a misuse (see stderr)";
  }
  static void expect_nothing_on_the_device() {
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 0);
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_modules(), 0);
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 0);
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), 0);
  }
};

bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }

struct Lifetime {
  const char* name;
  Out out;
  int buffers;   // after the first conversion
  int textures;
};

void PrintTo(const Lifetime& c, std::ostream* os) { *os << c.name; }

class CudaFrameLifetime : public CudaFrame, public testing::WithParamInterface<Lifetime> {};

// The first conversion makes the context, the module and the buffers of the size; a new size
// frees every stale one first; deleting the object leaves nothing on the device.
TEST_P(CudaFrameLifetime, DeviceObjectsFollowTheSizeAndTheObject) {
  const Lifetime& c = GetParam();
  const WEK_SensorInfo s = colour_output(c.out) ? colour_sensor(12) : sensor(12);
  {
    Object o(object_type(c.out), &s);
    ASSERT_EQ(o.create_result(), 0u);
    std::vector<std::uint8_t> out;
    for (const auto& [w, h] : {std::pair{kW, kH}, std::pair{kW + 31, kH + 7}, std::pair{kW + 31, kH + 7}}) {
      const auto raw = test_image(w, h, 12, false);
      ASSERT_EQ(convert(o, c.out, 0, w, h, raw, out), 0u) << w << " x " << h;
      EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
      EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 1);
      EXPECT_EQ(fake_cuda().wek_fake_cuda_live_modules(), 1);
      EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), c.buffers) << w << " x " << h;
      EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), c.textures) << w << " x " << h;
    }
    EXPECT_TRUE(logged("Device GPU CUDA mem alloc(130 * 96)"));
    EXPECT_TRUE(logged("Device GPU CUDA mem alloc(161 * 103)"));
    const WEK_Convert r = o.record();
    EXPECT_NE(std::string(r.szDeviceName).find("Host-emulated CUDA test device\r\n"), std::string::npos);
    EXPECT_NE(std::string(r.szDeviceMemory).find("; CC: 7.5\r\n"), std::string::npos) << r.szDeviceMemory;
  }
  expect_nothing_on_the_device();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CudaFrameLifetime,
    testing::Values(Lifetime{"grey8", Out::grey8, kGreyBuffers, 0}, Lifetime{"grey32", Out::grey32, kGreyBuffers, 0},
                    Lifetime{"pseudo32", Out::pseudo32, kGreyBuffers, 0},
                    Lifetime{"rgb24", Out::rgb24, kColourBuffers + kThreePassImages, 1},
                    Lifetime{"rgb48", Out::rgb48, kColourBuffers + kThreePassImages, 1}),
    [](const testing::TestParamInfo<Lifetime>& info) { return std::string(info.param.name); });

struct DriverFault {
  const char* name;
  Out out;
  const char* call;
  long nth;     // the nth call of it fails, counted from the object's creation
  int result;
  const char* logged;
  bool warm = false;  // counted from after a first conversion instead
};

void PrintTo(const DriverFault& c, std::ostream* os) { *os << c.name; }

class CudaFrameFault : public CudaFrame, public testing::WithParamInterface<DriverFault> {};

// The failing call is logged, nothing it made is left behind, and the conversion is made
// again on the CPU frame with the CPU's result.
TEST_P(CudaFrameFault, FallsBackToTheCpu) {
  const DriverFault& c = GetParam();
  const WEK_SensorInfo s = colour_output(c.out) ? colour_sensor(12) : sensor(12);
  const auto raw = test_image(kW, kH, 12, false);
  std::vector<std::uint8_t> expected, out;
  {
    Object cpu(object_type(c.out), &s);
    set_gpu_mode(cpu, WEK_GPU_MODE_CPU);
    ASSERT_EQ(convert(cpu, c.out, 0, kW, kH, raw, expected), 0u);
  }
  {
    Object o(object_type(c.out), &s);
    ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
    if (c.warm) {
      ASSERT_EQ(convert(o, c.out, 0, kW, kH, raw, out), 0u);
      ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
    }
    fake_cuda().wek_fake_cuda_fail_nth(c.call, c.nth, c.result);
    ASSERT_EQ(convert(o, c.out, 0, kW, kH, raw, out), 0u);
    EXPECT_TRUE(logged(c.logged)) << log_text();
    EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CPU);
    EXPECT_EQ(out, expected);
  }
  expect_nothing_on_the_device();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CudaFrameFault,
    testing::Values(
        DriverFault{"context", Out::grey8, "cuCtxCreate", 1, 2, "Error 2 in init_CUDA_Ctx/mcuCtxCreate\r\n"},
        DriverFault{"properties", Out::grey8, "cuDeviceGetProperties", 1, 1,
                    "Error 200 in init_CUDA_Ctx/mcuDeviceGetProperties\r\n"},
        DriverFault{"capability", Out::grey8, "cuDeviceComputeCapability", 1, 3,
                    "Error 3 in Proces_frame_GPU_CUDA::Init  init_CUDA_Ctx\r\n"},
        // An older driver refuses the module's PTX version here.
        DriverFault{"module_load", Out::grey8, "cuModuleLoadData", 1, 218,
                    "Error 218 in init_CUDA_Ctx, for nvcuda_fun->mcuModuleLoad.\r\n"},
        DriverFault{"kernel_lookup", Out::grey8, "cuModuleGetFunction", 4, 500,
                    "\nError 500 in init_CUDA_Ctx, in load copy_pixels_bw."},
        DriverFault{"third_pass_lookup", Out::rgb24, "cuModuleGetFunction", 27, 500,
                    "nError 500 in init_CUDA_Ctx, in load kernel_dfpd_3_RGGB\r\n"},
        DriverFault{"context_pop", Out::grey8, "cuCtxPopCurrent", 1, 201,
                    "Error 201 in init_CUDA_Ctx, in mcuCtxPopCurrent\r\n"},
        DriverFault{"allocation", Out::grey8, "cuMemAlloc", 3, 2, "Error 2 in alloc_device_mem\r\n"},
        DriverFault{"colour_allocation", Out::rgb24, "cuMemAlloc", 4, 2, "Error 2 in alloc_device_mem\r\n"},
        DriverFault{"table_upload", Out::grey24, "cuMemcpyHtoD", 1, 1, "Error 1 in set_pseudo_lut/mcuMemcpyHtoD\r\n"},
        DriverFault{"pipeline_push", Out::grey8, "cuCtxPushCurrent", 1, 201,
                    "Error 201 in proces_bw_frame/mcuCtxPushCurrent\r\n", true},
        DriverFault{"colour_pipeline_push", Out::rgb24, "cuCtxPushCurrent", 1, 201,
                    "Error 201 in proces_color_frame/mcuCtxPushCurrent\r\n", true},
        DriverFault{"upload", Out::grey8, "cuMemcpyHtoD", 1, 1, "Error 1 in proces_bw_frame/mcuMemcpyHtoD\r\n", true},
        DriverFault{"grey_launch", Out::grey8, "cuLaunchKernel", 1, 719,
                    "Error 719 in proces_bw_frame/set_offset_and_gain_16to8bits_bw\r\n"},
        DriverFault{"pixels_launch", Out::grey32, "cuLaunchKernel", 2, 719,
                    "Error 719 in proces_bw_frame/copy_pixels_bw\r\n"},
        DriverFault{"grey_read_back", Out::grey8, "cuMemcpyDtoH", 1, 1, "Error 1 in proces_bw_frame/mcuMemcpyDtoH\r\n"},
        DriverFault{"colour_copy", Out::rgb24, "cuMemcpyDtoD", 1, 1, "Error 1 in proces_color_frame/mcuMemcpyDtoD\r\n"},
        DriverFault{"post_processing", Out::rgb24, "cuLaunchKernel", 4, 719,
                    "Error 719 in proces_color_frame/post_processing_for16bits_output\r\n"},
        DriverFault{"colour_offset_gain", Out::rgb32, "cuLaunchKernel", 5, 719,
                    "Error 719 in proces_color_frame/set_offset_and_gain_16to8bits\r\n"},
        DriverFault{"colour_read_back", Out::rgb48, "cuMemcpyDtoH", 1, 1,
                    "Error 1 in proces_color_frame/mcuMemcpyDtoH\r\n"}),
    [](const testing::TestParamInfo<DriverFault>& info) { return std::string(info.param.name); });

// A device with too little memory: the allocation routine logs the driver's error with the
// free and total memory, and the object converts on the CPU.
TEST_F(CudaFrame, TooLittleDeviceMemoryFallsBackToTheCpu) {
  fake_cuda().wek_fake_cuda_set_total_memory(200000);
  Object o(WEK_BW_CONVERT);
  const auto raw = test_image(kW, kH, 12, false);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(convert(o, Out::grey8, 0, kW, kH, raw, out), 0u);
  EXPECT_TRUE(logged("CUDA Error out of memory (CUDA_ERROR_OUT_OF_MEMORY) free ")) << log_text();
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CPU);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 0);
}

// A failing three-pass demosaic gives way to the directional one for this frame and every
// later colour frame of the process; its texture object and pitched images are freed.
TEST_F(CudaFrame, AFailedThreePassDemosaicIsNotTriedAgain) {
  const WEK_SensorInfo s = colour_sensor(12);
  const auto raw = test_image(kW, kH, 12, false);
  std::vector<std::uint8_t> out;
  fake_cuda().wek_fake_cuda_fail_nth("cuTexObjectCreate", 1, 1);
  Object o(WEK_COLOR_CONVERT, &s);
  testing::internal::CaptureStdout();
  ASSERT_EQ(convert(o, Out::rgb24, 0, kW, kH, raw, out), 0u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Cuda Error 0001 in demosaicking3 line 2010\r\n"),
            std::string::npos);
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), 0);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), kColourBuffers);

  Object later(WEK_COLOR_CONVERT, &s);
  ASSERT_EQ(convert(later, Out::rgb24, 0, kW, kH, raw, out), 0u);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), 0);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 2 * kColourBuffers);
}

// The three-pass demosaic's bordered Bayer image, as its kernels read it through the texture
// object: the image 2 sites in, and every border site a copy of the nearest image site of its
// own Bayer colour (two rows or columns in). Widths of both parities.
TEST_F(CudaFrame, TheThreePassDemosaicReadsTheBorderedImage) {
  const WEK_SensorInfo s = colour_sensor(12);
  for (const int w : {130, 131}) {
    const int h = 67;
    const auto raw = test_image(w, h, 12, false);
    Object o(WEK_COLOR_CONVERT, &s);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(convert(o, Out::rgb24, 0, w, h, raw, out), 0u);
    int gw = 0, gh = 0;
    fake_cuda().wek_fake_cuda_latest_texture_size(&gw, &gh);
    ASSERT_EQ(gw, (w + 4) & ~1);
    ASSERT_EQ(gh, h + 4);
    const auto source = [](int g, int n) { return g < 2 ? g : g >= n + 2 ? g - 4 : g - 2; };
    int wrong = 0;
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x)
        wrong += fake_cuda().wek_fake_cuda_latest_texture_sample(x, y) !=
                 raw[static_cast<std::size_t>(source(y, h)) * w + static_cast<std::size_t>(source(x, w))];
    EXPECT_EQ(wrong, 0) << w << " x " << h;
  }
}

// A device the library calls obsolete is still used: the module loads and the object stays
// a CUDA object.
TEST_F(CudaFrame, AnObsoleteDeviceIsLoggedAndStillUsed) {
  fake_cuda().wek_fake_cuda_set_capability(2, 1);
  Object o(WEK_BW_CONVERT);
  const auto raw = test_image(kW, kH, 12, false);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(convert(o, Out::grey8, 0, kW, kH, raw, out), 0u);
  EXPECT_TRUE(logged("CUDA CC 2.1\r\n"));
  EXPECT_TRUE(logged("GPU CC problem!! Minimum requested CUDA CC is 3.0. Your GPU is obsolete!\r\n"));
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_modules(), 1);
}

// Frames of 64 pixels or less on a side are converted on the CPU without touching the
// device; 65 x 65 is converted on it.
TEST_F(CudaFrame, OnlyFramesAbove64PixelsASideUseTheDevice) {
  Object o(WEK_BW_CONVERT);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(convert(o, Out::grey8, 0, 64, 200, test_image(64, 200, 12, false), out), 0u);
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 0);
  ASSERT_EQ(convert(o, Out::grey8, 0, 65, 65, test_image(65, 65, 12, false), out), 0u);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 1);
  EXPECT_TRUE(logged("Device GPU CUDA mem alloc(65 * 65)"));
}

}  // namespace
}  // namespace wek::develop::test
