// Colour conversions on the OpenCL runtime: the directional demosaic path against the CPU
// frame of the same object (in GPU mode the CPU frame runs the same steps, the chroma
// low-pass included), and the three-pass demosaic on images whose result is known.
#include <cstring>
#include <string>

#include "opencl_api.h"

namespace wek::develop::test {
namespace {

// Picks the export and the pixel size: rgb24 and rgb32 go through WEK_Convert16TOCOL at three or
// four bytes a pixel, the latter with WEK_CONVERT_OUTPUT32; rgb48 goes through
// WEK_Convert16TOCOL16 in 16-bit words.
enum class Out { rgb24, rgb32, rgb48 };

// One row of the instantiation below, with fields in aggregate order. mode_flags are stored with
// the object through set_mode, while call_flags and bayer go with each conversion call.
struct ColourCase {
  const char* name;
  int bits;
  std::uint32_t sensor_flags;  // 1 colour, 2 aligned to the most significant bit
  Out out;
  std::uint32_t mode_flags;    // stored flags beside the directional demosaic
  int call_flags;
  bool noise_filter;
  // Passed to set_display as the display's contrast, gamma and tone-curve flags.
  int contrast, gamma, tone_flags;
  int bayer;
  int w, h;
  // Largest allowed difference of one output sample: a byte for rgb24 and rgb32, a 16-bit word for
  // rgb48.
  int tolerance;  // 0 where every step is integer or plain float arithmetic
};

// Bit 1 is always ORed in, so the sensor is colour whatever the row's flags say. The nine doubles
// are copied as they stand into dColorMatrix.
WEK_SensorInfo colour_sensor(int bits, std::uint32_t flags) {
  WEK_SensorInfo s = sensor(bits, flags | 1);
  const double m[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};
  std::memcpy(s.dColorMatrix, m, sizeof m);
  return s;
}

// The scale window follows max. For 12 bits, max 4095 gives iScaleMin 204 and iScaleMax 4095 - 682
// = 3413. Every other display value is fixed, so both frames see the same settings.
void set_display(const Object& o, int max, int contrast, int gamma, int tone_flags) {
  WEK_Display d = o.display();
  d.iScaleMin = max / 20;
  d.iScaleMax = max - max / 6;
  d.iContrast = contrast;
  d.iGamma = gamma;
  d.iToneCurveFlags = tone_flags;
  d.iColorTemp = 4800;
  d.iTint = 10;
  d.iSaturation = 20;
  d.iChromaSaturation = 15;
  ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
}

// Starts from the object's current record, so only the GPU mode and the mode flags change. An
// ASSERT failure here returns from this helper alone.
void set_mode(const Object& o, int gpu_mode, std::uint32_t flags) {
  WEK_Convert c = o.record();
  c.iGpuMode = gpu_mode;
  c.dwModeFlags = flags;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
}

// The output is prefilled with a marker (0xABCD words or 0xCD bytes), so samples a frame never
// writes still compare. rgb48 words are copied into `out`, two bytes each, so callers hold one
// byte vector for every kind. Returns the export's status.
std::uint32_t convert(const Object& o, const ColourCase& c, const std::vector<std::uint16_t>& raw,
                      std::vector<std::uint8_t>& out) {
  if (c.out == Out::rgb48) {
    std::vector<std::uint16_t> words(output_size(c.w, c.h, 3), 0xABCD);
    const std::uint32_t rc =
        api().WEK_Convert16TOCOL16(o.get(), c.call_flags, c.bayer, c.w, c.h, raw.data(), words.data());
    out.resize(words.size() * 2);
    std::memcpy(out.data(), words.data(), out.size());
    return rc;
  }
  const bool wide = c.out == Out::rgb32;
  out.assign(output_size(c.w, c.h, wide ? 4 : 3), 0xCD);
  const int flags = c.call_flags | (wide ? static_cast<int>(WEK_CONVERT_OUTPUT32) : 0);
  return api().WEK_Convert16TOCOL(o.get(), flags, c.bayer, c.w, c.h, raw.data(), out.data());
}

class OpenClColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(OpenClColour, MatchesTheCpuFrame) {
  const ColourCase& c = GetParam();
  const WEK_SensorInfo s = colour_sensor(c.bits, c.sensor_flags);
  Object o(WEK_COLOR_CONVERT, &s);
  ASSERT_EQ(o.create_result(), 0u);
  ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_OPENCL);
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = c.noise_filter ? 1 : 0;
  ASSERT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
  // Bit 2 of the sensor flags becomes the test image's aligned-to-top-bit argument.
  const auto raw = test_image(c.w, c.h, c.bits, c.sensor_flags & 2, 7);
  const int max = (1 << c.bits) - 1;
  // Stored on the object with the mode; the row's mode_flags are added to the store and GPU-option
  // flags.
  const std::uint32_t flags = WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_GPU_OPTION | c.mode_flags;

  set_mode(o, WEK_GPU_MODE_OPENCL, flags);
  set_display(o, max, c.contrast, c.gamma, c.tone_flags);
  std::vector<std::uint8_t> gpu, cpu;
  ASSERT_EQ(convert(o, c, raw, gpu), 0u);
  // The range and histogram are copied now because the CPU run writes over the same object's
  // display and histogram: four channels of 65536 counts.
  const WEK_Display gpu_range = o.display();
  std::vector<std::int32_t> gpu_hist(&o.histogram()->iRaw[0][0], &o.histogram()->iRaw[0][0] + 4 * 65536);

  // CUDA mode without a CUDA device: the CPU frame, with the GPU path's low-pass.
  set_mode(o, WEK_GPU_MODE_CUDA, flags);
  // Applied again so the CPU run starts from the same scale window the GPU run had, whatever the
  // first conversion left.
  set_display(o, max, c.contrast, c.gamma, c.tone_flags);
  ASSERT_EQ(convert(o, c, raw, cpu), 0u);
  // Words are rebuilt from the bytes so the tolerance counts sample levels. A byte-wise difference
  // of a 16-bit sample could far exceed its level difference.
  if (c.out == Out::rgb48) {
    // Sample by sample.
    std::vector<std::uint16_t> a(gpu.size() / 2), b(cpu.size() / 2);
    std::memcpy(a.data(), gpu.data(), gpu.size());
    std::memcpy(b.data(), cpu.data(), cpu.size());
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
    EXPECT_LE(d, c.tolerance);
  } else {
    EXPECT_LE(max_difference(gpu, cpu), c.tolerance);
  }
  // A tolerance of 0 also demands equal vectors, sizes included.
  if (c.tolerance == 0) {
    EXPECT_EQ(gpu, cpu);
  }
  // Compared only with auto min-max, where each frame fills the histogram and sets the scale from
  // it.
  if (c.call_flags & WEK_CONVERT_AUTO_MINMAX) {
    const std::vector<std::int32_t> cpu_hist(&o.histogram()->iRaw[0][0], &o.histogram()->iRaw[0][0] + 4 * 65536);
    EXPECT_EQ(gpu_hist, cpu_hist);
    EXPECT_EQ(gpu_range.iScaleMin, o.display().iScaleMin);
    EXPECT_EQ(gpu_range.iScaleMax, o.display().iScaleMax);
  }
}

constexpr int kFlipMirror = WEK_CONVERT_FLIP | WEK_CONVERT_MIRROR;
constexpr int kAuto = WEK_CONVERT_AUTO_MINMAX;
constexpr std::uint32_t kStrong = WEK_CONVERT_SHARPEN_STRONG, kEdge = WEK_CONVERT_SHARPEN_EDGE,
                        kBlur = WEK_CONVERT_CHROMA_BLUR;

// Odd sizes such as 37x21 put each bayer phase (0 to 3) on the last row and column. Only the
// tone-curve rows allow a difference of 1.
INSTANTIATE_TEST_SUITE_P(
    Conversions, OpenClColour,
    ::testing::Values(
        ColourCase{"rgb24", 12, 0, Out::rgb24, 0, 0, false, 0, 100, 0, 0, 38, 22, 0},
        ColourCase{"rgb24_aligned_flipped", 12, 2, Out::rgb24, 0, kFlipMirror, false, 0, 100, 0, 1, 37, 21, 0},
        ColourCase{"rgb24_red_first_auto", 14, 0, Out::rgb24, 0, WEK_CONVERT_RED_FIRST | kAuto, false, 0, 100, 0, 2,
                   40, 30, 0},
        ColourCase{"rgb24_8bit_strong", 8, 0, Out::rgb24, kStrong, 0, false, 0, 100, 0, 3, 33, 19, 0},
        ColourCase{"rgb24_edge_adaptive", 12, 0, Out::rgb24, kEdge, 0, false, 0, 100, 0, 0, 36, 20, 0},
        ColourCase{"rgb24_noise_filter", 12, 0, Out::rgb24, 0, 0, true, 0, 100, 0, 1, 37, 23, 0},
        ColourCase{"rgb24_chroma_blur", 12, 0, Out::rgb24, kBlur, kFlipMirror, false, 0, 100, 0, 2, 34, 20, 0},
        ColourCase{"rgb24_tone_curve", 12, 0, Out::rgb24, 0, 0, false, 30, 70, 0, 0, 32, 18, 1},
        ColourCase{"rgb32", 12, 0, Out::rgb32, 0, kAuto, false, 0, 100, 0, 0, 38, 22, 0},
        ColourCase{"rgb32_mirror_blur_noise", 16, 0, Out::rgb32, kBlur | kStrong, kFlipMirror, true, 0, 100, 0, 3, 35,
                   21, 0},
        ColourCase{"rgb32_tone_curve", 12, 0, Out::rgb32, 0, WEK_CONVERT_RED_FIRST, false, -20, 150, 0, 1, 32, 18, 1},
        ColourCase{"rgb48", 12, 0, Out::rgb48, 0, 0, false, 0, 100, 0, 0, 37, 22, 0},
        ColourCase{"rgb48_aligned_mirror", 12, 2, Out::rgb48, kEdge, kFlipMirror, false, 0, 100, 0, 2, 31, 17, 0},
        ColourCase{"rgb48_tone_curve", 12, 0, Out::rgb48, 0, WEK_CONVERT_RED_FIRST, false, 20, 100, 1, 3, 32, 18, 1}),
    [](const ::testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

// The default demosaic on the device has no CPU counterpart; on a uniform image every
// demosaic gives the sample itself, so the whole conversion equals the CPU's.
TEST(OpenClThreePass, UniformImagesComeOutAsOnTheCpu) {
  // Each of the four bayer codes gets a fresh object.
  for (int bayer = 0; bayer < 4; ++bayer) {
    const WEK_SensorInfo s = colour_sensor(12, 1);
    Object o(WEK_COLOR_CONVERT, &s);
    const std::vector<std::uint16_t> raw(static_cast<std::size_t>(23) * 15, 1500);
    ColourCase c{"uniform", 12, 0, Out::rgb24, 0, kAuto, false, 0, 100, 0, bayer, 23, 15, 0};
    // Without WEK_CONVERT_GPU_OPTION the device takes its default three-pass demosaic, not the
    // directional one.
    set_mode(o, WEK_GPU_MODE_OPENCL, WEK_CONVERT_STORE_FLAGS);
    set_display(o, 4095, 0, 100, 0);
    std::vector<std::uint8_t> gpu, cpu;
    ASSERT_EQ(convert(o, c, raw, gpu), 0u);
    // Read before the CPU run writes over the histogram: channel 0's count at the uniform level
    // 1500.
    const std::int32_t red_count = o.histogram()->iRaw[0][1500];
    set_mode(o, WEK_GPU_MODE_CPU, WEK_CONVERT_STORE_FLAGS);
    set_display(o, 4095, 0, 100, 0);
    ASSERT_EQ(convert(o, c, raw, cpu), 0u);
    EXPECT_EQ(gpu, cpu) << bayer;
    EXPECT_EQ(red_count, o.histogram()->iRaw[0][1500]) << bayer;
  }
}

}  // namespace
}  // namespace wek::develop::test
