// The OpenCL frame's default demosaic at the image's borders (demosaic_borders.h), on the
// OpenCL runtime through the exports.
#include "demosaic_borders.h"
#include "opencl_api.h"

namespace wek::develop::test {
namespace {

class OpenClDemosaicBorders : public ::testing::Test {
 protected:
  void SetUp() override { use_back_end(object_, WEK_GPU_MODE_OPENCL); }
  // Every size converts on the OpenCL frame, which logs its start-up for each new size.
  void TearDown() override {
    EXPECT_NE(log_text().find("OpenCL convert object"), std::string::npos) << "nothing converted on the OpenCL frame";
  }
  const WEK_SensorInfo sensor_ = sensor(16, 1);
  Object object_{WEK_COLOR16_CONVERT, &sensor_};
};

TEST_F(OpenClDemosaicBorders, FlatFieldStaysFlatToTheLastPixel) {
  const Size sizes[] = {{1000, 9}, {1001, 10}, {1002, 11}, {1003, 12}, {9, 1001}, {16, 10},
                        {15, 9},   {17, 11},   {2, 2},     {3, 3},     {5, 4},    {6, 7}};
  expect_flat_fields_stay_flat(object_, sizes);
}

// Ramps of 16 levels a pixel across wide images and down tall ones.
TEST_F(OpenClDemosaicBorders, RampsHaveNoStepAtTheBorders) {
  const Size sizes[] = {{1000, 9}, {1001, 10}, {1002, 11}, {1003, 12}, {20, 13}, {21, 14}};
  expect_ramps_without_border_steps(object_, sizes);
}

}  // namespace
}  // namespace wek::develop::test
