// The icon buttons: the repeat schedule on a fake clock, the messages a click, a hold and a
// release give the parent, the themed and plain looks, the popup button's press, and the icons.
#include <QTest>

#include "../button_icons.h"
#include "../m2_button.h"
#include "../theme_helper.h"
#include "message_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::Message;
using test::MessageRecorder;
using win::test::on_gui;

// A fake clock drives the schedule: each command time adds the current interval to the previous
// one, and whenever tick reports that a stage is used up, next_stage supplies the shorter
// interval.
TEST(RepeatScheduleTest, HeldButtonAcceleratesFromHalfSecondsToTenthsOfASecond) {
  RepeatSchedule schedule;
  std::vector<int> commands;
  int interval = schedule.press();
  for (int next = interval; next <= 10000; next += interval) {
    commands.push_back(next);
    if (schedule.tick()) interval = schedule.next_stage();
  }
  const std::vector<int> first(commands.begin(), commands.begin() + 20);
  EXPECT_EQ(first, (std::vector<int>{500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 4750, 5000, 5250,
                                     5500, 5750, 6000, 6250, 6500, 6750, 6850, 6950}));
  // Nine commands at 500 ms (500 to 4500), nine at 250 ms (4750 to 6750), then 32 at 100 ms (6850
  // to 9950) before the 10000 ms limit: 50 in all, ending in stage 2.
  EXPECT_EQ(commands.size(), 50u);
  EXPECT_EQ(schedule.m_nStage, 2u);
  schedule.release();
  EXPECT_EQ(schedule.m_nStage, 0u);
  EXPECT_EQ(schedule.m_nTicks, 0u);
}

// Stands in for the button's repeat timer: every start interval is appended to the fixture's
// vector, and fire runs the base class's on_tick as a real timeout would.
class FakeTimer : public RepeatTimer {
 public:
  explicit FakeTimer(std::vector<int>* starts) : starts_(starts) {}
  void start(int interval_ms) override {
    starts_->push_back(interval_ms);
    running = true;
  }
  void stop() override { running = false; }
  void fire() {
    on_tick();
    QCoreApplication::sendPostedEvents();  // what is posted on a tick arrives before the next
  }
  bool running = false;

 private:
  std::vector<int>* starts_;
};

class ButtonTest : public testing::Test {
 protected:
  // The shared parent is made lazily on the first call, on the GUI thread. CMButton types take the
  // id in their constructor and get a FakeTimer. Other types get the id through set_control_id,
  // and `timer` keeps pointing at the last CMButton's fake.
  template <class B>
  B* make(int id) {
    B* b = nullptr;
    on_gui([&] {
      if (parent == nullptr) {
        QCursor::setPos(5000, 5000);  // nothing starts out hovered
        parent = new MessageRecorder;
        parent->resize(200, 100);
        parent->show();
      }
      if constexpr (std::is_base_of_v<CMButton, B>) {
        b = new B(parent, id);
        auto fake = std::make_unique<FakeTimer>(&timer_starts);
        // The button owns the fake after the move, so this raw pointer is valid only while that
        // button lives.
        timer = fake.get();
        b->set_repeat_timer(std::move(fake));
      } else {
        b = new B(parent);
        win::set_control_id(b, id);
      }
      b->resize(20, 20);
      b->show();
    });
    return b;
  }
  // Deleting the parent also deletes every button made on it. The themed flag is restored because
  // one test switches visual styles off before making its buttons.
  void TearDown() override {
    on_gui([this] { delete parent; });
    CThemeHelperST::set_app_themed(true);
  }
  MessageRecorder* parent = nullptr;
  FakeTimer* timer = nullptr;
  std::vector<int> timer_starts;
};

TEST_F(ButtonTest, ClickHoldAndReleaseReachTheParentInOrder) {
  auto* button = make<CMButton>(7);
  on_gui([&] {
    // The click carries the id in the low word and BN_CLICKED in the high word, with the button
    // itself as lparam.
    const Message click{win::WM_COMMAND, win::MAKEWPARAM(7, win::BN_CLICKED), win::as_lparam(button)};
    const Message repeat{win::WM_COMMAND, 7, 0};
    const Message done{WM_REPEAT_DONE, 7, 0};

    // A short click: no repeat, the standard click, then the end of the press.
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    // The timer never fired, so the parent gets no repeat command, only the click and then the end
    // of the press.
    EXPECT_EQ(parent->got, (std::vector<Message>{click, done}));
    EXPECT_FALSE(timer->running);

    // A hold: one command per tick, the schedule speeding the timer up after nine of them.
    parent->got.clear();
    timer_starts.clear();
    QTest::mousePress(button, Qt::LeftButton);
    // Ten fires: after the ninth tick at 500 ms the schedule moves on, and the timer is restarted
    // at 250 ms, giving starts {500, 250}.
    for (int i = 0; i < 10; ++i) timer->fire();
    QTest::mouseRelease(button, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    std::vector<Message> expected(10, repeat);
    // The release is over the button, so the standard click still follows the repeat commands.
    expected.push_back(click);
    expected.push_back(done);
    EXPECT_EQ(parent->got, expected);
    EXPECT_EQ(timer_starts, (std::vector<int>{500, 250}));

    // A release off the button ends the repeat without a click.
    parent->got.clear();
    QTest::mousePress(button, Qt::LeftButton);
    // The point (100, 100) lies outside the 20x20 button.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 100));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(parent->got, (std::vector<Message>{done}));
  });
}

TEST_F(ButtonTest, FastSecondClickStartsANewRepeat) {
  auto* button = make<CMButton>(3);
  on_gui([&] {
    QTest::mouseClick(button, Qt::LeftButton);
    timer_starts.clear();
    // The double-click event counts as a fresh press: the timer restarts at the first-stage
    // interval instead of being ignored.
    QTest::mouseDClick(button, Qt::LeftButton);
    EXPECT_EQ(timer_starts, std::vector<int>{500});
    EXPECT_TRUE(timer->running);
    QTest::mouseRelease(button, Qt::LeftButton);
  });
}

// Priority as checked here: a forced press beats disabled, and disabled beats default, which beats
// normal.
TEST_F(ButtonTest, ThemedStateFollowsForcedPressDisabledAndDefault) {
  auto* button = make<CMButton>(1);
  on_gui([&] {
    button->SetThemeHelper(&process_theme_helper());
    EXPECT_TRUE(button->m_bFlat);
    EXPECT_EQ(button->theme_state(), PBS_NORMAL);
    button->setDefault(true);
    EXPECT_EQ(button->theme_state(), PBS_DEFAULTED);
    button->m_bForcePressed = true;
    EXPECT_EQ(button->theme_state(), PBS_PRESSED);
    button->setEnabled(false);
    EXPECT_EQ(button->theme_state(), PBS_PRESSED);
    button->m_bForcePressed = false;
    EXPECT_EQ(button->theme_state(), PBS_DISABLED);
  });
}

// Styles are switched off before the buttons are made. The themed button then draws a raised edge,
// with its highlight in the left column and the dark shadow in the right, while the plain button
// stays flat and shows the face colour at its edge.
TEST_F(ButtonTest, WithoutVisualStylesTheButtonTakesTheRaisedLook) {
  CThemeHelperST::set_app_themed(false);
  auto* raised = make<CMButton>(1);
  auto* flat = make<CButtonST>(2);
  on_gui([&] {
    for (QWidget* w : {static_cast<QWidget*>(raised), static_cast<QWidget*>(flat)}) {
      w->setFocusPolicy(Qt::NoFocus);  // a focused raised button draws a black frame first
      w->clearFocus();
    }
    raised->SetThemeHelper(&process_theme_helper());
    EXPECT_FALSE(raised->m_bFlat);
    EXPECT_TRUE(flat->m_bFlat);
    const QImage raised_image = raised->grab().toImage();
    const QImage flat_image = flat->grab().toImage();
    EXPECT_EQ(raised_image.pixel(0, 5), system_color(COLOR_BTNHIGHLIGHT).rgb());
    EXPECT_EQ(raised_image.pixel(19, 5), system_color(COLOR_3DDKSHADOW).rgb());
    EXPECT_EQ(flat_image.pixel(0, 5), system_color(COLOR_BTNFACE).rgb());
  });
}

// The popup button sends WM_CONTROL_ACTION synchronously during the press. It is already drawn up
// when the parent handles it, and its release sends only WM_REPEAT_DONE, with no BN_CLICKED.
TEST_F(ButtonTest, PopupButtonPressIsOneSynchronousActionWithoutAClick) {
  auto* push = make<CM2Button>(11);
  auto* check = make<CM2Button>(12);
  on_gui([&] {
    check->m_bCheckBox = true;
    bool was_down = true;
    parent->handler = [&](win::UINT message, WPARAM, LPARAM) {
      // Records the pressed state at the moment the parent handles the action.
      if (message == WM_CONTROL_ACTION) was_down = push->isDown();
      return win::LRESULT{0};
    };
    QTest::mousePress(push, Qt::LeftButton);
    EXPECT_EQ(parent->got, (std::vector<Message>{{WM_CONTROL_ACTION, 11, 0}}));
    EXPECT_FALSE(was_down);
    EXPECT_FALSE(push->isDown());
    EXPECT_FALSE(push->IsChecked());  // a push button ignores SetCheck
    QTest::mouseRelease(push, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(parent->got.back(), (Message{WM_REPEAT_DONE, 11, 0}));
    EXPECT_EQ(parent->got.size(), 2u);

    // A check box toggles on the press itself, not on the release.
    QTest::mousePress(check, Qt::LeftButton);
    EXPECT_TRUE(check->IsChecked());
    QTest::mouseRelease(check, Qt::LeftButton);
  });
}

// The parent deletes the button inside the press's own action message. The QPointer confirms the
// deletion, and the press handling must not touch the button afterwards.
TEST_F(ButtonTest, PageClosingInsideThePressIsSafe) {
  auto* button = make<CM2Button>(5);
  on_gui([&] {
    QPointer<CM2Button> watch(button);
    parent->handler = [&](win::UINT, WPARAM, LPARAM) {
      delete button;
      return win::LRESULT{0};
    };
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(watch.isNull());
  });
}

// Second icon 0 means none. BTNST_AUTO_DARKER and BTNST_AUTO_GRAY derive one from the first icon,
// and another icon id is loaded directly. An id without an icon returns BTNST_INVALIDRESOURCE and
// leaves both images null.
TEST_F(ButtonTest, IconsAndDerivedSecondIcons) {
  auto* button = make<CMButton>(1);
  on_gui([&] {
    struct Case {
      int id, second;
      int result;
      bool has_second;
    } cases[] = {{IDI_BLUE_PLUS, 0, BTNST_OK, false},     {IDI_BLUE_PLUS, BTNST_AUTO_DARKER, BTNST_OK, true},
                 {IDI_CLOCK, BTNST_AUTO_GRAY, BTNST_OK, true}, {IDI_CHEVRON_DOWN, IDI_GREEN_PLUS, BTNST_OK, true},
                 {12345, 0, BTNST_INVALIDRESOURCE, false}};
    for (const auto& c : cases) {
      EXPECT_EQ(button->SetIcon(c.id, c.second), c.result) << c.id;
      EXPECT_EQ(button->icon_image(0).isNull(), c.result != BTNST_OK) << c.id;
      EXPECT_EQ(!button->icon_image(1).isNull(), c.has_second) << c.id;
    }
    button->SetIcon(IDI_BLUE_PLUS, BTNST_AUTO_DARKER);
    EXPECT_EQ(button->icon_image(0).size(), QSize(17, 17));
    // The derived images are pinned by their centre pixel, one for the darker variant and one for
    // the gray variant.
    EXPECT_EQ(button->icon_image(1).toImage().pixelColor(8, 8), QColor(0, 0, 191));
    button->SetIcon(IDI_BLUE_PLUS, BTNST_AUTO_GRAY);
    EXPECT_EQ(button->icon_image(1).toImage().pixelColor(8, 8), QColor(29, 29, 29));
    EXPECT_EQ(button->SetIconWithSize(IDI_GREEN_MINUS, 34, 34, 0, 0, 0), BTNST_OK);
    // SetIconWithSize scales the icon to the requested 34x34 instead of the default 17x17.
    EXPECT_EQ(button->icon_image(0).size(), QSize(34, 34));
  });
}

}  // namespace
}  // namespace wek::campanel::controls
