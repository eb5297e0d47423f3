// The OpenCL frame's default demosaic at the image's borders (demosaic_borders.h), on the
// OpenCL runtime through the exports.
#include "demosaic_borders.h"
#include "opencl_api.h"

namespace wek::develop::test {
namespace {

struct Size {
  int w, h;
};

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
  for (const Size& z : sizes)
    for (int code = 0; code < 4; ++code) {
      SCOPED_TRACE(::testing::Message() << z.w << " x " << z.h << " " << kBayerPhases[code]);
      EXPECT_EQ(pixels_off_flat(convert48(object_, code, z.w, z.h, bayer_field(z.w, z.h, code, 0, 0))), "");
    }
}

// Ramps of 16 levels a pixel across wide images and down tall ones.
TEST_F(OpenClDemosaicBorders, RampsHaveNoStepAtTheBorders) {
  const Size sizes[] = {{1000, 9}, {1001, 10}, {1002, 11}, {1003, 12}, {20, 13}, {21, 14}};
  for (const Size& z : sizes)
    for (int code = 0; code < 4; ++code)
      for (const bool along_x : {true, false}) {
        const int w = along_x ? z.w : z.h, h = along_x ? z.h : z.w;
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " " << kBayerPhases[code]);
        const auto raw = bayer_field(w, h, code, along_x ? 16 : 0, along_x ? 0 : 16);
        EXPECT_EQ(border_steps(convert48(object_, code, w, h, raw), along_x, 0), "");
      }
}

}  // namespace
}  // namespace wek::develop::test
