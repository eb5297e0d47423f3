// The colour pipeline's kernels of the CUDA module, run on the host as the test driver runs
// them (upload, noise filter, directional demosaic, chroma filters, colour correction, the
// 8-bit writers), against the CPU frame's conversion of the same image through the exports.
#include <algorithm>
#include <cstring>

#include "colour_science.h"
#include "develop_api.h"
#include "kernel_launch.h"

namespace wek::develop::test {
namespace {

// The three colour outputs: rgb48 goes through WEK_Convert16TOCOL16, while rgb24 and rgb32 go
// through WEK_Convert16TOCOL, and rgb32 adds WEK_CONVERT_OUTPUT32.
enum class Out { rgb24, rgb32, rgb48 };

// One parameterised case, filled positionally in the instantiation below, so the field order here
// must match those initialisers. The same case drives the export on the CPU frame and the host-run
// kernels.
struct ColourCase {
  const char* name;
  int bits;
  std::uint32_t sensor_flags;  // 2: aligned to the most significant bit
  Out out;
  int gpu_mode;                // CUDA mode without a device: the CPU frame with the low-pass
  std::uint32_t mode_flags;    // sharpening, chroma blur
  int call_flags;              // flip, mirror, red first
  bool noise_filter;
  int contrast, gamma, tone_flags;
  int bayer;
  int w, h;
};

// Makes gtest name each case by its name field instead of dumping the struct's bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// Always sets flag bit 1 on top of the caller's flags and stores a fixed 3 x 3 colour matrix.
// on_kernels reads the matrix back from the record the object kept, not from here.
WEK_SensorInfo colour_sensor(int bits, std::uint32_t flags) {
  WEK_SensorInfo s = sensor(bits, flags | 1);
  const double m[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};
  std::memcpy(s.dColorMatrix, m, sizeof m);
  return s;
}

// Both paths fill these and the test compares them whole. out_hist stays empty for rgb48 on both
// sides, so those cases still compare equal.
struct Converted {
  std::vector<std::uint8_t> image;  // 8-bit output, or the 16-bit output's bytes
  std::vector<std::int32_t> raw_hist;  // the four raw histograms one after another
  std::vector<std::int32_t> out_hist;  // red, green, blue (8-bit output only)
};

// Only asked for the 8-bit outputs; the rgb48 path returns before this is used.
int pixel_bytes(Out o) { return o == Out::rgb32 ? 4 : 3; }

// The conversion on the CPU frame; `record` gets the record the conversion ran with.
Converted on_cpu(const ColourCase& c, const std::vector<std::uint16_t>& raw, WEK_Convert& record) {
  const WEK_SensorInfo s = colour_sensor(c.bits, c.sensor_flags);
  Object o(WEK_COLOR_CONVERT, &s);
  EXPECT_EQ(o.create_result(), 0u);
  // wsize must carry the struct's size. dwFilterFlags 1 switches the noise filter on, 0 leaves it
  // off.
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = c.noise_filter ? 1 : 0;
  EXPECT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
  WEK_Convert r = o.record();
  // Sets the case's GPU mode and mode flags in the record; STORE_FLAGS and GPU_OPTION are always
  // added to the case flags.
  r.iGpuMode = c.gpu_mode;
  r.dwModeFlags = WEK_CONVERT_STORE_FLAGS | WEK_CONVERT_GPU_OPTION | c.mode_flags;
  EXPECT_EQ(api().WEK_ConvertSet(o.get(), &r), 0u);
  WEK_Display d = o.display();
  // The scale spans most of the range. For 12 bits, max is 4095, iScaleMin is 4095 / 20 = 204 and
  // iScaleMax is 4095 - 682 = 3413.
  const int max = (1 << c.bits) - 1;
  d.iScaleMin = max / 20;
  d.iScaleMax = max - max / 6;
  d.iContrast = c.contrast;
  d.iGamma = c.gamma;
  d.iToneCurveFlags = c.tone_flags;
  d.iColorTemp = 4800;
  d.iTint = 10;
  d.iSaturation = 20;
  d.iChromaSaturation = 15;
  EXPECT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);

  Converted out;
  std::uint32_t rc;
  if (c.out == Out::rgb48) {
    // Prefilled words; on_kernels prefills with the same value, so words neither path writes still
    // compare equal.
    std::vector<std::uint16_t> words(output_size(c.w, c.h, 3), 0xABCD);
    rc = api().WEK_Convert16TOCOL16(o.get(), c.call_flags, c.bayer, c.w, c.h, raw.data(), words.data());
    out.image.resize(words.size() * 2);
    std::memcpy(out.image.data(), words.data(), out.image.size());
  } else {
    out.image.assign(output_size(c.w, c.h, pixel_bytes(c.out)), 0xCD);
    const int flags = c.call_flags | (c.out == Out::rgb32 ? static_cast<int>(WEK_CONVERT_OUTPUT32) : 0);
    rc = api().WEK_Convert16TOCOL(o.get(), flags, c.bayer, c.w, c.h, raw.data(), out.image.data());
  }
  EXPECT_EQ(rc, 0u);
  // Hands back the record as it stands after the conversion, so the kernels get the stored sensor,
  // display and mode values.
  record = o.record();
  const WEK_Histogram* hist = o.histogram();
  // The four 65536-count raw histograms are copied as one run, starting at iRaw[0][0].
  out.raw_hist.assign(&hist->iRaw[0][0], &hist->iRaw[0][0] + 4 * 65536);
  if (c.out != Out::rgb48) out.out_hist.assign(&hist->iOutput[0][0], &hist->iOutput[0][0] + 768);
  return out;
}

// The kernels in the CUDA frame's order, with the values the frame takes from the record.
Converted on_kernels(const ColourCase& c, const std::vector<std::uint16_t>& raw, const WEK_Convert& r) {
  // The kernel path ping-pongs between equal-sized buffers; cur always points at the buffer
  // holding the latest image.
  const int w = c.w, h = c.h;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const LaunchShape tile16 = tiles(w, h, 16, 16);
  const WEK_SensorInfo& s = r.strSensorInfo;
  const WEK_Display& d = r.strDisplay;
  const bool flip = c.call_flags & WEK_CONVERT_FLIP, mirror = c.call_flags & WEK_CONVERT_MIRROR;
  const int red_first = (c.call_flags & WEK_CONVERT_RED_FIRST) ? 1 : 0;
  // MSB-aligned samples above 8 bits are shifted back down by shift_bits. For 12 bits that shift
  // is 16 - 12 = 4; every other case uses 0 and skips the kernel.
  const int shift = (c.bits > 8 && (c.sensor_flags & 2)) ? 16 - c.bits : 0;

  std::vector<std::uint16_t> a(n), b(n);
  std::vector<std::uint16_t>* cur = &a;
  if (c.bits > 8) {
    std::memcpy(a.data(), raw.data(), 2 * n);
    if (shift) {
      EXPECT_TRUE(run_on_host("shift_bits", tile16, dev(b), dev(a), w, h, shift));
      cur = &b;
    }
  } else {
    // Samples of 8 bits or less arrive packed one byte each; copy_8to16bits widens them into a.
    std::vector<std::uint8_t> bytes(n);
    std::memcpy(bytes.data(), raw.data(), n);
    EXPECT_TRUE(run_on_host("copy_8to16bits", tile16, dev(a), dev(bytes), w, h));
  }
  if (c.noise_filter) {
    std::vector<std::uint16_t>* other = cur == &a ? &b : &a;
    // Noise strength is iNoiseLevel * 5 / 100, so 40 gives 2.0; a value of zero or below is
    // replaced by 33.
    const float strength = static_cast<float>(s.iNoiseLevel) * 5.0f / 100.0f;
    // Each block covers 12 x 28 pixels. For w = 36 the grid is (36 + 11) / 12 = 3 blocks wide.
    EXPECT_TRUE(run_on_host("denoise_filter", LaunchShape{(w + 11) / 12u, (h + 27) / 28u, 1, 16}, dev(*other),
                            dev(*cur), w, h, strength <= 0 ? 33.0f : strength, 33.0f, 2.4f));
    cur = other;
  }

  Converted out;
  out.raw_hist.assign(4 * 65536, 0);
  std::int32_t* hist = out.raw_hist.data();
  std::vector<std::uint16_t> x(3 * n), y(3 * n);
  const std::uint32_t mode = r.dwModeFlags;
  // Demosaics into three samples per pixel and fills all four raw histograms in one launch; the
  // two sharpen mode flags are passed as 0 or 1.
  EXPECT_TRUE(run_on_host("wekvegosmooth_hist", LaunchShape{(w + 15) / 16u, (h + 27) / 28u, 1, 32}, dev(x), dev(*cur),
                          w, h, c.bayer, (mode & WEK_CONVERT_SHARPEN_STRONG) ? 1 : 0,
                          (mode & WEK_CONVERT_SHARPEN_EDGE) ? 1 : 0, 0.0f, 0.4f, hist, hist + 65536, hist + 2 * 65536,
                          hist + 3 * 65536, static_cast<unsigned char>(0)));

  // A colour temperature of zero or below falls back to 5000.
  const float temperature = d.iColorTemp > 0 ? static_cast<float>(d.iColorTemp) : 5000.0f;
  const float tint = tint_factor_of(d.iTint);
  const ChannelFactors f = planck_factors(temperature, tint);
  const float m[9] = {static_cast<float>(s.dColorMatrix[0]), static_cast<float>(s.dColorMatrix[1]),
                      static_cast<float>(s.dColorMatrix[2]), static_cast<float>(s.dColorMatrix[3]),
                      static_cast<float>(s.dColorMatrix[4]), static_cast<float>(s.dColorMatrix[5]),
                      static_cast<float>(s.dColorMatrix[6]), static_cast<float>(s.dColorMatrix[7]),
                      static_cast<float>(s.dColorMatrix[8])};
  const float contrast = static_cast<float>(d.iContrast) / 25.0f;
  // The same gamma is computed in two float orders. The writer below takes table_gamma for 4-byte
  // output and snapshot_gamma otherwise.
  const float snapshot_gamma = 1.0f / (static_cast<float>(d.iGamma) / 100.0f);
  const float table_gamma = 100.0f / static_cast<float>(d.iGamma);
  const bool wide = c.out == Out::rgb48;
  // Per-row padding in words for rgb48. For w = 37, 3 * 37 = 111 and 111 % 4 = 3, giving 1 word;
  // for w = 36 it gives 0.
  const int padding48 = wide ? (4 - (3 * w) % 4) % 4 : 0;
  // Colour correction and tone into dst. red_first and shift reach the kernel only for the 16-bit
  // output.
  auto post = [&](std::vector<std::uint16_t>& dst, std::vector<std::uint16_t>& src) {
    EXPECT_TRUE(run_on_host("post_processing_for16bits_output", tile16, dev(dst), dev(src), w, h, s.iDataBits,
                            padding48, flip ? 1 : 0, mirror ? 1 : 0, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                            m[8], temperature, tint, static_cast<float>(d.iSaturation) / 100.0f + 1.0f,
                            static_cast<float>(d.iChromaSaturation) / 100.0f + 1.0f, f.r, f.g, f.b,
                            wide ? red_first : 0, contrast, snapshot_gamma, 0, wide ? shift : 0, wide ? 2 : 1,
                            static_cast<float>(s.iDarkOffset), d.iToneCurveFlags));
  };
  std::vector<std::uint16_t>* col = &x;
  std::vector<std::uint16_t>* spare = &y;
  // Each filter writes into spare; the swap then makes its result the current image.
  auto step = [&](const char* kernel) {
    EXPECT_TRUE(run_on_host(kernel, LaunchShape{(w + 15) / 16u, (h + 29) / 30u, 1, 32}, dev(*spare), dev(*col), w, h));
    std::swap(col, spare);
  };
  // The 32-bit output is coloured before the chroma filters, as the CPU frame colours it.
  const bool colour_first = c.out == Out::rgb32;
  // rgb32 is coloured first, so its chroma filters work on corrected colour.
  if (colour_first) {
    post(*spare, *col);
    std::swap(col, spare);
  }
  // The low-pass filter runs only in the CUDA-mode cases (gpu_mode > 0).
  if (c.gpu_mode > 0) step("color_lowpass_filter3x3");
  if (mode & WEK_CONVERT_CHROMA_BLUR) step("blurr_cr_cb");
  if (!colour_first) {
    // Grows the target by padding48 words per row, so the padded rows of the 16-bit output fit.
    if (wide) spare->resize(3 * n + static_cast<std::size_t>(padding48) * h, 0xABCD);
    post(*spare, *col);
    std::swap(col, spare);
  }
  // rgb48 returns its words as bytes, with no output histograms.
  if (wide) {
    out.image.resize(col->size() * 2);
    std::memcpy(out.image.data(), col->data(), out.image.size());
    return out;
  }
  const int bytes = pixel_bytes(c.out);
  out.image.assign(output_size(w, h, bytes), 0xCD);
  out.out_hist.assign(768, 0);
  // Writes the 8-bit image and the 768 output counts. For 3-byte pixels each row is padded to 4
  // bytes: w = 38 gives 114 bytes and 2 padding bytes. The fourth byte comes from the record, and
  // the final 0 counts the whole image.
  EXPECT_TRUE(run_on_host("set_offset_and_gain_hist", tile16, dev(out.image), dev(*col), w, h, bytes, d.iScaleMin,
                          d.iScaleMax, bytes == 3 ? (4 - (3 * w) % 4) % 4 : 0, flip ? 1 : 0, mirror ? 1 : 0, red_first,
                          static_cast<unsigned char>(r.strBayer.wFourthByte), contrast,
                          bytes == 4 ? table_gamma : snapshot_gamma, d.iToneCurveFlags, dev(out.out_hist),
                          static_cast<unsigned char>(0)));
  return out;
}

class CudaColourKernels : public ::testing::TestWithParam<ColourCase> {};

TEST_P(CudaColourKernels, MatchTheCpuFrame) {
  const ColourCase& c = GetParam();
  auto samples = raw_image(c.w, c.h, c.bits, 9);
  // MSB-aligned cases move every sample to the top bits, for example 12-bit values up by 4, as the
  // sensor delivers them.
  if ((c.sensor_flags & 2) && c.bits > 8)
    for (auto& v : samples) v = static_cast<std::uint16_t>(v << (16 - c.bits));
  std::vector<std::uint16_t> raw = samples;
  if (c.bits <= 8) {
    // Packs one byte per sample into word storage, rounded up. 33 x 19 = 627 samples need 314
    // words.
    raw.assign((samples.size() + 1) / 2, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(raw.data());
    for (std::size_t i = 0; i < samples.size(); ++i) bytes[i] = static_cast<std::uint8_t>(samples[i]);
  }
  WEK_Convert record{};
  // The CPU run must come first, because its record supplies the kernels' values.
  const Converted cpu = on_cpu(c, raw, record);
  const Converted gpu = on_kernels(c, raw, record);
  EXPECT_EQ(gpu.image, cpu.image);
  EXPECT_EQ(gpu.raw_hist, cpu.raw_hist);
  EXPECT_EQ(gpu.out_hist, cpu.out_hist);
}

// Short names that keep the case list below readable.
constexpr int kFlipMirror = WEK_CONVERT_FLIP | WEK_CONVERT_MIRROR;
constexpr int kRed = WEK_CONVERT_RED_FIRST;
constexpr std::uint32_t kStrong = WEK_CONVERT_SHARPEN_STRONG, kEdge = WEK_CONVERT_SHARPEN_EDGE,
                        kBlur = WEK_CONVERT_CHROMA_BLUR;
constexpr int kCpu = WEK_GPU_MODE_CPU, kCuda = WEK_GPU_MODE_CUDA;

// Together the cases cover all four Bayer values, every output, MSB alignment, 8-, 14- and 16-bit
// data, flip and mirror, red first, both sharpen modes, the noise filter, chroma blur, low-pass,
// contrast, gamma and both tone-curve settings.
INSTANTIATE_TEST_SUITE_P(
    Conversions, CudaColourKernels,
    ::testing::Values(
        ColourCase{"rgb24", 12, 0, Out::rgb24, kCpu, 0, 0, false, 0, 100, 0, 0, 38, 22},
        ColourCase{"rgb24_aligned_flipped", 12, 2, Out::rgb24, kCpu, 0, kFlipMirror, false, 0, 100, 0, 1, 37, 21},
        ColourCase{"rgb24_red_first", 14, 0, Out::rgb24, kCpu, 0, kRed, false, 0, 100, 0, 2, 40, 30},
        ColourCase{"rgb24_8bit_strong", 8, 0, Out::rgb24, kCpu, kStrong, 0, false, 0, 100, 0, 3, 33, 19},
        ColourCase{"rgb24_edge_noise", 12, 0, Out::rgb24, kCpu, kEdge, 0, true, 0, 100, 0, 0, 36, 20},
        ColourCase{"rgb24_lowpass_blur", 12, 0, Out::rgb24, kCuda, kBlur, kFlipMirror, false, 0, 100, 0, 2, 34, 20},
        ColourCase{"rgb24_tone_curve", 12, 0, Out::rgb24, kCpu, 0, kRed, false, 30, 70, 0, 0, 32, 18},
        ColourCase{"rgb24_transfer_curve", 12, 0, Out::rgb24, kCpu, 0, 0, false, -20, 100, 1, 1, 31, 17},
        ColourCase{"rgb32", 12, 0, Out::rgb32, kCpu, 0, 0, false, 0, 100, 0, 0, 38, 22},
        ColourCase{"rgb32_tone_red_first", 12, 0, Out::rgb32, kCpu, 0, kRed | kFlipMirror, false, 25, 130, 0, 1, 29, 18},
        ColourCase{"rgb32_lowpass_blur_noise", 16, 0, Out::rgb32, kCuda, kBlur | kStrong, kFlipMirror, true, 0, 100, 0,
                   3, 35, 21},
        ColourCase{"rgb48", 12, 0, Out::rgb48, kCpu, 0, 0, false, 0, 100, 0, 0, 37, 20},
        ColourCase{"rgb48_aligned_tone_red_first", 12, 2, Out::rgb48, kCpu, 0, kRed | kFlipMirror, false, 20, 80, 0,
                   3, 38, 19},
        ColourCase{"rgb48_transfer_lowpass", 14, 0, Out::rgb48, kCuda, kBlur, 0, false, 0, 100, 1, 2, 33, 22}),
    [](const auto& info) { return std::string(info.param.name); });

// The output histograms leave out columns 17..292 of rows 0..7 when asked; the image is
// written whole.
TEST(CudaColourKernels, OutputHistogramLeavesOutTheTopLeftArea) {
  const int w = 300, h = 9;
  // Every pixel's three samples are 2000, so all counts land in a single bin per channel.
  std::vector<std::uint16_t> src(3 * static_cast<std::size_t>(w) * h, 2000);
  std::vector<std::uint8_t> with(output_size(w, h, 4)), without(with.size());
  std::vector<std::int32_t> counted(768), left(768);
  // Two runs of the writer: leave_out 0 writes into without and fills counted, leave_out 1 writes
  // into with and fills left.
  for (auto* run : {&counted, &left}) {
    const unsigned char leave_out = run == &left ? 1 : 0;
    ASSERT_TRUE(run_on_host("set_offset_and_gain_hist", tiles(w, h, 16, 16), dev(leave_out ? with : without), dev(src), w,
                            h, 4, 0, 4095, 0, 0, 0, 0, static_cast<unsigned char>(0x80), 0.0f, 1.0f, 0, dev(*run),
                            leave_out));
  }
  // Leaving the area out of the histograms must not change the written image.
  EXPECT_EQ(with, without);
  // The bin is 2000 * 255 / 4095 = 510000 / 4095, which truncates to 124.
  const int v = 2000 * 255 / 4095;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(counted[256 * k + v], w * h);
    // The left-out area is columns 17..292 (276 columns) over rows 0..7, so 276 x 8 = 2208 pixels
    // go uncounted.
    EXPECT_EQ(left[256 * k + v], w * h - 2208);
  }
  // Byte 3 is the first pixel's fourth byte, written as the 0x80 passed in.
  EXPECT_EQ(with[3], 0x80);  // the fourth byte as configured
}

}  // namespace
}  // namespace wek::develop::test
