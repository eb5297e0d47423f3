// Message boxes of the dialogs on the offscreen platform: questions and notices go to the host's
// prompt hook; without one, a question takes its safe answer and a notice shows in a box over
// its window that blocks no thread and closes by its "OK".
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <vector>

#include "gui_fixture.h"
#include "wek/platform/prompt.h"
#include "window/message_box.h"

namespace wek::win {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using test::on_gui;

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      window_ = new QWidget;
      window_->setWindowTitle("Camera Control Center");
      window_->resize(300, 200);
      window_->show();
    });
  }
  void TearDown() override {
    on_gui([this] { delete window_; });
    platform::set_prompt_hook({});
  }
  // The notice boxes open over the window.
  std::vector<QMessageBox*> boxes() const {
    std::vector<QMessageBox*> open;
    for (QMessageBox* box : window_->findChildren<QMessageBox*>(QLatin1String(kNoticeBoxName))) {
      if (box->isVisible()) open.push_back(box);
    }
    return open;
  }
  QWidget* window_ = nullptr;
};

TEST_F(MessageBoxTest, TheHostAnswersWhenItHasAHookElseTheSafeAnswerOrANoticeBox) {
  struct Case {
    const char* what;
    bool hook;
    PromptButtons buttons;
    PromptAnswer safe, expected;
    bool box_shown;
  } cases[] = {
      {"notice to the host", true, PromptButtons::ok, PromptAnswer::ok, PromptAnswer::ok, false},
      {"question to the host", true, PromptButtons::yes_no, PromptAnswer::no, PromptAnswer::yes, false},
      {"notice without a host", false, PromptButtons::ok, PromptAnswer::ok, PromptAnswer::ok, true},
      {"question without a host", false, PromptButtons::yes_no, PromptAnswer::no, PromptAnswer::no, false},
      {"cancel question without a host", false, PromptButtons::ok_cancel, PromptAnswer::cancel, PromptAnswer::cancel,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::PromptRequest> asked;
    platform::set_prompt_hook(c.hook ? platform::PromptHook([&](const platform::PromptRequest& r) {
      asked.push_back(r);
      return r.buttons == PromptButtons::ok ? PromptAnswer::ok : PromptAnswer::yes;
    })
                                     : platform::PromptHook());
    on_gui([&] {
      // Returns at once in every case: nothing waits for the user.
      EXPECT_EQ(message_box(window_, "Enter a number.", c.buttons, c.safe), c.expected);
      const std::vector<QMessageBox*> open = boxes();
      ASSERT_EQ(open.size(), c.box_shown ? 1u : 0u);
      if (c.box_shown) {
        EXPECT_EQ(open[0]->text(), "Enter a number.");
        EXPECT_EQ(open[0]->windowTitle(), "Camera Control Center");
        EXPECT_EQ(open[0]->windowModality(), Qt::WindowModal);
        delete open[0];
      }
    });
    ASSERT_EQ(asked.size(), c.hook ? 1u : 0u);
    if (c.hook) {
      EXPECT_EQ(asked[0].text, "Enter a number.");
      EXPECT_EQ(asked[0].caption, "Camera Control Center");
    }
  }
}

TEST_F(MessageBoxTest, ANoticeBoxClosesByItsOkAndTheSameNoticeIsNotStacked) {
  on_gui([this] {
    message_box(window_, "Memory below 1.0%! Increase memory.", PromptButtons::ok, PromptAnswer::ok, BoxIcon::error);
    message_box(window_, "Memory below 1.0%! Increase memory.", PromptButtons::ok, PromptAnswer::ok, BoxIcon::error);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0]->icon(), QMessageBox::Critical);
    message_box(window_, "Enter an integer.", PromptButtons::ok, PromptAnswer::ok);
    ASSERT_EQ(boxes().size(), 2u);
    // The newest box is the one that takes the input.
    const std::vector<QMessageBox*> open = boxes();
    for (auto box_it = open.rbegin(); box_it != open.rend(); ++box_it) {
      QMessageBox* box = *box_it;
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      ASSERT_NE(ok, nullptr);
      QTest::mouseClick(ok, Qt::LeftButton);
    }
    EXPECT_TRUE(test::pump_until([this] { return boxes().empty(); })) << "waited for the boxes to close by their OK";
  });
}

}  // namespace
}  // namespace wek::win
