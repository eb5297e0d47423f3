// Templates made into real widgets on the offscreen platform, and what the pages rely on of
// them: controls found by id at their places in pixels, notifications to the window, posted
// messages, timers, spin controls, popup menus and data exchange with range checks.
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "window/data_exchange.h"
#include "window/dialog_template.h"
#include "window/popup_menu.h"
#include "window/spin_button.h"
#include "wek/platform/prompt.h"

namespace wek::win {
namespace {

using test::on_gui;

// One call of RecordingWindow::on_message, its three arguments kept as they arrived, in arrival
// order in `got`.
struct Message {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// A window that keeps every message it gets; a spin step it is asked about may be refused
// or changed.
class RecordingWindow : public MessageWindow {
 public:
  // Records every message first, whatever it is; only a WM_NOTIFY whose header code is
  // UDN_DELTAPOS is answered. For that one it keeps the position before the step, and it may
  // change or refuse the step. All other messages get 0.
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override {
    got.push_back({message, wparam, lparam});
    if (message == WM_NOTIFY) {
      auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
      if (nm->hdr.code == UDN_DELTAPOS) {
        seen_position = nm->iPos;
        // Writes into the sender's own NMUPDOWN, so the spin steps by the new delta: from "10"
        // with an override of 32 the buddy shows "42". Zero leaves the step as it came.
        if (spin_delta_override != 0) nm->iDelta = spin_delta_override;
        // Nonzero refuses the step: the buddy keeps its text and no WM_VSCROLL follows.
        return refuse_spin ? 1 : 0;
      }
    }
    return 0;
  }
  std::vector<Message> got;
  bool refuse_spin = false;
  int spin_delta_override = 0;
  // Stays -1 until a UDN_DELTAPOS arrives; afterwards it holds the buddy's value from before the
  // last step.
  int seen_position = -1;
};

// Each row gives id, type, text, then x, y, width and height in dialog units, then flags. kGroup
// on 1008 starts the radio group 1008 to 1010, which the radio and data exchange tests rely on.
// 1130 is the signed integer edit; 1037 is the spin later tied to 1127.
constexpr ControlTemplate kControls[] = {
    {1006, ControlType::push_button, "Accept", 206, 136, 35, 16},
    {1020, ControlType::check_box, "Exposure follows frame rate", 10, 10, 100, 10},
    {1008, ControlType::radio_button, "Auto", 10, 30, 50, 10, kGroup},
    {1009, ControlType::radio_button, "Soft trigger", 10, 40, 50, 10},
    {1010, ControlType::radio_button, "External", 10, 50, 50, 10},
    {1127, ControlType::edit, "1", 120, 30, 40, 12},
    {1025, ControlType::edit, "0.0", 120, 50, 40, 12},
    {1130, ControlType::edit, "10", 120, 70, 40, 12, kNumber | kSigned},
    {1037, ControlType::spin, nullptr, 160, 30, 10, 12},
    {1003, ControlType::edit, nullptr, 1, 120, 100, 12, kReadOnly | kDisabled},
    {1004, ControlType::picture, nullptr, 244, 139, 15, 13, kHidden},
};
// The title and the 275 x 155 size are what the layer test checks after conversion to pixels.
constexpr DialogTemplate kDialog{145, "Camera Control Center", 275, 155, kControls};

// A window made from the template, on the GUI thread, deleted after the test.
class WindowLayerTest : public testing::Test {
 protected:
  // Built and shown on the GUI thread. Showing matters: isVisible and hasFocus stay false for a
  // control whose window was never shown.
  void SetUp() override {
    on_gui([this] {
      window = new RecordingWindow;
      create_controls(*window, kDialog);
      window->show();
    });
  }
  // Clears the prompt hook so that a hook from the data exchange test cannot outlive the local
  // vector it captures.
  void TearDown() override {
    on_gui([this] { dispose(window); });
    platform::set_prompt_hook({});
  }
  template <class T>
  T* control(int id) {
    return find_control_as<T>(window, id);
  }
  RecordingWindow* window = nullptr;
};

// Dialog units come from the font: x units are quarters of base_x and y units are eighths of
// base_y.
TEST(DialogUnits, ComeFromTheFontsAverageCharacterAndHeight) {
  on_gui([] {
    // In a font of one width for every character the average is that width.
    QFont mono("DejaVu Sans Mono", 10);
    mono.setStyleHint(QFont::Monospace);
    const QFontMetrics mono_metrics(mono);
    const DialogUnits units = DialogUnits::of(mono);
    EXPECT_EQ(units.base_x, mono_metrics.horizontalAdvance(QLatin1Char('x')));
    EXPECT_EQ(units.base_y, mono_metrics.height());
    // A quarter and an eighth of them, rounded half away from zero.
    const DialogUnits even{6, 13};
    struct Case {
      int units, x, y;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 2, 2}, Case{4, 6, 7}, Case{8, 12, 13}, Case{35, 53, 57},
                         Case{271, 407, 440}, Case{-4, -6, -7}}) {
      EXPECT_EQ(even.x(c.units), c.x) << c.units;
      EXPECT_EQ(even.y(c.units), c.y) << c.units;
    }
    // Each field is converted on its own axis: 206 -> 309, 136 -> 221, 35 -> 52.5 -> 53, 16 -> 26.
    EXPECT_EQ(even.rect(206, 136, 35, 16), QRect(309, 221, 53, 26));
    // The library's conversions are those of its dialog font, and a larger font has larger units.
    const DialogUnits dialog = DialogUnits::of(dialog_font());
    EXPECT_EQ(dialog_units_to_pixels_x(271), dialog.x(271));
    EXPECT_EQ(dialog_units_to_pixels_y(136), dialog.y(136));
    EXPECT_EQ(dialog_units_to_pixels(2, 0, 271, 136), dialog.rect(2, 0, 271, 136));
    QFont larger = dialog_font();
    // A doubled point size must give strictly larger bases on both axes.
    larger.setPointSize(larger.pointSize() * 2);
    EXPECT_GT(DialogUnits::of(larger).base_x, dialog.base_x);
    EXPECT_GT(DialogUnits::of(larger).base_y, dialog.base_y);
  });
}

TEST_F(WindowLayerTest, TemplateControlsAreFoundByIdWithTheirTextsPlacesAndStates) {
  on_gui([this] {
    EXPECT_EQ(window->windowTitle(), "Camera Control Center");
    // Sizes and places in the units of the dialog font, whatever the application's font is.
    const DialogUnits units = DialogUnits::of(dialog_font());
    EXPECT_EQ(window->font(), dialog_font());
    // The window takes the template's 275 x 155 units through the dialog font's metrics, not the
    // application font.
    EXPECT_EQ(window->size(), QSize(units.x(275), units.y(155)));
    QPushButton* accept = control<QPushButton>(1006);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), "Accept");
    EXPECT_EQ(accept->geometry(), units.rect(206, 136, 35, 16));
    EXPECT_EQ(control<QCheckBox>(1020)->text(), "Exposure follows frame rate");
    QLineEdit* status = control<QLineEdit>(1003);
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_FALSE(status->isEnabled());
    // kHidden keeps 1004 invisible even though its window is shown.
    EXPECT_FALSE(find_control(window, 1004)->isVisible());
    EXPECT_TRUE(accept->isVisible());
    // An unknown id and id 0 both find nothing.
    EXPECT_EQ(find_control(window, 4711), nullptr);
    EXPECT_EQ(find_control(window, 0), nullptr);
  });
}

// Each command puts the control id in LOWORD(wparam) and the notification code in HIWORD(wparam).
TEST_F(WindowLayerTest, ControlsTellTheirWindowWithCommandMessages) {
  on_gui([this] {
    control<QPushButton>(1006)->click();
    control<QRadioButton>(1009)->click();
    control<QLineEdit>(1127)->setText("12");
    std::vector<std::pair<int, int>> commands;  // id, notification code
    for (const Message& m : window->got) {
      if (m.message == WM_COMMAND) commands.emplace_back(LOWORD(m.wparam), HIWORD(m.wparam));
    }
    // Exactly these three commands, in this order: clicks give BN_CLICKED and setText gives
    // EN_CHANGE.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{1006, BN_CLICKED}, {1009, BN_CLICKED}, {1127, EN_CHANGE}}));
    // The first message the window got is the button's command, and its lparam names the button
    // that sent it.
    EXPECT_EQ(window->got[0].lparam, as_lparam(control<QPushButton>(1006)));
  });
}

// On losing focus, the signed integer edit drops leading zeros. "-00" becomes "0", while a lone
// "-" and an empty text stay as typed.
TEST_F(WindowLayerTest, AnIntegerEditLeftShowsItsNumberPlainBeforeItsWindowHearsItWasLeft) {
  on_gui([this] {
    QLineEdit* edit = control<QLineEdit>(1130);
    struct Case {
      const char* typed;
      const char* shown;
    } cases[] = {
        {"009", "9"}, {"-007", "-7"}, {"000", "0"}, {"-00", "0"}, {"120", "120"},
        {"-5", "-5"},  {"0", "0"},    {"-", "-"},   {"", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      edit->setText(c.typed);
      // Cleared after setText so that the EN_CHANGE from typing is not counted, only what the
      // focus change brings.
      window->got.clear();
      // A synthetic focus-out reaches the edit directly, without moving focus to another widget.
      QFocusEvent out(QEvent::FocusOut);
      QApplication::sendEvent(edit, &out);
      EXPECT_EQ(edit->text(), c.shown);
      std::vector<int> codes;
      for (const Message& m : window->got) {
        if (m.message == WM_COMMAND && LOWORD(m.wparam) == 1130) codes.push_back(HIWORD(m.wparam));
      }
      // The window takes the plain number as a change, then hears the edit was left.
      const bool tidied = std::string(c.typed) != c.shown;
      const std::vector<int> expected = tidied ? std::vector<int>{EN_CHANGE, EN_KILLFOCUS} : std::vector<int>{EN_KILLFOCUS};
      EXPECT_EQ(codes, expected);
    }
  });
}

TEST_F(WindowLayerTest, RadioButtonsOfAGroupExcludeEachOther) {
  on_gui([this] {
    control<QRadioButton>(1008)->click();
    control<QRadioButton>(1010)->click();
    EXPECT_FALSE(control<QRadioButton>(1008)->isChecked());
    EXPECT_TRUE(control<QRadioButton>(1010)->isChecked());
    // The check box is outside the group that starts at 1008.
    EXPECT_FALSE(control<QCheckBox>(1020)->isChecked());  // not part of the group
  });
}

TEST_F(WindowLayerTest, PostedMessagesArriveLaterInOrderAndSentOnesAtOnce) {
  on_gui([this] {
    post_message(window, 0x80CB, 1, 2);
    post_message(window, 0x80C8, 3, 4);
    // Posting only queues; nothing is delivered before the event loop runs.
    EXPECT_TRUE(window->got.empty());
    // Sending is delivered at once and returns on_message's result, which is 0 here because 0x8001
    // is not a WM_NOTIFY.
    EXPECT_EQ(send_message(window, 0x8001, 1037, 0), 0);
    // The sent message is recorded ahead of the two posted earlier.
    ASSERT_EQ(window->got.size(), 1u);
    ASSERT_TRUE(test::pump_until([this] { return window->got.size() >= 3; }))
        << "waited for the two posted messages; the window got " << window->got.size() << " messages";
    EXPECT_EQ(window->got.size(), 3u);
    EXPECT_EQ(window->got[1].message, 0x80CBu);
    EXPECT_EQ(window->got[2].message, 0x80C8u);
    EXPECT_EQ(window->got[2].lparam, 4);
  });
  // From another thread too.
  post_message(window, 0x80C9, 5, 6);
  on_gui([this] {
    ASSERT_TRUE(test::pump_until([this] { return window->got.size() >= 4; }))
        << "waited for the message posted from another thread; the window got " << window->got.size()
        << " messages";
    EXPECT_EQ(window->got.size(), 4u);
    EXPECT_EQ(window->got[3].message, 0x80C9u);
  });
}

TEST_F(WindowLayerTest, TimersSendTimerMessagesWithTheirIdUntilKilled) {
  on_gui([this] {
    window->set_timer(1, 1);
    window->set_timer(7, 1);
    auto ticks = [this](WPARAM id) {
      int n = 0;
      // Adds one for each WM_TIMER carrying this id.
      for (const Message& m : window->got) n += m.message == WM_TIMER && m.wparam == id;
      return n;
    };
    ASSERT_TRUE(test::pump_until([&] { return ticks(1) >= 2 && ticks(7) >= 2; }))
        << "waited for two ticks of timers 1 and 7; saw " << ticks(1) << " and " << ticks(7);
    // A kill succeeds only for a running timer: a second kill of the same id fails, as does a kill
    // of an id that was never set.
    EXPECT_TRUE(window->kill_timer(1));
    EXPECT_FALSE(window->kill_timer(1));
    EXPECT_FALSE(window->kill_timer(99));
    const int after_kill = ticks(1);
    const int seven = ticks(7);
    // Waiting for three more ticks of timer 7 gives timer 1 time to fire, had the kill left it
    // running.
    ASSERT_TRUE(test::pump_until([&] { return ticks(7) >= seven + 3; }))
        << "waited for three more ticks of timer 7; saw " << ticks(7) - seven;
    EXPECT_EQ(ticks(1), after_kill);
    window->kill_timer(7);
  });
}

TEST_F(WindowLayerTest, SpinStepsAskTheWindowMoveTheBuddyAndStayInTheRange) {
  on_gui([this] {
    // The static_cast relies on the template having made 1037 from ControlType::spin.
    auto* spin = static_cast<SpinButton*>(find_control(window, 1037));
    spin->set_buddy(control<QLineEdit>(1127));
    struct Case {
      int lower, upper;
      QString start;
      int direction;
      bool refuse;
      int override_delta;
      QString expected;
    };
    // The range clamps the value: 4095 stepped up stays 4095, and 0 stepped down stays 0. A range
    // given high-to-low makes up lower: 10 -> 9.
    const Case cases[] = {
        {0, 4095, "10", +1, false, 0, "11"},
        {0, 4095, "10", -1, false, 0, "9"},
        {4095, 0, "10", +1, false, 0, "9"},  // a downward range: up lowers
        {0, 4095, "4095", +1, false, 0, "4095"},
        {0, 4095, "0", -1, false, 0, "0"},
        {0, 4095, "10", +1, true, 0, "10"},   // refused by the window
        {0, 4095, "10", +1, false, 32, "42"}, // the window makes the step larger
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.start.toStdString() + " " + std::to_string(c.direction));
      spin->set_range(c.lower, c.upper);
      spin->buddy()->setText(c.start);
      window->got.clear();
      window->refuse_spin = c.refuse;
      window->spin_delta_override = c.override_delta;
      spin->step(c.direction);
      EXPECT_EQ(spin->buddy()->text(), c.expected);
      // The window is told the buddy's value from before the step, whatever the result.
      EXPECT_EQ(window->seen_position, c.start.toInt());
      bool scrolled = false;
      for (const Message& m : window->got) {
        if (m.message == WM_VSCROLL && LOWORD(m.wparam) == SB_THUMBPOSITION) {
          scrolled = true;
          // The new position goes out in HIWORD(wparam) of a WM_VSCROLL/SB_THUMBPOSITION, even
          // when clamping left the value unchanged.
          EXPECT_EQ(HIWORD(m.wparam), c.expected.toInt());
        }
      }
      // Only a refused step sends no scroll message.
      EXPECT_EQ(scrolled, !c.refuse);
    }
  });
}

TEST_F(WindowLayerTest, PopupMenuReturnsTheChosenCommandOrZero) {
  on_gui([this] {
    const MenuItem items[] = {{101, "Show time of 'First Line'"}, {102, "Show common time of 'All Lines'", true}};
    // The menu's own event loop runs the choice; the menu is a child of the window.
    auto choose = [this](std::uint32_t command) {
      QTimer::singleShot(0, window, [this, command] {
        // Takes the visible menu; a menu from an earlier track may still be a child of the window.
        QMenu* menu = nullptr;  // the one shown; an earlier one may await its deletion
        for (QMenu* m : window->findChildren<QMenu*>()) {
          if (m->isVisible()) menu = m;
        }
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
          // Command 0 matches no action, so the menu is closed and the track returns 0.
          if (command != 0 && a->data().toUInt() == command) {
            menu->setActiveAction(a);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &enter);
            return;
          }
        }
        menu->close();
      });
    };
    // The menu's loop ends at the deadline too, should the choice never reach it.
    auto track = [&](std::uint32_t command) {
      choose(command);
      QTimer deadline;
      deadline.setSingleShot(true);
      QObject::connect(&deadline, &QTimer::timeout, [this] {
        ADD_FAILURE() << "waited " << testsupport::kWaitLimit.count() << " ms for the popup menu to close";
        for (QMenu* m : window->findChildren<QMenu*>()) m->close();
      });
      deadline.start(testsupport::kWaitLimit);
      // The menu opens 10,10 pixels inside the window; the call returns the chosen command's id.
      return track_popup_menu(window, items, window->mapToGlobal(QPoint(10, 10)));
    };
    EXPECT_EQ(track(102), 102u);
    EXPECT_EQ(track(0), 0u);
  });
}

TEST_F(WindowLayerTest, DataExchangeChecksRangesAndStopsAtTheFirstFailure) {
  struct Case {
    QString exposures, offset;
    bool ok;
    std::string message;  // told the user
    double offset_read = 0;
  };
  const Case cases[] = {
      {"5", "-1.5", true, "", -1.5},
      {" 20 ", "20", true, "", 20.0},
      {"1", "1.23456789012345678", true, "", 1.23456789012346},  // 15 significant digits
      {"0", "1.0", false, "Please enter an integer between 1 and 20."},
      {"21", "1.0", false, "Please enter an integer between 1 and 20."},
      {"abc", "1.0", false, "Please enter an integer."},
      {"3", "20.05", false, "Please enter a number between -20 and 20."},
      {"3", "x", false, "Please enter a number."},
  };
  std::vector<platform::PromptRequest> prompts;
  // Records each prompt and answers ok, so no message box waits for a user.
  platform::set_prompt_hook([&](const platform::PromptRequest& r) {
    prompts.push_back(r);
    return platform::PromptAnswer::ok;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposures.toStdString() + " / " + c.offset.toStdString());
    on_gui([&] {
      prompts.clear();
      control<QLineEdit>(1127)->setText(c.exposures);
      control<QLineEdit>(1025)->setText(c.offset);
      // The -7 values show whether a member was written at all.
      int exposures = -7;
      double offset = -7.0;
      // true moves controls into members; false, as at 390, moves members into controls.
      DataExchange dx(*window, true);
      // Each range check follows its read, and once a step fails the later steps do nothing. So
      // "abc" gives one prompt about the integer, and the offset is never read.
      dx.integer(1127, exposures);
      dx.range(1127, exposures, 1, 20);
      dx.number(1025, offset);
      dx.range(1025, offset, -20.0, 20.0);
      EXPECT_EQ(dx.failed(), !c.ok);
      if (c.ok) {
        EXPECT_TRUE(prompts.empty());
        // Spaces around the number are accepted: " 20 " reads as 20.
        EXPECT_EQ(exposures, c.exposures.trimmed().toInt());
        EXPECT_EQ(offset, c.offset_read);
      } else {
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, c.message);
        EXPECT_EQ(prompts[0].caption, "Camera Control Center");
        // A failed exposure count is told by the word "integer" in its message; every other
        // failure is the offset's.
        const bool exposures_failed = c.message.find("integer") != std::string::npos;
        // The offset after a failed exposure count is not read.
        if (exposures_failed) {
          EXPECT_EQ(offset, -7.0);
        }
        // Focus goes to the control whose value failed.
        EXPECT_TRUE(find_control(window, exposures_failed ? 1127 : 1025)->hasFocus());
      }
    });
  }
}

TEST_F(WindowLayerTest, DataExchangeLoadsMembersIntoControls) {
  on_gui([this] {
    int exposures = 17, checked = 1, trigger = 2;
    double offset = -2.26;
    DataExchange dx(*window, false);
    dx.integer(1127, exposures);
    // The format gives the shown text: -2.26 with "%.1f" shows "-2.3".
    dx.number(1025, offset, "%.1f");
    dx.check(1020, checked);
    // A radio value counts from the group's first button, so 2 checks 1010.
    dx.radio(1008, trigger);
    EXPECT_EQ(control<QLineEdit>(1127)->text(), "17");
    EXPECT_EQ(control<QLineEdit>(1025)->text(), "-2.3");
    EXPECT_TRUE(control<QCheckBox>(1020)->isChecked());
    EXPECT_TRUE(control<QRadioButton>(1010)->isChecked());

    int read_back = -1;
    DataExchange save(*window, true);
    // Saving reads back the index of the checked button in the group that starts at 1008.
    save.radio(1008, read_back);
    EXPECT_EQ(read_back, 2);
  });
}

}  // namespace
}  // namespace wek::win
