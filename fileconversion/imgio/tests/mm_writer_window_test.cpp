// The writer's questions about a stalled disk as a user meets them: boxes on the test's own X
// server, answered with real keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "mm_gate.h"
#include "wek/testsupport/screen_window.h"

namespace wek::imgio {
namespace {

using namespace test;
using wek::testsupport::ScreenWindow;

const testing::Environment* const kDisplay =
    testing::AddGlobalTestEnvironment(new wek::testsupport::DisplayEnvironment);

TEST(ImgioWriterWindow, TheUserStopsTheWaitOrGoesOnWithoutBeingAskedAgain) {
  struct Case {
    const char* what;
    std::vector<const char*> keys;  // one per box, in the order they come
    int result;
    bool ask_later;  // the writer asks again at the next stall
  } cases[] = {
      {"No stops the wait", {"n"}, kMMWaitFailed, true},
      {"Yes, then not asked again: the wait goes on to its end", {"y", "n"}, kMMWaitFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate g;
    GateSaver s(g, stalled_disk_timings());
    std::vector<std::uint8_t> img(128, 1);
    fill_ring(s, g, img);
    // However the case ends, the disk comes back before the writer is closed.
    const std::unique_ptr<Gate, void (*)(Gate*)> reopen(&g, [](Gate* gate) { gate->set_open(true); });
    wek::testsupport::CallWaitingForUser<int> saved("the save that waits for the stalled disk",
                                                    [&] { return s.SaveImage(img.data(), true, nullptr, 0, nullptr); });
    for (const char* key : c.keys) {
      ScreenWindow box;
      ASSERT_TRUE(ScreenWindow::find("wek_imgio", box));
      if (const char* folder = std::getenv("WEK_SCREENSHOT_DIR")) {
        EXPECT_TRUE(box.save_picture(std::filesystem::path(folder) / (std::string("writer_") + key + ".png")));
      }
      ASSERT_TRUE(box.press(key));
      ASSERT_TRUE(box.closes());
    }
    EXPECT_EQ(saved.result(), c.result);
    EXPECT_EQ(CMMFileSaver::AskOnTimeout(), c.ask_later);
    CMMFileSaver::SetAskOnTimeout(true);
    g.set_open(true);
    EXPECT_EQ(s.Close(true), 0);
  }
}

}  // namespace
}  // namespace wek::imgio
