// The CUDA grey pipeline where the back ends must agree, through the exports on the test
// driver (the module's kernels run on the host): the noise filter against the CPU's filter
// step, and a pseudo-colour table taken away again. The frame takes only images above 64
// pixels a side.
#include <string>

#include "cuda_fake_control.h"
#include "grey_noise_agreement.h"
#include "pseudo_table_reset.h"

namespace wek::develop::test {
namespace {

class CudaGrey : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : {"shift_bits", "copy_8to16bits", "denoise_filter", "set_offset_and_gain_bw",
                          "set_offset_and_gain_bw_hist", "copy_pixels_bw"})
      ASSERT_TRUE(fake_cuda().wek_fake_cuda_runs_kernel(k)) << "the test driver does not run " << k;
  }
  void TearDown() override {
    EXPECT_NE(log_text().find("CUDA convert object"), std::string::npos) << "nothing converted on the CUDA frame";
    EXPECT_EQ(fake_cuda().wek_fake_cuda_context_depth(), 0) << "a pushed context was not popped";
    EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0) << "the driver saw a misuse (see stderr)";
  }
};

// The table also reaches the device when it is set before the device memory exists, and
// when the memory is made again for a new size.
TEST_F(CudaGrey, NoTableResetsToTheGreyRamp) { check_table_reset(WEK_GPU_MODE_CUDA, {97, 65}, {130, 70}); }

class CudaGreyNoiseFilter : public CudaGrey, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CudaGreyNoiseFilter, GivesWhatTheCpuFilterGives) { check_grey_noise_filter(GetParam(), WEK_GPU_MODE_CUDA); }

INSTANTIATE_TEST_SUITE_P(
    Conversions, CudaGreyNoiseFilter,
    ::testing::Values(FilterCase{"grey8_12bit_odd_size", 12, 0, Out::grey8, 0, 400, 97, 67},
                      FilterCase{"grey24_aligned", 12, 2, Out::grey24, WEK_CONVERT_FLIP, 700, 80, 66},
                      FilterCase{"grey32_8bit", 8, 0, Out::grey32, WEK_CONVERT_MIRROR, 100, 65, 70},
                      FilterCase{"grey8_16bit_auto_range", 16, 0, Out::grey8, WEK_CONVERT_AUTO_MINMAX, 400, 96, 65}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace wek::develop::test
