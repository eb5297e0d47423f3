// The colour-step kernels of the CUDA module, run on the host with the frame's launch
// shapes, against the CPU frame's steps on the same images.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "colour_steps.h"
#include "kernel_launch.h"

namespace wek::develop::test {
namespace {

// Red, green, blue per pixel (the CPU's order) as blue, green, red (the device's) and back.
std::vector<std::uint16_t> swap_outer(std::vector<std::uint16_t> v) {
  // The i + 2 guard stops at the last whole triple; each swap exchanges the first and third
  // samples.
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
  return v;
}

struct Size {
  int w, h;
};

// Sizes with odd and even sides, smaller and larger than one launch tile.
constexpr Size kSizes[] = {{2, 2}, {7, 5}, {16, 28}, {37, 31}, {40, 61}};

// code goes both into DemosaicOptions::bayer_code and into the kernel's Bayer argument.
struct DemosaicCase {
  int code;
  bool strong, adaptive;
};

TEST(CudaDirectionalDemosaic, MatchesTheCpuDemosaickingWithHistograms) {
  const DemosaicCase cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Size& s : kSizes)
    for (const DemosaicCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " code " << c.code << " strong " << c.strong
                                        << " adaptive " << c.adaptive);
      // The seed differs for each width and code, so every combination sees its own image.
      const auto raw = raw_image(s.w, s.h, 12, static_cast<unsigned>(s.w + c.code));
      const std::size_t n = raw.size();
      DemosaicOptions opt;
      opt.bayer_code = c.code;
      opt.strong = c.strong;
      opt.adaptive = c.adaptive;
      std::vector<std::uint16_t> cpu(3 * n);
      // There are four histograms, one per Bayer position.
      std::vector<std::array<std::int32_t, 65536>> cpu_hist(4);
      // The CPU demosaicking uses four scratch rows of w + 3 samples each.
      std::vector<std::uint16_t> ring_store(4 * (s.w + 3));
      std::uint16_t* ring[4] = {&ring_store[0], &ring_store[s.w + 3], &ring_store[2 * (s.w + 3)],
                                &ring_store[3 * (s.w + 3)]};
      // The vector of arrays is contiguous, so it can be passed as an array of 65536-bin rows.
      demosaicking(cpu.data(), raw.data(), s.w, s.h, opt, reinterpret_cast<std::int32_t(*)[65536]>(cpu_hist.data()),
                   ring);

      // The 0xDEAD fill exposes any sample the kernel does not write.
      std::vector<std::uint16_t> src = raw, gpu(3 * n, 0xDEAD);
      std::vector<std::int32_t> h[4];
      for (auto& bins : h) bins.assign(65536, 0);
      // The grid is sized for tiles 16 wide and 28 high: 37 × 31 gives 3 by 2 tiles.
      const LaunchShape shape{static_cast<unsigned>((s.w + 15) / 16), static_cast<unsigned>((s.h + 27) / 28), 1, 32};
      ASSERT_TRUE(run_on_host("wekvegosmooth_hist", shape, dev(gpu), dev(src), s.w, s.h, c.code, c.strong ? 1 : 0,
                              c.adaptive ? 1 : 0, 0.0f, 0.4f, dev(h[0]), dev(h[1]), dev(h[2]), dev(h[3]),
                              static_cast<unsigned char>(0)));
      // The device writes blue, green, red, so its output is reordered before the comparison.
      EXPECT_EQ(swap_outer(gpu), cpu);
      for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(std::equal(h[k].begin(), h[k].end(), cpu_hist[static_cast<std::size_t>(k)].begin())) << k;

      // The kernel without histograms must produce the same image as the counting one.
      std::vector<std::uint16_t> plain(3 * n, 0xDEAD);
      ASSERT_TRUE(run_on_host("wekvegosmooth", shape, dev(plain), dev(src), s.w, s.h, c.code, c.strong ? 1 : 0,
                              c.adaptive ? 1 : 0, 0.0f, 0.4f));
      EXPECT_EQ(plain, gpu);
    }
}

// The left-out area: columns 17..292 of rows 0..7 (2,208 pixels) are not counted.
TEST(CudaDirectionalDemosaic, HistogramsLeaveOutTheTopLeftArea) {
  // At 296 × 12 = 3552 pixels, the image covers columns 17..292 of rows 0..7. One tile row of 28
  // covers all 12 rows.
  const int w = 296, h = 12;
  std::vector<std::uint16_t> src(static_cast<std::size_t>(w) * h, 500), dst(3 * src.size());
  for (unsigned char leave_out : {0, 1}) {
    std::vector<std::int32_t> b[4];
    for (auto& bins : b) bins.assign(65536, 0);
    ASSERT_TRUE(run_on_host("wekvegosmooth_hist", LaunchShape{(w + 15) / 16, 1, 1, 32}, dev(dst), dev(src), w, h, 0, 0,
                            0, 0.0f, 0.4f, dev(b[0]), dev(b[1]), dev(b[2]), dev(b[3]), leave_out));
    // 3552 - 2208 = 1344 pixels are counted. Per position that is 888 - 552 = 336.
    EXPECT_EQ(b[0][500] + b[1][500] + b[2][500] + b[3][500], w * h - (leave_out ? 2208 : 0));
    // Each Bayer position gives a quarter of the area.
    EXPECT_EQ(b[0][500], w * h / 4 - (leave_out ? 2208 / 4 : 0));
  }
}

// Both the tiled kernel and the per-pixel kernel must match the CPU filter at each strength.
TEST(CudaNoiseFilter, MatchesTheCpuFilter) {
  for (const Size& s : kSizes)
    for (float strength : {20.0f, 33.0f, 400.0f}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " strength " << strength);
      const auto src = raw_image(s.w, s.h, 12, 3);
      std::vector<std::uint16_t> cpu(src.size()), gpu(src.size(), 0xDEAD), per_pixel(src.size(), 0xDEAD);
      denoise_filter(cpu.data(), src.data(), s.w, s.h, 0, strength, 33.0f, 2.4f);
      std::vector<std::uint16_t> in = src;
      // Tiles are 12 wide and 28 high: 37 × 31 gives 4 by 2.
      const LaunchShape shape{static_cast<unsigned>((s.w + 11) / 12), static_cast<unsigned>((s.h + 27) / 28), 1, 16};
      ASSERT_TRUE(run_on_host("denoise_filter", shape, dev(gpu), dev(in), s.w, s.h, strength, 33.0f, 2.4f));
      EXPECT_EQ(gpu, cpu);
      ASSERT_TRUE(run_on_host("denoise_filter_bw", tiles(s.w, s.h, 16, 16), dev(per_pixel), dev(in), s.w, s.h, strength,
                              33.0f, 2.4f));
      EXPECT_EQ(per_pixel, cpu);
    }
}

// The chroma filters treat the two outer channels alike, so they run on blue, green, red as
// the CPU's run on red, green, blue.
TEST(CudaChromaFilters, MatchTheCpuFilters) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
    const std::size_t n = static_cast<std::size_t>(s.w) * s.h;
    // The image is three samples wide per pixel, giving 16-bit colour triples.
    auto src = raw_image(3 * s.w, s.h, 16, 11);
    // The CPU filters use three scratch rows of 3 * w values.
    std::vector<std::int32_t> ring_store(3 * 3 * static_cast<std::size_t>(s.w));
    std::int32_t* ring[3] = {&ring_store[0], &ring_store[3 * static_cast<std::size_t>(s.w)],
                             &ring_store[6 * static_cast<std::size_t>(s.w)]};
    const LaunchShape shape{static_cast<unsigned>((s.w + 15) / 16), static_cast<unsigned>((s.h + 29) / 30), 1, 32};

    std::vector<std::uint16_t> cpu(3 * n), gpu(3 * n, 0xDEAD);
    color_lowpass_filter3x3(cpu.data(), src.data(), s.w, s.h, ring);
    ASSERT_TRUE(run_on_host("color_lowpass_filter3x3", shape, dev(gpu), dev(src), s.w, s.h));
    EXPECT_EQ(gpu, cpu);

    // The buffer is refilled so that samples left over from the low-pass cannot pass the second
    // comparison.
    std::fill(gpu.begin(), gpu.end(), 0xDEAD);
    blurr_cr_cb(cpu.data(), src.data(), s.w, s.h, ring);
    ASSERT_TRUE(run_on_host("blurr_cr_cb", shape, dev(gpu), dev(src), s.w, s.h));
    EXPECT_EQ(gpu, cpu);
  }
}

TEST(CudaUnusedKernels, ColourToLumaChromaAndBack) {
  const int w = 9, h = 4;
  auto rgb = raw_image(3 * w, h, 16, 5);
  std::vector<std::uint16_t> yuv(rgb.size()), back(rgb.size());
  ASSERT_TRUE(run_on_host("rgb2yuv", tiles(w, h, 16, 16), dev(yuv), dev(rgb), w, h));
  ASSERT_TRUE(run_on_host("yuv2rgb", tiles(w, h, 16, 16), dev(back), dev(yuv), w, h));
  // The round trip through luma and chroma must stay within 40 of each original sample.
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(back[i], rgb[i], 40) << i;
  // Grey stays grey: no chroma.
  std::vector<std::uint16_t> grey(3, 20000), grey_yuv(3);
  ASSERT_TRUE(run_on_host("rgb2yuv", tiles(1, 1, 16, 16), dev(grey_yuv), dev(grey), 1, 1));
  // A grey pixel keeps its value as luma, and both chroma values sit at 32768.
  EXPECT_EQ(grey_yuv, (std::vector<std::uint16_t>{20000, 32768, 32768}));

  std::vector<int> numbers(40, -1);
  // Three 16-wide tiles start 48 threads, but only the first 37 values are written; 37..39 stay
  // -1.
  ASSERT_TRUE(run_on_host("test", tiles(37, 1, 16, 1), dev(numbers), 37));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], i < 37 ? i : -1);

  std::vector<std::uint16_t> flat(static_cast<std::size_t>(w) * h, 900), smooth(flat.size());
  // A single zero in a field of 900 gives (8 × 900 + 0) / 9 = 800 at the zero and at its eight
  // neighbours. Pixels two columns away keep 900.
  flat[2 * w + 5] = 0;
  ASSERT_TRUE(run_on_host("grey_lowpass_filter3x3", tiles(w, h, 16, 16), dev(smooth), dev(flat), w, h));
  EXPECT_EQ(smooth[0], 900);
  EXPECT_EQ(smooth[2 * w + 5], 800);
  EXPECT_EQ(smooth[1 * w + 4], 800);
  EXPECT_EQ(smooth[3 * w + 6], 800);
  EXPECT_EQ(smooth[2 * w + 7], 900);
}

}  // namespace
}  // namespace wek::develop::test
