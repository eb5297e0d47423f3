// The OpenCL grey pipeline where the back ends must agree: the noise filter, which the frame
// runs on the raw image before the display values (the CPU's filter step, then the CPU's grey
// conversion, give the same bytes), and a pseudo-colour table taken away again.
#include <string>

#include "grey_noise_agreement.h"
#include "opencl_api.h"
#include "pseudo_table_reset.h"

namespace wek::develop::test {
namespace {

void expect_ran_on_opencl() {
  EXPECT_NE(log_text().find("OpenCL convert object"), std::string::npos) << "nothing converted on the OpenCL frame";
}

TEST(OpenClPseudoTable, NoTableResetsToTheGreyRamp) {
  check_table_reset(WEK_GPU_MODE_OPENCL, {37, 21}, {64, 40});
  expect_ran_on_opencl();
}

class OpenClGreyNoiseFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(OpenClGreyNoiseFilter, GivesWhatTheCpuFilterGives) {
  check_grey_noise_filter(GetParam(), WEK_GPU_MODE_OPENCL);
  expect_ran_on_opencl();
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, OpenClGreyNoiseFilter,
    ::testing::Values(FilterCase{"grey8_12bit_odd_size", 12, 0, Out::grey8, 0, 400, 41, 23},
                      FilterCase{"grey24_aligned", 12, 2, Out::grey24, WEK_CONVERT_FLIP, 700, 40, 30},
                      FilterCase{"grey32_8bit", 8, 0, Out::grey32, WEK_CONVERT_MIRROR, 100, 33, 20},
                      FilterCase{"grey8_16bit_auto_range", 16, 0, Out::grey8, WEK_CONVERT_AUTO_MINMAX, 400, 48, 31}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace wek::develop::test
