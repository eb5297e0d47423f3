// Images saved by the file recorder keep the camera's order. The camera here is ahead of the
// recorder all the time, as behind a slow writer: every image it makes waits for a buffer and
// goes into the next one the moment the recorder queues it, so the recorder finds several
// buffers finished at once, and buffers whose image the camera spoilt are queued again early.
// Each image read back must be the one the camera made in that place.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "wek/testsupport/scoped_env.h"

namespace capture_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kW = 64, kH = 16;
constexpr std::uint32_t kRequired = 24;

class SaveOrderTest : public ExportTest {
 protected:
  // The camera's number in image `index` as the recorder reads it back from its files.
  static std::uint32_t frame_at(void* rec, HANDLE cam, std::uint32_t index) {
    return stamped_at(rec, cam, index, kW, kH);
  }

  wek::testsupport::TempDir root_;
};

TEST_F(SaveOrderTest, EveryImageIsSavedUnderItsOwnNumber) {
  struct Case {
    const char* what;
    std::uint16_t type;
    std::set<std::uint32_t> spoilt;  // camera images that end their buffer with an error
  };
  const Case cases[] = {
      {"single TIFF files", WEK_CAPTURE_FILE_TIF, {}},
      {"single TIFF files, one image spoilt", WEK_CAPTURE_FILE_TIF, {3}},
      {"single TIFF files, images spoilt alone and in a row", WEK_CAPTURE_FILE_TIF,
       {2, 7, 8, 15, 16, 17}},
      {"multi-image TIFF, images spoilt", WEK_CAPTURE_FILE_MULTITIF, {3, 7, 8}},
      {"wekraw, images spoilt", WEK_CAPTURE_FILE_WEKRAW, {5, 6, 12}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE cam = add("gige_mono12", kW, kH);
    const std::string drive = root_.path().string();
    void* rec = create({cam}, WEK_CAPTURE_MODE_FILE, nullptr, drive.c_str());
    ASSERT_NE(rec, nullptr);
    const std::string path = (root_.path() / ("take" + std::to_string(n++) + ".tif")).string();
    std::uint32_t required[1] = {kRequired};
    ASSERT_EQ(WEK_CaptureInit(rec, required, 1, c.type, 0, path.c_str(), nullptr), 0u);
    for (std::uint32_t image : c.spoilt) ASSERT_EQ(WEK_Sim_FailImage(cam, image, 0), 0u);

    start(rec, cam);
    const std::uint32_t made = kRequired + static_cast<std::uint32_t>(c.spoilt.size());
    const std::uint64_t p = period(cam);
    for (std::uint32_t i = 0; i < made; ++i) WEK_Sim_AdvanceClock(p);
    wait_stopped(rec, cam);
    ASSERT_EQ(status(rec, cam).processed, kRequired);

    // The camera's images in order, without the spoilt ones.
    std::vector<std::uint32_t> expected, read;
    for (std::uint32_t frame = 1; expected.size() < kRequired; ++frame)
      if (!c.spoilt.count(frame)) expected.push_back(frame);
    for (std::uint32_t i = 0; i < kRequired; ++i) read.push_back(frame_at(rec, cam, i));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

}  // namespace
}  // namespace capture_test
