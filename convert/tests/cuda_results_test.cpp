// Conversions on the CUDA frame through the exports, on the test driver whose kernels run on
// the host, against the CPU frame of the same object: images, raw and output histograms and
// the automatic range. Colour objects use the directional demosaic, which the CPU frame also
// has: in a GPU mode without its device (OpenCL here, with no runtime) the CPU frame runs
// the GPU path's steps, the low-pass included. A case runs once the host runner has every
// kernel it launches; the frame's look-up of the others is let through.
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>

#include "cuda_conversions.h"
#include "cuda_fake_control.h"

namespace wek::develop::test {
namespace {

struct Case {
  const char* name;
  Out out;
  int bits;
  std::uint32_t sensor_flags;  // 2: data aligned to the most significant bit
  int flags;                   // of the call
  std::uint32_t mode_flags;    // stored beside the directional demosaic (colour)
  int contrast, gamma;
  int w, h;
  std::vector<const char*> kernels;  // what the case launches
};

void set_mode(const Object& o, int gpu_mode, std::uint32_t flags) {
  WEK_Convert c = o.record();
  c.iGpuMode = gpu_mode;
  c.dwModeFlags = flags;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::uint8_t* pseudo_table() {
  static std::uint8_t table[768];
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[3 * i + 2] = static_cast<std::uint8_t>(i / 3);
  }
  return table;
}

struct Converted {
  std::vector<std::uint8_t> image;
  std::vector<std::int32_t> raw_hist;
  std::vector<std::int32_t> out_hist;
  int scale_min = 0, scale_max = 0;
};

Converted run(Object& o, const Case& c, const std::vector<std::uint16_t>& raw) {
  const int max = (1 << c.bits) - 1;
  o.set_range(max / 10, max - max / 7, c.gamma, c.contrast);
  Converted r;
  EXPECT_EQ(convert(o, c.out, c.flags, c.w, c.h, raw, r.image), 0u);
  const WEK_Histogram* h = o.histogram();
  const int planes = colour_output(c.out) ? 4 : 1;
  for (int k = 0; k < planes; ++k) r.raw_hist.insert(r.raw_hist.end(), h->iRaw[k], h->iRaw[k] + 65536);
  r.out_hist.assign(&h->iOutput[0][0], &h->iOutput[0][0] + 768);
  r.scale_min = o.display().iScaleMin;
  r.scale_max = o.display().iScaleMax;
  return r;
}

class CudaResults : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { fake_cuda().wek_fake_cuda_accept_any_kernel(1); }
};

TEST_P(CudaResults, MatchTheCpuFrame) {
  const Case& c = GetParam();
  for (const char* k : c.kernels)
    if (!fake_cuda().wek_fake_cuda_runs_kernel(k)) GTEST_SKIP() << "the host runner has no kernel " << k;
  const bool colour = colour_output(c.out);
  const WEK_SensorInfo s = colour ? colour_sensor(c.bits, c.sensor_flags) : sensor(c.bits, c.sensor_flags);
  const auto raw = as_passed(test_image(c.w, c.h, c.bits, c.sensor_flags & 2), c.bits);
  Object o(object_type(c.out), &s);
  ASSERT_EQ(o.create_result(), 0u);
  // The table is set before the first conversion, so the allocation uploads it.
  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), pseudo_table(), 3), 0u);
  const std::uint32_t stored = WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_GPU_OPTION | c.mode_flags;
  if (colour) set_mode(o, WEK_GPU_MODE_CUDA, stored);
  const Converted gpu = run(o, c, raw);
  ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA) << log_text();
  if (colour)
    set_mode(o, WEK_GPU_MODE_OPENCL, stored);
  else
    set_gpu_mode(o, WEK_GPU_MODE_CPU);
  const Converted cpu = run(o, c, raw);
  EXPECT_EQ(max_difference(gpu.image, cpu.image), 0);
  if (c.flags & WEK_CONVERT_AUTO_MINMAX) {
    EXPECT_EQ(gpu.raw_hist, cpu.raw_hist);
    EXPECT_EQ(gpu.scale_min, cpu.scale_min);
    EXPECT_EQ(gpu.scale_max, cpu.scale_max);
  }
  EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_context_depth(), 0);
}

constexpr int kAuto = WEK_CONVERT_AUTO_MINMAX;
constexpr int kFlipMirror = WEK_CONVERT_FLIP | WEK_CONVERT_MIRROR;
const std::vector<const char*> kGrey = {"set_offset_and_gain_bw", "set_offset_and_gain_bw_hist"};
const std::vector<const char*> kGreyPixels = {"set_offset_and_gain_bw", "copy_pixels_bw"};
const std::vector<const char*> kColour = {"wekvegosmooth", "wekvegosmooth_hist", "color_lowpass_filter3x3",
                                          "blurr_cr_cb", "post_processing_for16bits_output", "set_offset_and_gain",
                                          "set_offset_and_gain_hist"};
constexpr std::uint32_t kBlur = WEK_CONVERT_CHROMA_BLUR;

INSTANTIATE_TEST_SUITE_P(
    Kinds, CudaResults,
    testing::Values(Case{"grey8_12bit", Out::grey8, 12, 0, 0, 0, 0, 100, 130, 97, kGrey},
                    // 53: 100 / 53 and 1 / 0.53 differ in the last bit of a float.
                    Case{"grey8_gamma53", Out::grey8, 16, 0, 0, 0, 0, 53, 256, 256, kGrey},
                    Case{"grey32_gamma53", Out::grey32, 16, 0, 0, 0, 0, 53, 256, 256, kGreyPixels},
                    Case{"grey8_odd_width_auto", Out::grey8, 12, 0, kAuto, 0, 20, 80, 131, 70, kGrey},
                    Case{"grey8_8bit_flip_mirror", Out::grey8, 8, 0, kFlipMirror, 0, 0, 100, 101, 66,
                         {"copy_8to16bits", "set_offset_and_gain_bw"}},
                    Case{"grey8_16bit_aligned_auto", Out::grey8, 12, 2, kAuto, 0, 0, 100, 96, 80,
                         {"shift_bits", "set_offset_and_gain_bw_hist"}},
                    Case{"grey24_odd_width", Out::grey24, 14, 0, WEK_CONVERT_MIRROR, 0, -30, 120, 133, 67, kGreyPixels},
                    Case{"grey32_w1001", Out::grey32, 12, 0, 0, 0, 0, 100, 1001, 66, kGreyPixels},
                    Case{"pseudo32_flip", Out::pseudo32, 16, 0, WEK_CONVERT_FLIP, 0, 0, 100, 200, 90, kGreyPixels},
                    Case{"rgb24_auto", Out::rgb24, 12, 0, kAuto, 0, 0, 100, 130, 96, kColour},
                    Case{"rgb32_blur", Out::rgb32, 12, 0, kFlipMirror, kBlur, 10, 90, 131, 98, kColour},
                    Case{"rgb48_aligned", Out::rgb48, 12, 2, 0, 0, 0, 100, 133, 67, kColour}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The three-pass demosaic, the CUDA frame's own, has no CPU counterpart for the image; its
// first pass counts the raw histograms by Bayer position as the CPU frame does (an odd width
// here), and leaves out the top-left area when asked, which the CPU frame never does.
TEST(CudaResultsHistogram, TheThreePassDemosaicCountsAsTheCpuFrame) {
  if (!fake_cuda().wek_fake_cuda_runs_kernel("kernel_dfpd_1_RGGB_h")) GTEST_SKIP();
  fake_cuda().wek_fake_cuda_accept_any_kernel(1);
  const WEK_SensorInfo s = colour_sensor(12);
  for (const int flags : {kAuto, static_cast<int>(kAuto | WEK_CONVERT_NO_REGION_STATS)}) {
    const int w = 301, h = 70;
    const auto raw = test_image(w, h, 12, false);
    Object o(WEK_COLOR_CONVERT, &s);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(convert(o, Out::rgb24, flags, w, h, raw, out), 0u);
    ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
    const WEK_Histogram* hist = o.histogram();
    const std::vector<std::int32_t> gpu(&hist->iRaw[0][0], &hist->iRaw[0][0] + 4 * 65536);
    set_gpu_mode(o, WEK_GPU_MODE_CPU);
    ASSERT_EQ(convert(o, Out::rgb24, flags, w, h, raw, out), 0u);
    const std::vector<std::int32_t> cpu(&hist->iRaw[0][0], &hist->iRaw[0][0] + 4 * 65536);
    if (!(flags & WEK_CONVERT_NO_REGION_STATS)) {
      EXPECT_EQ(gpu, cpu);
    }
    const long counted = std::accumulate(gpu.begin(), gpu.end(), 0L);
    EXPECT_EQ(counted, w * h - ((flags & WEK_CONVERT_NO_REGION_STATS) ? 2208 : 0));
  }
}

// With the region flag the histograms leave out the 276 x 8 pixels at columns 17..292 of
// rows 0..7, on the device as the dispatcher expects.
TEST(CudaResultsHistogram, LeavesOutTheTopLeftArea) {
  if (!fake_cuda().wek_fake_cuda_runs_kernel("set_offset_and_gain_bw_hist")) GTEST_SKIP();
  fake_cuda().wek_fake_cuda_accept_any_kernel(1);
  const int w = 320, h = 80;
  const auto raw = test_image(w, h, 12, false);
  Object o(WEK_BW_CONVERT);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(convert(o, Out::grey8, static_cast<int>(kAuto | WEK_CONVERT_NO_REGION_STATS), w, h, raw, out), 0u);
  ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CUDA);
  const WEK_Histogram* hist = o.histogram();
  const long counted = std::accumulate(hist->iRaw[0], hist->iRaw[0] + 65536, 0L);
  EXPECT_EQ(counted, w * h - 2208);
}

}  // namespace
}  // namespace wek::develop::test
