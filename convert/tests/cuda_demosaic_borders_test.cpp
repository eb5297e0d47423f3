// The CUDA frame's default demosaic at the image's borders (demosaic_borders.h), through the
// exports on the test driver, which runs the module's kernels on the host. The frame takes
// only images above 64 pixels a side.
#include "cuda_conversions.h"
#include "cuda_fake_control.h"
#include "demosaic_borders.h"

namespace wek::develop::test {
namespace {

class CudaDemosaicBorders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : {"kernel_dfpd_1_RGGB", "kernel_dfpd_2_RGGB", "kernel_dfpd_3_RGGB",
                          "post_processing_for16bits_output"})
      ASSERT_TRUE(fake_cuda().wek_fake_cuda_runs_kernel(k)) << "the test driver does not run " << k;
    use_back_end(object_, WEK_GPU_MODE_CUDA);
  }
  // Every size converts on the CUDA frame with the three-pass demosaic and nothing else.
  void TearDown() override {
    const std::string log = log_text();
    EXPECT_NE(log.find("CUDA convert object"), std::string::npos) << "nothing converted on the CUDA frame";
    EXPECT_EQ(log.find("Demosaicking3 CUDA error"), std::string::npos) << log;
    EXPECT_EQ(object_.record().iGpuMode, WEK_GPU_MODE_CUDA) << "a conversion fell back to the CPU";
    EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0) << "the driver saw a misuse (see stderr)";
  }
  const WEK_SensorInfo sensor_ = sensor(16, 1);
  Object object_{WEK_COLOR16_CONVERT, &sensor_};
};

TEST_F(CudaDemosaicBorders, FlatFieldStaysFlatToTheLastPixel) {
  const Size sizes[] = {{1000, 65}, {1001, 66}, {65, 1002}, {66, 1003}, {65, 65}, {66, 67}, {67, 66}};
  expect_flat_fields_stay_flat(object_, sizes);
}

// Ramps of 16 levels a pixel across wide images and down tall ones.
TEST_F(CudaDemosaicBorders, RampsHaveNoStepAtTheBorders) {
  const Size sizes[] = {{1000, 65}, {1001, 66}, {1002, 67}, {1003, 65}, {67, 66}};
  expect_ramps_without_border_steps(object_, sizes);
}

}  // namespace
}  // namespace wek::develop::test
