// Grey and pseudo-colour conversions on the OpenCL runtime against the same conversions on the
// CPU frame, through the exports, and the frame's handling of sizes and output memory.
#include <cstring>
#include <filesystem>
#include <string>

#include "opencl_api.h"

namespace wek::develop::test {
namespace {

enum class Out { grey8, grey24, grey32, pseudo24, pseudo32 };

std::uint32_t convert(const Object& o, Out kind, int flags, int w, int h, const std::vector<std::uint16_t>& raw,
                      std::vector<std::uint8_t>& out) {
  const bool wide = kind == Out::grey32 || kind == Out::pseudo32;
  out.assign(output_size(w, h, kind == Out::grey8 ? 1 : wide ? 4 : 3), 0xCD);
  const int f = flags | (wide ? static_cast<int>(WEK_CONVERT_OUTPUT32) : 0);
  switch (kind) {
    case Out::grey8: return api().WEK_Convert16TO8(o.get(), f, 0, w, h, raw.data(), out.data());
    case Out::grey24:
    case Out::grey32: return api().WEK_Convert16TO24(o.get(), f, 0, w, h, raw.data(), out.data());
    default: return api().WEK_Convert16TOPSEUDO(o.get(), f, 0, w, h, raw.data(), out.data());
  }
}

struct GreyCase {
  const char* name;
  int bits;
  std::uint32_t sensor_flags;  // 2: aligned to the most significant bit
  Out out;
  int flags;
  int contrast, gamma, tone_flags;
  int w, h;
  int tolerance;  // 0 where the arithmetic is integer or one division
};

class OpenClGrey : public ::testing::TestWithParam<GreyCase> {};

// Each case converts on the device, then on the CPU frame of the same object, and compares
// the images, the raw histogram and the automatic range.
TEST_P(OpenClGrey, MatchesTheCpuFrame) {
  const GreyCase& c = GetParam();
  WEK_SensorInfo s = sensor(c.bits, c.sensor_flags);
  Object o(WEK_BW_CONVERT, &s);
  ASSERT_EQ(o.create_result(), 0u);
  ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_OPENCL);
  const auto raw = test_image(c.w, c.h, c.bits, c.sensor_flags & 2);
  std::uint8_t table[768];
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[3 * i + 2] = static_cast<std::uint8_t>(i / 2);
  }
  ASSERT_EQ(api().WEK_SetPseudoLut(o.get(), table, 3), 0u);

  const int max = (1 << c.bits) - 1;
  std::vector<std::uint8_t> gpu, cpu;
  o.set_range(max / 10, max - max / 7, c.gamma, c.contrast, c.tone_flags);
  ASSERT_EQ(convert(o, c.out, c.flags, c.w, c.h, raw, gpu), 0u);
  const WEK_Display gpu_range = o.display();
  std::vector<std::int32_t> gpu_hist(o.histogram()->iRaw[0], o.histogram()->iRaw[0] + 65536);

  set_gpu_mode(o, WEK_GPU_MODE_CPU);
  o.set_range(max / 10, max - max / 7, c.gamma, c.contrast, c.tone_flags);
  ASSERT_EQ(convert(o, c.out, c.flags, c.w, c.h, raw, cpu), 0u);
  EXPECT_LE(max_difference(gpu, cpu), c.tolerance);
  if (c.tolerance == 0) {
    EXPECT_EQ(gpu, cpu);
  }
  if (c.flags & WEK_CONVERT_AUTO_MINMAX) {
    const std::vector<std::int32_t> cpu_hist(o.histogram()->iRaw[0], o.histogram()->iRaw[0] + 65536);
    EXPECT_EQ(gpu_hist, cpu_hist);
    EXPECT_EQ(gpu_range.iScaleMin, o.display().iScaleMin);
    EXPECT_EQ(gpu_range.iScaleMax, o.display().iScaleMax);
  }
}

constexpr int kFlipMirror = WEK_CONVERT_FLIP | WEK_CONVERT_MIRROR;
constexpr int kAuto = WEK_CONVERT_AUTO_MINMAX;

INSTANTIATE_TEST_SUITE_P(
    Conversions, OpenClGrey,
    ::testing::Values(
        GreyCase{"grey8_12bit", 12, 0, Out::grey8, 0, 0, 100, 0, 37, 23, 0},
        GreyCase{"grey8_12bit_aligned", 12, 2, Out::grey8, 0, 0, 100, 0, 37, 23, 0},
        GreyCase{"grey8_8bit", 8, 0, Out::grey8, kFlipMirror, 0, 100, 0, 37, 23, 0},
        GreyCase{"grey8_16bit_auto", 16, 0, Out::grey8, kAuto, 0, 100, 0, 64, 48, 0},
        GreyCase{"grey8_14bit_aligned_auto", 14, 2, Out::grey8, kAuto | kFlipMirror, 0, 100, 0, 64, 48, 0},
        GreyCase{"grey8_rows_of_1004", 12, 0, Out::grey8, 0, 0, 100, 0, 1001, 3, 0},
        GreyCase{"grey24_odd_width", 12, 0, Out::grey24, WEK_CONVERT_MIRROR, 0, 100, 0, 33, 17, 0},
        GreyCase{"grey32_flipped", 10, 0, Out::grey32, WEK_CONVERT_FLIP, 0, 100, 0, 33, 17, 0},
        GreyCase{"pseudo24", 12, 0, Out::pseudo24, kAuto, 0, 100, 0, 33, 17, 0},
        GreyCase{"pseudo32_aligned", 12, 2, Out::pseudo32, kFlipMirror, 0, 100, 0, 33, 17, 0},
        GreyCase{"gamma", 12, 0, Out::grey8, 0, 0, 45, 0, 64, 64, 1},
        GreyCase{"contrast_up", 12, 0, Out::grey8, 0, 60, 100, 0, 64, 64, 1},
        GreyCase{"contrast_down_gamma", 16, 0, Out::grey24, 0, -40, 220, 0, 64, 64, 1},
        GreyCase{"bt2020_curve", 12, 0, Out::grey32, 0, 20, 100, 1, 64, 64, 1}),
    [](const ::testing::TestParamInfo<GreyCase>& i) { return std::string(i.param.name); });

TEST(OpenClFrame, ReportsTheDeviceInTheRecord) {
  Object o;
  const WEK_Convert r = o.record();
  ASSERT_EQ(r.iGpuMode, WEK_GPU_MODE_OPENCL);
  EXPECT_EQ(r.dwStatus & WEK_STATUS_OPENCL_FRAME, WEK_STATUS_OPENCL_FRAME);
  const std::string name = r.szDeviceName, memory = r.szDeviceMemory;
  EXPECT_GT(name.size(), 2u);
  EXPECT_EQ(name.substr(name.size() - 2), "\r\n");
  EXPECT_NE(memory.find(";RAM: "), std::string::npos);
  EXPECT_EQ(memory.substr(memory.size() - 4), "MB\r\n");
}

// New output memory of the same size gets the image; the old memory is left alone, and a
// new size makes the buffers again.
TEST(OpenClFrame, FollowsTheCallersOutputMemoryAndSize) {
  Object o;
  o.set_range(0, 4095);
  const auto raw = test_image(40, 30, 12, false);
  std::vector<std::uint8_t> first, second, cpu;
  ASSERT_EQ(convert(o, Out::grey24, 0, 40, 30, raw, first), 0u);
  const std::vector<std::uint8_t> kept = first;
  std::vector<std::uint16_t> other(raw.rbegin(), raw.rend());
  ASSERT_EQ(convert(o, Out::grey24, 0, 40, 30, other, second), 0u);
  EXPECT_EQ(first, kept);
  EXPECT_NE(first, second);
  const auto small = test_image(9, 7, 12, false, 3);
  ASSERT_EQ(convert(o, Out::grey8, 0, 9, 7, small, second), 0u);
  set_gpu_mode(o, WEK_GPU_MODE_CPU);
  ASSERT_EQ(convert(o, Out::grey8, 0, 9, 7, small, cpu), 0u);
  EXPECT_EQ(second, cpu);
}

TEST(OpenClFrame, PseudoColourWithoutATableShowsTheGreyRamp) {
  Object o;
  // Data of 8 bits are one byte per pixel.
  std::vector<std::uint16_t> raw(128);
  for (int i = 0; i < 128; ++i) raw[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(2 * i + ((2 * i + 1) << 8));
  WEK_SensorInfo s = sensor(8);
  ASSERT_EQ(api().WEK_ConvertSetSensorInfo(o.get(), &s), 0u);
  o.set_range(0, 255);
  std::vector<std::uint8_t> pseudo, grey;
  ASSERT_EQ(convert(o, Out::pseudo32, 0, 256, 1, raw, pseudo), 0u);
  ASSERT_EQ(convert(o, Out::grey32, 0, 256, 1, raw, grey), 0u);
  EXPECT_EQ(pseudo, grey);
  EXPECT_NEAR(grey[4 * 200], 200, 1);
}

// A build from source that never finished (the process died in it) leaves the guard refusing
// the program while a cache file exists: Create then gives the object no OpenCL frame and
// its conversions run on the CPU frame.
TEST(OpenClCreate, WithoutAProgramConversionsRunOnTheCpu) {
  { Object warm; }  // the program cache file exists from here on
  const auto settings = programdata() / "wek" / "wek_develop_GPU.ini";
  auto store_state = [&](const char* value) {
    std::FILE* f = std::fopen(settings.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[wek_develop]\nOpenCLOnCPU = 1\nOpenCLState = %s\n", value);
    std::fclose(f);
  };
  store_state("0x7");
  Object o;
  const WEK_Convert r = o.record();
  store_state("0x3");  // the other tests of this process find the guard ready again
  ASSERT_EQ(o.create_result(), 0u);
  EXPECT_EQ(r.dwStatus & WEK_STATUS_OPENCL_FRAME, 0u);
  EXPECT_EQ(r.iGpuMode, WEK_GPU_MODE_CPU);
  o.set_range(0, 4095);
  const std::vector<std::uint16_t> raw(16 * 8, 4095);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(convert(o, Out::grey8, 0, 16, 8, raw, out), 0u);
  EXPECT_EQ(out[0], 255);
}

// The test setting presents the runtime as one of the GPU vendors' kinds: Create then scores
// it with the benchmark, keeps that frame, and caches its program in that kind's form.
TEST(OpenClCreate, GpuVendorKindsOfTheTestSetting) {
  struct Case {
    const char* kind;
    const char* file_prefix;
    bool compressed;
  };
  for (const Case& c : {Case{"2", "wek_convert_NVIDIA_", true}, Case{"3", "wek_convert_AMD_", false}}) {
    wek::testsupport::ScopedEnv setting("WEK_DEVELOP_OPENCL_TEST_KIND", c.kind);
    Object o;
    ASSERT_EQ(o.create_result(), 0u);
    ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_OPENCL) << c.kind;
    o.set_range(0, 4095);
    const auto raw = test_image(30, 20, 12, false);
    std::vector<std::uint8_t> gpu, cpu;
    ASSERT_EQ(convert(o, Out::grey8, 0, 30, 20, raw, gpu), 0u);
    set_gpu_mode(o, WEK_GPU_MODE_CPU);
    ASSERT_EQ(convert(o, Out::grey8, 0, 30, 20, raw, cpu), 0u);
    EXPECT_EQ(gpu, cpu);

    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(shared_program_cache() / "wek")) {
      const std::string name = e.path().filename().string();
      if (name.rfind(c.file_prefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".bin") continue;
      found = true;
      const std::string bytes = wek::testsupport::read_text(e.path());
      ASSERT_GE(bytes.size(), 24u);
      std::uint32_t n = 0, stored = 0, size = 0;
      std::memcpy(&n, bytes.data() + 4, 4);
      std::memcpy(&stored, bytes.data() + 12, 4);
      std::memcpy(&size, bytes.data() + 16, 4);
      EXPECT_EQ(n, 1u);
      EXPECT_EQ(stored + 24u, bytes.size()) << name;
      // The first GPU kind keeps its binary as one zlib stream, the second one raw.
      EXPECT_EQ(stored != size, c.compressed) << name;
      EXPECT_EQ(static_cast<unsigned char>(bytes[24]) == 0x78, c.compressed) << name;
    }
    EXPECT_TRUE(found) << c.file_prefix;
  }
}

}  // namespace
}  // namespace wek::develop::test
