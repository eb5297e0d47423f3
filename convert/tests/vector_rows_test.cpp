// The vector row loops against the plain ones: the same images through both give the same
// samples and histograms, pixel by pixel or in planes, for random images of odd and even
// sizes, every Bayer pattern and every sharpening option; the same for the noise filter and
// the colour correction. Runs the steps directly (the plain loops are forced per call).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../src/colour_steps.h"
#include "../src/demosaic_row.h"

namespace wek::develop::test {
namespace {

// What one run yields: the 16-bit image with three samples per pixel, and four histograms of 65536
// counts each, laid end to end.
struct Result {
  std::vector<std::uint16_t> image;
  std::vector<std::int32_t> histograms;
};

// pixels runs demosaicking over the whole image at once; planes pulls one row at a time as three
// float planes through next_planes.
enum class Layout { pixels, planes };

Result demosaic(const std::vector<std::uint16_t>& raw, int w, int h, const DemosaicOptions& opt, bool plain,
                Layout layout = Layout::pixels) {
  // Sets the switch for this run only. It goes back to false before returning, so each call starts
  // from the same state whatever the previous one asked for.
  force_plain_rows(plain);
  // Four rows of w + 3 samples, cut from one buffer and handed over as rows.
  std::vector<std::uint16_t> ring(4 * (static_cast<std::size_t>(w) + 3));
  std::uint16_t* const rows[4] = {ring.data(), ring.data() + w + 3, ring.data() + 2 * (w + 3),
                                  ring.data() + 3 * (w + 3)};
  Result r;
  r.image.resize(3 * raw.size());
  r.histograms.resize(4 * 65536);
  // The flat vector seen as four rows of 65536 counts, the shape demosaicking takes.
  auto* histograms = reinterpret_cast<std::int32_t(*)[65536]>(r.histograms.data());
  if (layout == Layout::pixels) {
    demosaicking(r.image.data(), raw.data(), w, h, opt, histograms, rows);
  } else {
    // Planes back into pixels; a value that is not a whole 16-bit sample spoils the image.
    DemosaicRows rows_of(raw.data(), w, h, opt, histograms, rows);
    // The planes and scratch buffers are reused for every row, so a plane value left unwritten by
    // next_planes would carry over from the previous row.
    std::vector<float> planes(3 * static_cast<std::size_t>(w));
    std::vector<std::uint16_t> scratch(3 * static_cast<std::size_t>(w));
    float* const p[3] = {planes.data(), planes.data() + w, planes.data() + 2 * w};
    for (int i = 0; i < h; ++i) {
      rows_of.next_planes(p, scratch.data());
      for (int j = 0; j < w; ++j)
        for (int c = 0; c < 3; ++c) {
          const float v = p[c][j];
          // A value such as 12.5 fails the round trip through uint16, as do negatives and values
          // above 65535; any such value is written as 0xDEAD instead.
          const bool whole = v >= 0 && v <= 65535 && v == static_cast<float>(static_cast<std::uint16_t>(v));
          r.image[3 * (static_cast<std::size_t>(i) * w + j) + c] = whole ? static_cast<std::uint16_t>(v) : 0xDEAD;
        }
    }
  }
  force_plain_rows(false);
  return r;
}

// Noise of every size, smooth ramps (where edge-adaptive sharpening goes negative) and hard
// steps up to the largest sample, so every limit of the arithmetic is reached.
std::vector<std::uint16_t> random_image(std::mt19937& rng, int w, int h, int style) {
  // Style 0 draws every value from 0 to 65535. Style 1 is a ramp rising 13 per column and 7 per
  // row, plus 0 to 40 of noise. Any other style alternates blocks 3 columns wide and 2 rows high
  // between 0 to 40 and 65495 to 65535.
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  std::uniform_int_distribution<int> any(0, 65535), small(0, 40);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 0;
      switch (style) {
        case 0: v = any(rng); break;
        case 1: v = 1000 + 13 * x + 7 * y + small(rng); break;
        default: v = ((x / 3 + y / 2) % 2) ? 65535 - small(rng) : small(rng); break;
      }
      raw[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(v);
    }
  return raw;
}

// Runs each case four ways on the same image, with the plain loop in pixels as the reference; the
// plain planes run is compared on its image only.
TEST(ConvertVectorRows, DemosaickingMatchesThePlainLoop) {
  // Without vector rows both sides would run the plain loop, so the comparison would show nothing.
  if (!vector_rows_enabled()) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
  // A fixed seed gives the same images on every run, so a failing case can be repeated.
  std::mt19937 rng(20261214);
  const int sizes[][2] = {{2, 2}, {3, 5}, {7, 3}, {8, 2}, {9, 9}, {15, 4}, {16, 7}, {17, 17}, {33, 6}, {65, 11}};
  for (const auto& size : sizes)
    for (int code = 0; code < 4; ++code)
      for (int options = 0; options < 4; ++options) {
        for (int style = 0; style < 3; ++style) {
          // For a given code and options, exactly one of the three styles passes this test, so the
          // loops check 10 sizes times 16 cases, 160 images.
          if ((code + options + style) % 3 != 0) continue;  // each image style in every third case
          const int w = size[0], h = size[1];
          DemosaicOptions opt;
          opt.bayer_code = code;
          // Bits 0 and 1 of options switch strong and adaptive sharpening, so 0 to 3 covers all
          // four combinations.
          opt.strong = options & 1;
          opt.adaptive = options & 2;
          const auto raw = random_image(rng, w, h, style);
          const Result plain = demosaic(raw, w, h, opt, true);
          const Result vector = demosaic(raw, w, h, opt, false);
          const Result vector_planes = demosaic(raw, w, h, opt, false, Layout::planes);
          const Result plain_planes = demosaic(raw, w, h, opt, true, Layout::planes);
          const auto where = ::testing::Message() << w << " x " << h << " code " << code << " strong " << opt.strong
                                                  << " adaptive " << opt.adaptive << " style " << style;
          ASSERT_EQ(vector.image, plain.image) << where;
          ASSERT_EQ(vector.histograms, plain.histograms) << where;
          ASSERT_EQ(vector_planes.image, plain.image) << where;
          ASSERT_EQ(vector_planes.histograms, plain.histograms) << where;
          ASSERT_EQ(plain_planes.image, plain.image) << where;
        }
      }
}

// Six sizes, three styles and three strengths give 54 comparisons; the switch is true for the
// plain run and left false afterwards.
TEST(ConvertVectorRows, NoiseFilterMatchesThePlainLoop) {
  if (!vector_rows_enabled()) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
  std::mt19937 rng(7);
  const int sizes[][2] = {{2, 2}, {3, 3}, {5, 7}, {18, 5}, {33, 9}, {40, 40}};
  for (const auto& size : sizes)
    for (int style = 0; style < 3; ++style)
      for (float strength : {1.0f, 4.0f, 37.5f}) {
        const int w = size[0], h = size[1];
        const auto raw = random_image(rng, w, h, style);
        std::vector<std::uint16_t> plain(raw.size()), vector(raw.size());
        force_plain_rows(true);
        denoise_filter(plain.data(), raw.data(), w, h, 0, strength, 33.0f, 2.4f);
        force_plain_rows(false);
        denoise_filter(vector.data(), raw.data(), w, h, 0, strength, 33.0f, 2.4f);
        ASSERT_EQ(vector, plain) << w << " x " << h << " style " << style << " strength " << strength;
      }
}

TEST(ConvertVectorRows, ColourCorrectionMatchesThePlainLoop) {
  if (!vector_rows_enabled()) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> sample(0, 65535);
  // Forty rounds, each with a fresh random correction; rounds divisible by 5 fill the planes with
  // samples 0 to 7 only.
  for (int round = 0; round < 40; ++round) {
    ColourCorrection c{};
    // Indices 0, 4 and 8 are the diagonal, which starts at 1; every entry is then moved by up to
    // 0.4 either way.
    for (int k = 0; k < 9; ++k) c.matrix[k] = (k % 4 == 0 ? 1.0f : 0.0f) + (unit(rng) - 0.5f) * 0.8f;
    c.dark = static_cast<float>(sample(rng) % 300);
    for (int k = 0; k < 3; ++k) {
      c.white[k] = 200.0f + unit(rng) * 65000.0f;
      c.factor[k] = 0.3f + unit(rng) * 2.0f;
    }
    c.saturation = unit(rng) * 2.0f;
    c.chroma_saturation = unit(rng) * 2.0f;
    // Odd rounds limit the output to 4095, even ones to 65535.
    c.max_value = round % 2 ? 4095.0f : 65535.0f;
    const int n = 1 + round * 7;  // lengths that end anywhere within a vector
    // n runs 1, 8, 15 and on up to 274; since 7 shares no factor with 16, the first 16 rounds
    // already take every remainder modulo 8 and modulo 16.
    std::vector<float> planes(3 * static_cast<std::size_t>(n));
    for (auto& v : planes) v = static_cast<float>(round % 5 == 0 ? sample(rng) % 8 : sample(rng));  // dark rounds too
    std::vector<int> plain(planes.size()), vector(planes.size());
    const float* in[3] = {planes.data(), planes.data() + n, planes.data() + 2 * n};
    force_plain_rows(true);
    color_planes(c, in[0], in[1], in[2], n, plain.data(), plain.data() + n, plain.data() + 2 * n);
    force_plain_rows(false);
    color_planes(c, in[0], in[1], in[2], n, vector.data(), vector.data() + n, vector.data() + 2 * n);
    ASSERT_EQ(vector, plain) << "round " << round;
  }
}

}  // namespace
}  // namespace wek::develop::test
