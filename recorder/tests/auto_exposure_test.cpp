// Auto exposure settings and sample blocks of the per-camera recorder base.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "capture_fixture.h"
#include "sdk.h"
#include "test_recorder.h"

namespace capture_test {
namespace {

using namespace wek::capture;

// Each test binds the SDK first; a failed bind stops the test before any recorder is built.
class AutoExposureTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ASSERT_TRUE(bind_sdk());
  }
  // A recorder over a camera of w x h, initialised.
  std::unique_ptr<TestRecorder> over(std::uint16_t w, std::uint16_t h) {
    WEK_SimCamera c = describe("gige_mono12");
    c.description.maxWidthStd = c.description.maxWidthExt = 2048;
    c.description.maxHeightStd = c.description.maxHeightExt = 2048;
    // These limits, 20000 ns and 2000 ms, are the ones SettingLimits checks the auto exposure
    // range against.
    c.description.minExposureNs = 20000;
    c.description.maxExposureMs = 2000;
    HANDLE cam = add(c, w, h);
    // Uses mode word 2, then init with 4 required images of type 1, so every recorder here starts
    // initialised; a failed init is reported, but the recorder is still returned.
    auto r = std::make_unique<TestRecorder>(2, cam, w, h, 0, 0);
    EXPECT_EQ(r->init(4, 1), 0u);
    return r;
  }
  static std::vector<std::pair<int, int>> blocks(const TestRecorder& r) {
    std::vector<std::pair<int, int>> out;
    // The region list holds linear pixel offsets ended by a negative entry; x = offset % width and
    // y = offset / width, so 348 + 124 * 1024 gives (348, 124).
    for (const std::int32_t e : r.autoExpRegions()) {
      if (e < 0) break;
      out.emplace_back(e % r.width(), e / r.width());
    }
    return out;
  }
};

TEST_F(AutoExposureTest, RegionsAtInitFollowTheImageSize) {
  EXPECT_EQ(blocks(*over(2048, 2048)).size(), 17u);
  const auto small = blocks(*over(1024, 1024));
  ASSERT_EQ(small.size(), 16u);
  // A 1024-pixel image gets a 4 x 4 grid of offsets 224 apart, starting at 124: 124, 348, 572 and
  // 796 on each axis.
  const int at[4] = {124, 348, 572, 796};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(small[j * 4 + i], std::make_pair(at[i], at[j]));
}

TEST_F(AutoExposureTest, RegionTypes) {
  struct Case {
    std::uint16_t w, h, type;
    std::vector<std::uint16_t> x0, y0;
    std::uint32_t result;
    std::size_t blocks;
  };
  // A refused setting clears the regions set at init: a 2048 image starts with 17, yet type 5
  // leaves 0. The exception is a type 4 list refused at its second point, which keeps the blocks
  // of the first. Type 3 on 250 x 600 is accepted with no blocks.
  const std::vector<Case> cases = {
      {2048, 2048, 0, {}, {}, 0, 17},
      {1000, 1000, 0, {}, {}, WEK_CAPTURE_ERR_RANGE, 0},
      {1000, 1000, 1, {}, {}, 0, 17},
      {1000, 800, 1, {}, {}, WEK_CAPTURE_ERR_RANGE, 0},
      {1300, 1300, 2, {}, {}, 0, 36},
      {1300, 1200, 2, {}, {}, WEK_CAPTURE_ERR_RANGE, 0},
      {250, 600, 3, {}, {}, 0, 0},
      {2048, 2048, 3, {}, {}, 0, 64},
      {600, 600, 4, {1}, {1}, 0, 9},
      {600, 600, 4, {101}, {1}, WEK_CAPTURE_ERR_RANGE, 0},
      {600, 600, 4, {1, 101}, {1, 1}, WEK_CAPTURE_ERR_RANGE, 9},  // the first point stays
      {600, 600, 4, {0}, {1}, WEK_CAPTURE_ERR_RANGE, 0},          // points are 1-based
      {600, 600, 4, {1}, {0}, WEK_CAPTURE_ERR_RANGE, 0},
      {2048, 2048, 4, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, WEK_CAPTURE_ERR_RANGE, 0},
      {2048, 2048, 4, {}, {}, WEK_CAPTURE_ERR_RANGE, 0},
      {2048, 2048, 5, {}, {}, WEK_CAPTURE_ERR_RANGE, 0},
  };
  for (const Case& c : cases) {
    auto r = over(c.w, c.h);
    EXPECT_EQ(r->setAutoExpRegions(c.type, c.x0.empty() ? nullptr : c.x0.data(),
                                   c.y0.empty() ? nullptr : c.y0.data(),
                                   static_cast<std::uint16_t>(c.x0.size())),
              c.result)
        << c.w << "x" << c.h << " type " << c.type;
    EXPECT_EQ(blocks(*r).size(), c.blocks) << c.w << "x" << c.h << " type " << c.type;
  }
  auto r = over(600, 600);
  const std::uint16_t one = 1;
  ASSERT_EQ(r->setAutoExpRegions(4, &one, &one, 1), 0u);
  // The one 1-based point (1, 1) on a 600 x 600 image becomes a 3 x 3 grid of blocks 200 pixels
  // apart, starting at offset 0.
  const std::vector<std::pair<int, int>> expected = {{0, 0},   {200, 0},   {400, 0},
                                                     {0, 200}, {200, 200}, {400, 200},
                                                     {0, 400}, {200, 400}, {400, 400}};
  EXPECT_EQ(blocks(*r), expected);
  // A null x list gives the handle error, not the range error.
  EXPECT_EQ(r->setAutoExpRegions(4, nullptr, &one, 1), WEK_CAPTURE_ERR_HANDLE);
}

// Limits against a camera of 20 us to 2000 ms.
TEST_F(AutoExposureTest, SettingLimits) {
  auto r = over(64, 16);
  struct Case {
    std::uint16_t smoothness;
    std::uint32_t minimum, maximum;
    std::uint16_t base;
    std::uint32_t result;
  };
  // Smoothness must be 1 to 10, base 1 or 2, and the minimum below the maximum. The cases fit base
  // 1 counting microseconds and base 2 milliseconds: 10 falls under the camera's 20 us, and 5000
  // lies over its 2000 ms.
  for (const Case& c : {Case{0, 500, 2000, 1, WEK_CAPTURE_ERR_RANGE},
                        Case{11, 500, 2000, 1, WEK_CAPTURE_ERR_RANGE},
                        Case{10, 500, 2000, 1, 0}, Case{1, 500, 2000, 3, WEK_CAPTURE_ERR_RANGE},
                        Case{1, 2000, 2000, 1, WEK_CAPTURE_ERR_RANGE},
                        Case{1, 10, 2000, 1, WEK_CAPTURE_ERR_RANGE},
                        Case{1, 1, 5000, 2, WEK_CAPTURE_ERR_RANGE},
                        Case{1, 1, 2000, 2, 0},
                        // A maximum that overflows 32 bits in nanoseconds; the camera's own.
                        Case{1, 4000000, 4294967295u, 2, WEK_CAPTURE_ERR_RANGE},
                        Case{1, 1000, 2000000, 1, 0}})
    EXPECT_EQ(r->setAutoExposure(true, c.smoothness, c.minimum, c.maximum, c.base), c.result)
        << c.smoothness << " " << c.minimum << " " << c.maximum << " base " << c.base;
  // Switching off is accepted even with base 9 and zero limits, and it clears the status flag.
  EXPECT_EQ(r->setAutoExposure(false, 0, 0, 0, 9), 0u);
  EXPECT_FALSE(r->status().autoExposure);
  // A recorder that was never initialised, here with a null camera, refuses the setting as not
  // initialised.
  TestRecorder uninitialised(2, nullptr, 64, 16, 0, 0);
  EXPECT_EQ(uninitialised.setAutoExposure(true, 1, 500, 2000, 1), WEK_CAPTURE_ERR_NOT_INIT);
}

}  // namespace
}  // namespace capture_test
