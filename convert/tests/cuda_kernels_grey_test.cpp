// The grey and pseudo-colour kernels of the CUDA module, run on the host as the test driver
// runs them, against the CPU frame's conversion of the same image through the exports.
#include <algorithm>
#include <cstring>

#include "develop_api.h"
#include "kernel_launch.h"

namespace wek::develop::test {
namespace {

enum class Out { grey8, grey24, grey32, pseudo24, pseudo32 };

// Grey8 takes 1 byte per pixel, grey32 and pseudo32 take 4, and grey24 and pseudo24 take 3. These
// byte counts pick the conversion flag and the row padding on both paths.
int pixel_bytes(Out o) { return o == Out::grey8 ? 1 : (o == Out::grey32 || o == Out::pseudo32) ? 4 : 3; }
bool pseudo(Out o) { return o == Out::pseudo24 || o == Out::pseudo32; }

struct GreyCase {
  const char* name;
  int bits;
  std::uint32_t sensor_flags;  // 2: aligned to the most significant bit
  Out out;
  // These are the conversion flags (flip, mirror). on_cpu adds WEK_CONVERT_OUTPUT32 to them for
  // 4-byte outputs.
  int flags;
  // The kernel path passes contrast as contrast / 25 and gamma as 100 / gamma, so the CPU and the
  // kernels get the same settings.
  int contrast, gamma, tone_flags;
  int w, h;
};

// Both paths fill this with their image, the 65536-bin raw histogram and the 256-bin output
// histogram, and the test compares the two field by field.
struct Converted {
  std::vector<std::uint8_t> image;
  std::vector<std::int32_t> raw_hist, out_hist;
};

// The raw image as the caller passes it: bytes for 8 bits or fewer.
std::vector<std::uint16_t> caller_raw(const std::vector<std::uint16_t>& samples, int bits) {
  if (bits > 8) return samples;
  // The samples are packed two bytes per element, rounded up. For example, 5 samples take 3
  // elements, and the sixth byte stays zero.
  std::vector<std::uint16_t> packed((samples.size() + 1) / 2);
  auto* bytes = reinterpret_cast<std::uint8_t*>(packed.data());
  for (std::size_t i = 0; i < samples.size(); ++i) bytes[i] = static_cast<std::uint8_t>(samples[i]);
  return packed;
}

// Entry i holds the triple (i, 255 - i, i / 2). Each call rewrites the same values, so both paths
// read an identical table.
const std::uint8_t* pseudo_table() {
  static std::uint8_t table[768];
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[3 * i + 2] = static_cast<std::uint8_t>(i / 2);
  }
  return table;
}

Converted on_cpu(const GreyCase& c, const std::vector<std::uint16_t>& raw, int lo, int hi) {
  WEK_SensorInfo s = sensor(c.bits, c.sensor_flags);
  Object o(WEK_BW_CONVERT, &s);
  EXPECT_EQ(o.create_result(), 0u);
  o.set_range(lo, hi, c.gamma, c.contrast, c.tone_flags);
  EXPECT_EQ(api().WEK_SetPseudoLut(o.get(), pseudo_table(), 3), 0u);
  const int bytes = pixel_bytes(c.out);
  Converted r;
  // The 0xCD fill makes any byte the conversion leaves unwritten, such as row padding, show up in
  // the comparison.
  r.image.assign(output_size(c.w, c.h, bytes), 0xCD);
  // 24-bit and 32-bit outputs call the same export; the 4-byte layout is chosen only by this flag.
  const int f = c.flags | (bytes == 4 ? static_cast<int>(WEK_CONVERT_OUTPUT32) : 0);
  std::uint32_t rc;
  if (c.out == Out::grey8)
    rc = api().WEK_Convert16TO8(o.get(), f, 0, c.w, c.h, raw.data(), r.image.data());
  else if (pseudo(c.out))
    rc = api().WEK_Convert16TOPSEUDO(o.get(), f, 0, c.w, c.h, raw.data(), r.image.data());
  else
    rc = api().WEK_Convert16TO24(o.get(), f, 0, c.w, c.h, raw.data(), r.image.data());
  EXPECT_EQ(rc, 0u);
  const WEK_Histogram* hist = o.histogram();
  // Only the first plane of each histogram is copied.
  r.raw_hist.assign(hist->iRaw[0], hist->iRaw[0] + 65536);
  r.out_hist.assign(hist->iOutput[0], hist->iOutput[0] + 256);
  return r;
}

// The grey pipeline's launches: upload (widening or shift), offset and gain with the
// histograms, then the pixel copy for 3 or 4 bytes per pixel.
Converted on_kernels(const GreyCase& c, const std::vector<std::uint16_t>& raw, int lo, int hi) {
  const int w = c.w, h = c.h;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  const LaunchShape shape = tiles(w, h, 16, 16);
  std::vector<std::uint16_t> input(n), work(n);
  std::vector<std::uint16_t>* current = &input;
  if (c.bits > 8) {
    std::memcpy(input.data(), raw.data(), n * 2);
    // Data aligned to the most significant bit and narrower than 16 bits goes through shift_bits
    // with 16 - bits (4 for 12 bits). Its result in work then becomes the source.
    if ((c.sensor_flags & 2) && c.bits < 16) {
      EXPECT_TRUE(run_on_host("shift_bits", shape, dev(work), dev(input), w, h, 16 - c.bits));
      current = &work;
    }
  } else {
    // With 8 bits or fewer, raw holds one byte per sample (see caller_raw), so n bytes are copied
    // and then widened to 16 bits.
    std::vector<std::uint8_t> bytes(n);
    std::memcpy(bytes.data(), raw.data(), n);
    EXPECT_TRUE(run_on_host("copy_8to16bits", shape, dev(input), dev(bytes), w, h));
  }
  // For example, 6 bits becomes 8, which gives the maximum (1 << 8) - 1 = 255 passed below.
  const int bits = std::clamp(c.bits, 8, 16);
  // Contrast 30 gives 1.2 and -40 gives -1.6. Gamma 180 gives about 0.556 and gamma 100 gives 1.
  const float contrast = static_cast<float>(c.contrast) / 25.0f;
  const float gamma = 100.0f / static_cast<float>(c.gamma);
  // Grey rows are rounded up to a multiple of 4 bytes: width 37 gives 40 and width 33 gives 36.
  const int row8 = (w + 3) & ~3;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(row8) * h, 0xCD);
  Converted r;
  // Both histograms start at zero because the kernel adds to them.
  r.raw_hist.assign(65536, 0);
  r.out_hist.assign(256, 0);
  EXPECT_TRUE(run_on_host("set_offset_and_gain_bw_hist", shape, dev(grey), dev(*current), w, h, c.bits, lo, hi,
                          (c.flags & WEK_CONVERT_FLIP) ? 1 : 0, (c.flags & WEK_CONVERT_MIRROR) ? 1 : 0, contrast,
                          gamma, (1 << bits) - 1, c.tone_flags, dev(r.raw_hist), dev(r.out_hist),
                          static_cast<unsigned char>(0)));
  const int bytes = pixel_bytes(c.out);
  // For grey8 the padded grey buffer is itself the result, and the test compares it whole with the
  // CPU's image.
  if (bytes == 1) {
    r.image = grey;
    return r;
  }
  // Only 3-byte rows need padding to a multiple of 4. Width 37 gives 111 bytes and 1 pad byte;
  // width 23 gives 69 bytes and 3 pad bytes.
  const int padding = bytes == 3 ? (4 - (3 * w) % 4) % 4 : 0;
  r.image.assign(output_size(w, h, bytes), 0xCD);
  // The table is copied into a vector so that dev() can take it.
  std::vector<std::uint8_t> table(pseudo_table(), pseudo_table() + 768);
  EXPECT_TRUE(run_on_host("copy_pixels_bw", shape, dev(r.image), dev(grey), w, h, bytes, padding, 0,
                          static_cast<unsigned char>(0x5A), pseudo(c.out) ? 1 : 0, dev(table)));
  return r;
}

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class CudaGreyKernels : public ::testing::TestWithParam<GreyCase> {};

TEST_P(CudaGreyKernels, MatchTheCpuFrame) {
  const GreyCase& c = GetParam();
  // With 12 bits, max is 4095, so the display range is lo 409 and hi 4095 - 585 = 3510.
  const int max = (1 << c.bits) - 1;
  auto samples = raw_image(c.w, c.h, c.bits);
  // For sensors aligned to the most significant bit, the test moves the samples to the top bits;
  // 8-bit data keeps its place.
  if ((c.sensor_flags & 2) && c.bits > 8)
    for (auto& v : samples) v = static_cast<std::uint16_t>(v << (16 - c.bits));
  const auto raw = caller_raw(samples, c.bits);
  const int lo = max / 10, hi = max - max / 7;
  const Converted cpu = on_cpu(c, raw, lo, hi);
  const Converted gpu = on_kernels(c, raw, lo, hi);
  EXPECT_EQ(gpu.image, cpu.image);
  EXPECT_EQ(gpu.raw_hist, cpu.raw_hist);
  EXPECT_EQ(gpu.out_hist, cpu.out_hist);
}

constexpr int kFlipMirror = WEK_CONVERT_FLIP | WEK_CONVERT_MIRROR;

// The fields follow GreyCase's order. Odd widths such as 37 and 23 make the 24-bit rows need
// padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, CudaGreyKernels,
    ::testing::Values(GreyCase{"grey8_12bit_odd_width", 12, 0, Out::grey8, 0, 0, 100, 0, 37, 5},
                      GreyCase{"grey8_8bit_bytes", 8, 0, Out::grey8, kFlipMirror, 0, 100, 0, 33, 4},
                      GreyCase{"grey8_aligned_shift", 12, 2, Out::grey8, 0, 0, 100, 0, 20, 3},
                      GreyCase{"grey8_contrast_gamma", 14, 0, Out::grey8, WEK_CONVERT_MIRROR, 30, 180, 0, 19, 6},
                      GreyCase{"grey8_negative_contrast", 12, 0, Out::grey8, WEK_CONVERT_FLIP, -40, 70, 0, 18, 4},
                      GreyCase{"grey8_transfer_curve", 16, 0, Out::grey8, 0, 10, 100, 1, 21, 3},
                      GreyCase{"grey24_padded_rows", 12, 0, Out::grey24, kFlipMirror, 0, 100, 0, 37, 5},
                      GreyCase{"grey32", 10, 0, Out::grey32, 0, 20, 120, 0, 17, 4},
                      GreyCase{"pseudo24", 12, 0, Out::pseudo24, WEK_CONVERT_MIRROR, 0, 100, 0, 23, 3},
                      GreyCase{"pseudo32_flip", 12, 0, Out::pseudo32, WEK_CONVERT_FLIP, 0, 90, 0, 15, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside the data range a sample shows white, and an empty or inverted display range does
// not divide by zero.
TEST(CudaGreyKernels, RangeEdges) {
  struct Case {
    int v, lo, hi, max;
    int expected;
  } cases[] = {{5000, 0, 4095, 4095, 255}, {100, 100, 4095, 4095, 0}, {200, 100, 100, 4095, 255},
               {200, 300, 100, 4095, 0},   {4095, 0, 4095, 4095, 255}, {0, -5, 4095, 4095, 0}};
  for (const Case& c : cases) {
    std::vector<std::uint16_t> src{static_cast<std::uint16_t>(c.v)};
    // A single pixel still takes a 4-byte row; its three padding bytes must come back zeroed.
    std::vector<std::uint8_t> dst(4, 0xCD);
    ASSERT_TRUE(run_on_host("set_offset_and_gain_bw", tiles(1, 1, 16, 16), dev(dst), dev(src), 1, 1, 12, c.lo, c.hi,
                            0, 0, 0.0f, 1.0f, c.max, 0));
    EXPECT_EQ(dst[0], c.expected) << c.v << " in " << c.lo << ".." << c.hi;
    EXPECT_EQ(dst[1] | dst[2] | dst[3], 0) << "row padding";
  }
}

// With the left-out value 1 both histograms skip columns 17..292 of rows 0..7; the image
// itself is converted whole.
TEST(CudaGreyKernels, HistogramsLeaveOutTheTopLeftArea) {
  // A width of 301 reaches past column 292 and 10 rows pass row 7, so the left-out area lies
  // wholly inside the image.
  const int w = 301, h = 10;
  std::vector<std::uint16_t> src(static_cast<std::size_t>(w) * h, 1000);
  std::vector<std::uint8_t> dst(static_cast<std::size_t>((w + 3) & ~3) * h);
  for (unsigned char leave_out : {0, 1}) {
    std::vector<std::int32_t> raw_hist(65536), out_hist(256);
    // The image is uniform, so flip and mirror change no count.
    ASSERT_TRUE(run_on_host("set_offset_and_gain_bw_hist", tiles(w, h, 16, 16), dev(dst), dev(src), w, h, 12, 0, 4095,
                            1, 1, 0.0f, 1.0f, 4095, 0, dev(raw_hist), dev(out_hist), leave_out));
    // The left-out area is 276 × 8 = 2208 pixels, so 3010 pixels drop to 802.
    const int expected = w * h - (leave_out ? 2208 : 0);
    EXPECT_EQ(raw_hist[1000], expected);
    // With range 0..4095, gamma 1 and contrast 0, a sample of 1000 maps to bin 1000 * 255 / 4095 =
    // 62.
    EXPECT_EQ(out_hist[1000 * 255 / 4095], expected);
  }
}

}  // namespace
}  // namespace wek::develop::test
