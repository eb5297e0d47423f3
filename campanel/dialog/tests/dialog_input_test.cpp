// The settings dialog used as a user uses it: opened through the exports for a simulated camera
// on an X server of the test's own (Xvfb), clicked and typed into with real input events from
// xdotool, and what the camera took read back through the camera library.
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "controls/time_edit.h"
#include "pages/tests/described_camera.h"
#include "pages/timing_page.h"
#include "x_input.h"

namespace wek::campanel::test {
namespace {

constexpr std::uint32_t kAccept = 0x8100;
constexpr std::uint32_t kChange = 0x8101;
constexpr LPARAM kExposureChange = (1 << 8) | 2;  // category timing, item exposure

// A point on the right half of character `index` of the edit's text, in screen coordinates:
// there the cursor would go to the edge after the character, the caret must not.
QPoint over_character(QLineEdit* edit, int index) {
  const int y = edit->height() / 2;
  int middle = 0;  // the cursor goes to the nearer edge: past the middle, the one after it
  while (middle < edit->width() && edit->cursorPositionAt(QPoint(middle, y)) <= index) ++middle;
  return edit->mapToGlobal(QPoint(middle + 1, y));
}

class DialogInputTest : public testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera("cl_fast_mono16");
    ASSERT_EQ(WEK_OpenDialogCam(&dialog_, camera_, caller_.handle(), 0, kAccept, kChange, 10, 10, nullptr), 0u);
  }
  void TearDown() override {
    if (dialog_ != nullptr) {
      EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    }
    WEK_Sim_Reset();
  }

  controls::CTimeEdit* exposure_edit() const {
    auto* page = dynamic_cast<pages::COptionsDlgTiming*>(window_of(dialog_)->page(pages::PageKind::timing));
    return page != nullptr ? page->exposure_edit() : nullptr;
  }
  QPoint over_exposure_character(int index) const {
    QPoint at;
    on_gui([&] { at = over_character(exposure_edit(), index); });
    return at;
  }
  // The exposure the camera has, in microseconds.
  std::uint32_t camera_exposure_us() const {
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t delay_base = 0, exposure_base = 0;
    if (WEK_GetDelayExposureTime(camera_, &delay, &exposure, &delay_base, &exposure_base) != 0) return 0;
    return exposure_base == 2 ? exposure * 1000 : exposure_base == 0 ? exposure / 1000 : exposure;
  }
  std::string exposure_state() const {
    std::string text;
    on_gui([&] {
      controls::CTimeEdit* e = exposure_edit();
      text = "\"" + e->text().toStdString() + "\", caret " + std::to_string(e->caret()) + " on \"" +
             e->selectedText().toStdString() + "\"";
    });
    return text + ", camera " + std::to_string(camera_exposure_us()) + " us";
  }
  // The exposure edit shows `text` with the caret on the character at `caret`, and the camera
  // took `exposure_us`.
  testing::AssertionResult exposure_is(const std::string& text, int caret, std::uint32_t exposure_us) const {
    return testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] {
            controls::CTimeEdit* e = exposure_edit();
            shown = e->text().toStdString() == text && e->caret() == caret && e->selectionStart() == caret &&
                    e->selectedText().size() == 1;
          });
          return shown && camera_exposure_us() == exposure_us;
        },
        "exposure \"" + text + "\" with the caret on " + std::to_string(caret) + ", camera " +
            std::to_string(exposure_us) + " us",
        [&] { return exposure_state(); });
  }
  // The caret on the character at `index`, selected for typing over.
  testing::AssertionResult caret_on(int index) const {
    return testsupport::eventually(
        [&] {
          bool on = false;
          on_gui([&] {
            controls::CTimeEdit* e = exposure_edit();
            on = e->hasFocus() && e->caret() == index && e->selectionStart() == index && e->selectedText().size() == 1;
          });
          return on;
        },
        "the caret on character " + std::to_string(index), [&] { return exposure_state(); });
  }
  std::uint32_t status() const {
    std::uint32_t s = 0;
    EXPECT_EQ(WEK_GetStatusDialogCam(dialog_, &s), 0u);
    return s;
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
};

TEST_F(DialogInputTest, AClickPutsTheCaretOnTheDigitUnderTheMouseAndTypingOvertypesIt) {
  // The exposure shows min:s:ms:us, 10 ms at first; each step goes on from what the one before
  // left.
  struct Step {
    int click;        // the character clicked
    const char* key;  // the digit typed there
    const char* text;
    int caret;  // after the digit: the next one, the last one stays
    std::uint32_t exposure_us;
  } steps[] = {
      {7, "2", "00:00:020:000", 8, 20000},        // milliseconds
      {4, "1", "00:01:020:000", 6, 1020000},      // seconds: the caret skips the separator
      {12, "5", "00:01:020:005", 12, 1020005},    // the last microsecond digit
      {10, "3", "00:01:020:305", 11, 1020305},    // the first microsecond digit
      {3, "0", "00:01:020:305", 4, 1020305},      // an unchanged digit still moves the caret
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "click on character " << s.click << ", then " << s.key);
    click_at(over_exposure_character(s.click));
    ASSERT_TRUE(caret_on(s.click));
    xdotool({"type", "--delay", "50", s.key});
    EXPECT_TRUE(exposure_is(s.text, s.caret, s.exposure_us));
  }
}

class AcceptTest : public DialogInputTest {
 protected:
  // Types a new exposure and leaves the edit by `accept` (Enter, or a click on Accept): the
  // caller hears of the change before the accept message and of nothing after it, and the
  // dialog shows no change pending.
  void type_exposure_and_accept(const std::function<void()>& accept) {
    click_at(over_exposure_character(7));
    ASSERT_TRUE(caret_on(7));
    xdotool({"type", "--delay", "50", "3"});
    ASSERT_TRUE(exposure_is("00:00:030:000", 8, 30000));
    ASSERT_NE(status() & DLGSTATUS_CHANGED, 0u);
    caller_.take();
    accept();
    std::vector<Message> heard;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          for (const Message& m : caller_.take()) heard.push_back(m);
          return !heard.empty() && heard.back().message == kAccept;
        },
        "the accept message", [&] { return std::to_string(heard.size()) + " messages"; }));
    // What the dialog had queued when it posted the accept message is done after this.
    on_gui([] {});
    for (const Message& m : caller_.take()) heard.push_back(m);
    const Message accepted{kAccept, reinterpret_cast<WPARAM>(dialog_), 0};
    EXPECT_EQ(heard.back(), accepted) << "a message after the accept message";
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
      EXPECT_EQ(heard[i], (Message{kChange, reinterpret_cast<WPARAM>(dialog_), kExposureChange})) << i;
    }
    EXPECT_EQ(status() & DLGSTATUS_CHANGED, 0u);
    on_gui([&] {
      EXPECT_FALSE(win::find_control(window_of(dialog_), CTQ5OptionsDlg::kAcceptButton)->isVisible());
    });
    EXPECT_EQ(camera_exposure_us(), 30000u);
  }
};

TEST_F(AcceptTest, EnterTakesTheEditBeingTypedBeforeTheAcceptMessage) {
  type_exposure_and_accept([] { xdotool({"key", "Return"}); });
}

TEST_F(AcceptTest, AClickOnAcceptTakesTheEditBeingTypedBeforeTheAcceptMessage) {
  type_exposure_and_accept([&] {
    QPoint at;
    on_gui([&] {
      QWidget* button = win::find_control(window_of(dialog_), CTQ5OptionsDlg::kAcceptButton);
      at = button->mapToGlobal(button->rect().center());
    });
    click_at(at);
  });
}

}  // namespace
}  // namespace wek::campanel::test
