// The question about missing correction data as a user meets it at the open of a short-wave
// infrared camera of the simulated producer: a box on the test's own X server, answered with
// real keys; with the download tool missing, its Yes is told so in a second box and the open
// goes on without correction data.
#include <gtest/gtest.h>

#include <cstdlib>

#include "attach.h"
#include "codes.h"
#include "driver.h"
#include "entry_points.h"
#include "settings.h"
#include "sim_producer.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/screen_window.h"

using namespace gcbridge;
using namespace gcbridge::testing;
using wek::testsupport::ScreenWindow;

namespace {

const ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new wek::testsupport::DisplayEnvironment);

constexpr std::uint32_t kSwir = 2001;
constexpr char kCaption[] = "tq5_gcbridge.dll: WEKSIM swir (2001) (Serial No.: 2001)";

void keep_picture(const ScreenWindow& box, const char* name) {
  if (const char* folder = std::getenv("WEK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(box.save_picture(std::filesystem::path(folder) / name));
  }
}

TEST(GcbridgeSwirQuestionWindow, YesWithoutTheDownloadToolSaysSoAndTheOpenGoesOn) {
  wek::testsupport::IsolatedEnvironment env;
  wek::testsupport::ScopedEnv gentlPath{"GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string()};
  SimProducer& sim = SimProducer::instance();
  ASSERT_NE(sim.lib, nullptr);
  sim.Reset();
  sim.RemoveAllCameras();
  ASSERT_EQ(sim.AddCamera("swir", kSwir, nullptr, 0), 0);
  sim.SetManualMode(kSwir, 1);
  SettingsFile(settingsFilePath()).update(
      [](SettingsDocument& d) { d.set(kSectionConfig, kKeyProducerName, "wek_simproducer.cti"); });

  HANDLE h = nullptr;
  wek::testsupport::CallWaitingForUser<std::uint32_t> open("the open of the camera with its questions",
                                                           [&h] { return entry::openCam(0, &h); });
  ScreenWindow question;
  ASSERT_TRUE(ScreenWindow::find(kCaption, question));
  keep_picture(question, "swir_question.png");
  ASSERT_TRUE(question.press("y"));
  ASSERT_TRUE(question.closes());
  ScreenWindow notice;
  ASSERT_TRUE(ScreenWindow::find(kCaption, notice)) << "the box that says the tool is not there";
  keep_picture(notice, "swir_tool_not_found.png");
  ASSERT_TRUE(notice.press("Return"));
  EXPECT_EQ(open.result(), kOk);
  EXPECT_NE(h, nullptr) << "the camera stays open";
  EXPECT_EQ(sim.GetCounter(kSwir, "closes"), 0);
  if (h != nullptr) entry::closeCam(&h);
  Driver::shutdown();
  sim.Reset();
}

}  // namespace
