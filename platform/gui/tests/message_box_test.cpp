// A library's question as the user meets it: asked through the platform library with no hook
// installed, shown in a box on the test's own X server, answered with real keys.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "wek/platform/prompt.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/screen_window.h"

namespace {

using wek::platform::PromptAnswer;
using wek::platform::PromptAnsweredBy;
using wek::platform::PromptButtons;
using wek::testsupport::ScreenWindow;

const testing::Environment* const kDisplay =
    testing::AddGlobalTestEnvironment(new wek::testsupport::DisplayEnvironment);

// Asks on a thread of its own (the question waits for the user); the reply once it is there.
class AskedQuestion {
 public:
  explicit AskedQuestion(wek::platform::PromptRequest request)
      : reply_("the answer to the question", [request] { return wek::platform::ask_user(request); }) {}
  wek::platform::PromptReply reply() { return reply_.result(); }

 private:
  wek::testsupport::CallWaitingForUser<wek::platform::PromptReply> reply_;
};

// Pictures of the boxes for a person to look at, where WEK_SCREENSHOT_DIR names a folder.
void keep_picture(const ScreenWindow& box, const std::string& name) {
  if (const char* folder = std::getenv("WEK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(box.save_picture(std::filesystem::path(folder) / (name + ".png")));
  }
}

TEST(QuestionBox, TheUsersKeyIsTheAnswerAndTheLogLineSaysTheUserGaveIt) {
  struct Case {
    const char* what;
    PromptButtons buttons;
    const char* key;
    PromptAnswer expected;
  } cases[] = {
      {"yes by its key", PromptButtons::yes_no, "y", PromptAnswer::yes},
      {"no by its key", PromptButtons::yes_no, "n", PromptAnswer::no},
      {"escape is no", PromptButtons::yes_no, "Escape", PromptAnswer::no},
      {"enter is the first button", PromptButtons::ok_cancel, "Return", PromptAnswer::ok},
      {"escape is cancel", PromptButtons::retry_cancel, "Escape", PromptAnswer::cancel},
      {"enter is retry", PromptButtons::retry_cancel, "Return", PromptAnswer::retry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wek::platform::PromptRequest request{"wek test: " + std::string(c.what),
                                               "Disk <D:> full.\r\nRetry?\r\n\r\n\tClick \"No\" to stop",
                                               c.buttons, PromptAnswer::cancel, wek::platform::PromptIcon::warning};
    AskedQuestion question(request);
    ScreenWindow box;
    ASSERT_TRUE(ScreenWindow::find(request.caption, box));
    if (c.buttons == PromptButtons::yes_no) keep_picture(box, "question_box");
    ASSERT_TRUE(box.press(c.key));
    const wek::platform::PromptReply reply = question.reply();
    EXPECT_EQ(reply.answer, c.expected);
    EXPECT_EQ(reply.by, PromptAnsweredBy::user);
    EXPECT_EQ(wek::platform::describe_reply(request, reply),
              "question \"" + request.caption + ": Disk <D:> full. Retry? Click \"No\" to stop\" answered \"" +
                  wek::platform::answer_name(c.expected) + "\" by the user");
    EXPECT_TRUE(box.closes());
    // The library's own application has ended with its last window: a process that returns
    // from main next has no Qt running on another thread.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

TEST(QuestionBox, AProgramsHookAnswersAndNoBoxIsShown) {
  int asked = 0;
  const auto previous = wek::platform::set_prompt_hook([&](const wek::platform::PromptRequest&) {
    ++asked;
    return PromptAnswer::retry;
  });
  const wek::platform::PromptRequest request{"wek test: hook", "Disk full.", PromptButtons::retry_cancel,
                                             PromptAnswer::cancel};
  const wek::platform::PromptReply reply = wek::platform::ask_user(request);
  wek::platform::set_prompt_hook(previous);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reply.answer, PromptAnswer::retry);
  EXPECT_EQ(reply.by, PromptAnsweredBy::host);
  EXPECT_EQ(wek::platform::describe_reply(request, reply),
            "question \"wek test: hook: Disk full.\" answered \"Retry\" by the program's prompt hook");
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "no application was made for it";
}

TEST(QuestionBox, AnOffscreenPlatformShowsNothingAndTheSafeAnswerIsTaken) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const wek::platform::PromptRequest request{"wek test: offscreen", "Reset?", PromptButtons::yes_no,
                                             PromptAnswer::no};
  const wek::platform::PromptReply reply = wek::platform::ask_user(request);
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(reply.answer, PromptAnswer::no);
  EXPECT_EQ(reply.by, PromptAnsweredBy::nobody);
}

}  // namespace
