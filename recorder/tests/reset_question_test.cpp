// The reset's question as a user meets it: a box on the test's own X server, answered with a
// real key, and what the answer does to the recorders, seen through the exports.
#include "capture_fixture.h"
#include "wek/testsupport/screen_window.h"


namespace capture_test {
namespace {

const testing::Environment* const kDisplay =
    testing::AddGlobalTestEnvironment(new wek::testsupport::DisplayEnvironment);

using ResetQuestionTest = ExportTest;

TEST_F(ResetQuestionTest, YesResetsAndNoKeepsTheActiveRecorder) {
  struct Case {
    const char* key;
    std::uint32_t reset;   // WEK_CaptureResetLib's result
    std::uint32_t delete_after;  // deleting the recorder afterwards
  } cases[] = {
      {"n", WEK_CAPTURE_ERR_DECLINED, 0},
      {"y", 0, WEK_CAPTURE_ERR_NO_RECORDER},
  };
  HANDLE cam = add("gige_mono12");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    void* rec = create({cam});
    ASSERT_NE(rec, nullptr);
    wek::testsupport::CallWaitingForUser<std::uint32_t> reset("the reset with its question",
                                                               [] { return WEK_CaptureResetLib(false); });
    wek::testsupport::ScreenWindow box;
    ASSERT_TRUE(wek::testsupport::ScreenWindow::find("WEK_Capture.dll", box));
    if (const char* folder = std::getenv("WEK_SCREENSHOT_DIR")) {
      EXPECT_TRUE(box.save_picture(std::filesystem::path(folder) / "reset_question.png"));
    }
    ASSERT_TRUE(box.press(c.key));
    EXPECT_EQ(reset.result(), c.reset);
    EXPECT_EQ(WEK_CaptureDelete(rec), c.delete_after);
  }
}

}  // namespace
}  // namespace capture_test
