// The three-pass demosaic's kernels, run on the host as the test driver runs them, against
// the host reference written from its equations: the bordered grid filled by the five copies
// the frame makes, pitched buffers, the texture read through the driver's resolver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_launch.h"
#include "three_pass_reference.h"

namespace wek::develop::test {
namespace {

constexpr const char* kPhases[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
constexpr std::uint64_t kTexture = 0x7e57;

// A pitched buffer as cuMemAllocPitch gives it: rows rounded up to 64 bytes.
struct Pitched {
  std::size_t pitch;
  std::vector<unsigned char> bytes;
  Pitched(std::size_t row_bytes, int rows) : pitch((row_bytes + 63) / 64 * 64), bytes(pitch * rows, 0) {}
  template <class T>
  T* row(int y) {
    return reinterpret_cast<T*>(bytes.data() + pitch * static_cast<std::size_t>(y));
  }
};

Pitched* g_bayer = nullptr;
int g_gw = 0, g_gh = 0;

wek_fake_cuda::TextureView resolve(std::uint64_t object) {
  if (object != kTexture || !g_bayer) return {};
  return {g_bayer->bytes.data(), g_bayer->pitch, g_gw, g_gh};
}

struct PassResult {
  std::vector<std::uint16_t> bgr;  // w x h pixels without the border
  std::vector<std::int32_t> hist[4];
};

// The frame's three-pass demosaic with the host runner in place of the device.
PassResult three_pass(const std::vector<std::uint16_t>& raw, int w, int h, int code, bool with_hist, unsigned char leave_out) {
  const int gw = (w + 4) & ~1, gh = h + 4;
  Pitched bayer(2 * static_cast<std::size_t>(gw) + 2, gh), colour(6 * static_cast<std::size_t>(gw) + 2, gh),
      map(static_cast<std::size_t>(gw) + 2, gh);
  // Five copies: the image 2 in; its first and last two rows above and below; then, over all
  // rows, columns w and w + 1 to the right and columns 2 and 3 to the left.
  auto copy_rows = [&](int from_image_row, int to_row) {
    std::memcpy(bayer.row<std::uint16_t>(to_row) + 2, raw.data() + static_cast<std::size_t>(from_image_row) * w, 2 * w);
  };
  for (int y = 0; y < h; ++y) copy_rows(y, y + 2);
  copy_rows(0, 0);
  copy_rows(1, 1);
  copy_rows(h - 2, h + 2);
  copy_rows(h - 1, h + 3);
  for (int y = 0; y < gh; ++y) {
    std::uint16_t* r = bayer.row<std::uint16_t>(y);
    for (int k = 0; k < gw - w - 2; ++k) r[w + 2 + k] = r[w + k];
    r[0] = r[2];
    r[1] = r[3];
  }
  g_bayer = &bayer;
  g_gw = gw;
  g_gh = gh;
  wek_fake_cuda::set_texture_resolver(resolve);

  PassResult out;
  for (auto& bins : out.hist) bins.assign(65536, 0);
  const LaunchShape shape = tiles(gw, gh, 8, 8);
  const std::string phase = kPhases[code];
  const int stride = static_cast<int>(colour.pitch / 2), map_stride = static_cast<int>(map.pitch);
  auto* rgb = colour.row<std::uint16_t>(0);
  auto* dir = map.row<unsigned char>(0);
  if (with_hist)
    EXPECT_TRUE(run_on_host(("kernel_dfpd_1_" + phase + "_h").c_str(), shape, rgb, kTexture, gw, gh, stride, dir,
                            map_stride, 0, 65535, dev(out.hist[0]), dev(out.hist[1]), dev(out.hist[2]),
                            dev(out.hist[3]), leave_out, w));
  else
    EXPECT_TRUE(run_on_host(("kernel_dfpd_1_" + phase).c_str(), shape, rgb, kTexture, gw, gh, stride, dir,
                            map_stride, 0, 65535));
  EXPECT_TRUE(run_on_host(("kernel_dfpd_2_" + phase).c_str(), shape, rgb, gw, gh, stride, 0, 65535));
  EXPECT_TRUE(
      run_on_host(("kernel_dfpd_3_" + phase).c_str(), shape, rgb, gw, gh, stride, dir, map_stride, 0, 65535));
  wek_fake_cuda::set_texture_resolver(nullptr);
  g_bayer = nullptr;
  // Without the border: 12 bytes and 2 rows in.
  out.bgr.resize(3 * static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(out.bgr.data() + 3 * static_cast<std::size_t>(y) * w, colour.row<std::uint16_t>(y + 2) + 6, 6 * w);
  return out;
}

std::vector<std::uint16_t> as_rgb(std::vector<std::uint16_t> v) {
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
  return v;
}

struct Size {
  int w, h;
};

TEST(CudaThreePass, MatchesTheReferenceForEveryPhaseAndWidth) {
  const Size sizes[] = {{2, 2}, {3, 3}, {10, 6}, {11, 7}, {20, 17}, {33, 9}};
  for (const Size& s : sizes)
    for (int code = 0; code < 4; ++code) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " " << kPhases[code]);
      const auto raw = raw_image(s.w, s.h, 16, static_cast<unsigned>(s.w * 4 + code));
      const ThreePassResult ref = three_pass_reference(raw, s.w, s.h, code);
      const PassResult plain = three_pass(raw, s.w, s.h, code, false, 0);
      EXPECT_EQ(as_rgb(plain.bgr), ref.rgb);
      const PassResult counted = three_pass(raw, s.w, s.h, code, true, 0);
      EXPECT_EQ(counted.bgr, plain.bgr);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(counted.hist[k], ref.hist[static_cast<std::size_t>(k)]) << k;
    }
}

// Every sample v: red, green and blue v everywhere (the tie of CV and CH takes the horizontal
// green, which is v as well).
TEST(CudaThreePass, UniformImageStaysUniform) {
  for (int code = 0; code < 4; ++code) {
    const std::vector<std::uint16_t> raw(15 * 8, 4321);
    const PassResult r = three_pass(raw, 15, 8, code, false, 0);
    for (std::uint16_t v : r.bgr) ASSERT_EQ(v, 4321) << kPhases[code];
  }
}

// Rows of 1000 + 10 y^2: along a row nothing changes, down a column the change is the same
// everywhere, so CV and CH are both 0 inside the image while the vertical green lies 10
// below the horizontal one. The tie takes the horizontal green.
TEST(CudaThreePass, TiesTakeTheHorizontalGreen) {
  const int w = 12, h = 16;
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) raw[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(1000 + 10 * y * y);
  for (int code = 0; code < 4; ++code) {
    const PassResult r = three_pass(raw, w, h, code, false, 0);
    EXPECT_EQ(as_rgb(r.bgr), three_pass_reference(raw, w, h, code).rgb) << kPhases[code];
    for (int y = 4; y < h - 4; ++y)
      for (int x = 2; x < w - 2; ++x)
        EXPECT_EQ(r.bgr[3 * (static_cast<std::size_t>(y) * w + x) + 1], 1000 + 10 * y * y) << x << "," << y;
  }
}

// The left-out area (columns 17..292, rows 0..7) in image coordinates, for odd and even
// widths whose bordered widths are the same.
TEST(CudaThreePass, HistogramsLeaveOutTheTopLeftArea) {
  for (int w : {300, 301}) {
    const int h = 9;
    const std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h, 77);
    for (unsigned char leave_out : {0, 1}) {
      const PassResult r = three_pass(raw, w, h, 1, true, leave_out);
      const int counted = r.hist[0][77] + r.hist[1][77] + r.hist[2][77] + r.hist[3][77];
      EXPECT_EQ(counted, w * h - (leave_out ? 2208 : 0)) << w;
    }
  }
}

// A texture the driver does not know fails the launch instead of reading anywhere.
TEST(CudaThreePass, UnknownTextureFailsTheLaunch) {
  std::vector<std::uint16_t> rgb(3 * 16);
  std::vector<unsigned char> map(16);
  wek_fake_cuda::set_texture_resolver(resolve);
  EXPECT_FALSE(run_on_host("kernel_dfpd_1_RGGB", tiles(4, 4, 8, 8), dev(rgb), std::uint64_t{99}, 4, 4, 12, dev(map),
                           4, 0, 65535));
  wek_fake_cuda::set_texture_resolver(nullptr);
  EXPECT_FALSE(run_on_host("kernel_dfpd_1_RGGB", tiles(4, 4, 8, 8), dev(rgb), kTexture, 4, 4, 12, dev(map), 4, 0,
                           65535));
}

}  // namespace
}  // namespace wek::develop::test
