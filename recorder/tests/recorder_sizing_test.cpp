// Sizing a recording from free memory or free disk space, through the space seam.
#include <limits>

#include "capture_fixture.h"
#include "recorder.h"
#include "sdk.h"

namespace capture_test {
namespace {

using namespace wek::capture;

class SizingTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ASSERT_TRUE(bind_sdk());
  }
  void TearDown() override {
    // Resets the space queries so the lambdas installed by free_space do not reach later tests.
    set_space_queries({});
    CaptureTest::TearDown();
  }
  // Installs queries that report the given free space for any disk path and for memory; an empty
  // optional makes the query fail.
  static void free_space(std::optional<std::uint64_t> disk, std::optional<std::uint64_t> memory) {
    set_space_queries({[disk](const std::filesystem::path&) { return disk; },
                       [memory]() { return memory; }});
  }
};

// 904 + 64 x 16 x 2 is 2952 bytes per image.
constexpr std::uint64_t kUnit64x16 = 904 + 64 * 16 * 2;  // one image with its record

struct SizingCase {
  std::uint16_t mode;
  std::vector<std::uint32_t> weights;
  std::optional<std::uint64_t> available;
  std::uint32_t expected_result;
  std::vector<std::uint32_t> expected_max;
};

// In the last case, weight 1 out of a total near 2^32 gets 75 % of the largest space divided by
// the unit times 2^32, computed in 128 bits, while 0xFFFFFFFF is clamped.
TEST_F(SizingTest, Table) {
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  // With {1, 3} and 400 units of space, 75 % is 300 units, split by weight as 75 and 225; the disk
  // case {2, 1} splits 85 % of 300, 255, as 170 and 85.
  const SizingCase cases[] = {
      // Memory: 75 % of the available memory over the weighted unit.
      {WEK_CAPTURE_MODE_MEMORY, {1}, kUnit64x16 * 100, 0, {75}},
      {WEK_CAPTURE_MODE_MEMORY, {1, 3}, kUnit64x16 * 4 * 100, 0, {75, 225}},
      // Disk: 85 %.
      {WEK_CAPTURE_MODE_FILE, {1}, kUnit64x16 * 100, 0, {85}},
      {WEK_CAPTURE_MODE_FILE, {2, 1}, kUnit64x16 * 3 * 100, 0, {170, 85}},
      // Queries that fail.
      {WEK_CAPTURE_MODE_MEMORY, {1}, std::nullopt, WEK_CAPTURE_ERR_RESOURCE, {0}},
      {WEK_CAPTURE_MODE_FILE, {1}, std::nullopt, WEK_CAPTURE_ERR_RESOURCE, {0}},
      // Large weights and space multiply past 32 and 64 bits: clamped, never wrapped.
      {WEK_CAPTURE_MODE_MEMORY, {0xFFFFFFFF}, big, 0, {0xFFFFFFFF}},
      {WEK_CAPTURE_MODE_MEMORY, {0xFFFFFFFF, 0xFFFFFFFF}, kUnit64x16, 0, {0, 0}},
      {WEK_CAPTURE_MODE_MEMORY,
       {1, 0xFFFFFFFF},
       big,
       0,
       {static_cast<std::uint32_t>(static_cast<unsigned __int128>(big) * 75 / 100 /
                                   (kUnit64x16 << 32)),
        0xFFFFFFFF}},
  };
  for (const SizingCase& c : cases) {
    // Both queries get the same value, so each mode reads the space it uses.
    free_space(c.available, c.available);
    std::vector<HANDLE> cams;
    for (std::size_t i = 0; i < c.weights.size(); ++i) cams.push_back(add("gige_mono12", 64, 16));
    // 99 and 1 are preset so a result the constructor never wrote would show.
    std::vector<std::uint32_t> max(cams.size(), 99);
    std::uint32_t error = 1;
    CRecorder r(cams.data(), c.weights.data(), static_cast<std::uint16_t>(cams.size()), c.mode,
                env_.root().c_str(), max.data(), &error);
    EXPECT_EQ(error, c.expected_result) << "case " << (&c - cases);
    if (error == 0) {
      EXPECT_EQ(max, c.expected_max) << "case " << (&c - cases);
    }
  }
}

TEST_F(SizingTest, MetadataLinesCountForCamerasThatSendThem) {
  HANDLE cam = add("usb3_colour12", 64, 16);
  std::uint16_t mode = 0, size = 0, version = 0;
  ASSERT_EQ(WEK_GetMetaDataMode(cam, &mode, &size, &version), 0u);
  ASSERT_EQ(mode, 1);
  // Metadata counts as whole 64-pixel lines at two bytes per pixel; a size of 68, say, rounds up
  // to 2 lines, 256 bytes.
  const std::uint64_t unit = kUnit64x16 + (size + 63) / 64 * 64 * 2;
  free_space(unit * 10, unit * 10);
  std::uint32_t max = 0, error = 1;
  CRecorder r(&cam, nullptr, 1, WEK_CAPTURE_MODE_MEMORY, nullptr, &max, &error);
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(max, 7u);  // 75 % of ten units
}

// Null and empty give an empty root, a trailing colon is dropped, and a slash is appended unless
// one already ends the text.
TEST(RootPath, DriveTexts) {
  struct Case {
    const char* drive;
    const char* root;
  };
  for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"D", "D/"}, Case{"D:", "D/"},
                        Case{"/data", "/data/"}, Case{"/data/", "/data/"}, Case{"/", "/"}})
    EXPECT_EQ(root_path_of(c.drive), c.root) << (c.drive ? c.drive : "(null)");
}

}  // namespace
}  // namespace capture_test
