// Help balloons: the layout against an explicit work area, the close rules of each option bit
// on real input to a window of the application, the time-out and lingering, and balloons that
// delete themselves (or are never made) without leaking.
#include <QScreen>
#include <QTest>

#include "../balloon_help.h"
#include "message_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::MessageRecorder;
using win::test::on_gui;

TEST(BalloonLayoutTest, OpensAwayFromTheNearerEdgesAndStaysInsideTheWorkArea) {
  const QRect work(0, 0, 1000, 800);
  const QSize title(100, 20), none(0, 0);  // 116 x 64: q = 24
  struct Case {
    const char* name;
    QPoint anchor;
    int quadrant;
    QRect window;
    std::array<QPoint, 3> tail;
  } cases[] = {
      {"lower right: above and left, tip near the right end", {700, 600}, 2, QRect(608, 538, 116, 64),
       {QPoint(72, 42), QPoint(92, 42), QPoint(92, 62)}},
      {"upper left: below and right, tip near the left end", {100, 100}, 1, QRect(76, 99, 116, 64),
       {QPoint(44, 21), QPoint(24, 21), QPoint(24, 1)}},
      {"left edge: shifted right, the tip alone follows", {5, 700}, 3, QRect(0, 638, 116, 64),
       {QPoint(44, 42), QPoint(24, 42), QPoint(5, 62)}},
      {"right edge: shifted left", {995, 50}, 0, QRect(884, 49, 116, 64),
       {QPoint(72, 21), QPoint(92, 21), QPoint(111, 1)}},
      {"top edge: shifted down", {700, -30}, 0, QRect(608, -20, 116, 64),
       {QPoint(72, 21), QPoint(92, 21), QPoint(92, 1)}},
  };
  for (const auto& c : cases) {
    const BalloonLayout l = layout_balloon(title, none, c.anchor, work);
    EXPECT_EQ(l.quadrant, c.quadrant) << c.name;
    EXPECT_EQ(l.window, c.window) << c.name;
    EXPECT_EQ(l.tail, c.tail) << c.name;
    EXPECT_EQ(l.client().size(), QSize(100, 28)) << c.name;
  }
  // Content wider than the header sets the width; a tiny balloon keeps its tail inside.
  EXPECT_EQ(layout_balloon(title, QSize(300, 40), {10, 10}, work).window.size(), QSize(316, 104));
  const BalloonLayout tiny = layout_balloon(none, none, {10, 10}, work);
  for (const QPoint& p : tiny.tail) EXPECT_EQ(p.x(), 8);
}

class BalloonTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      owner = new MessageRecorder;
      owner->setGeometry(0, 0, 400, 300);
      owner->show();
      QCursor::setPos(kAnchor);
    });
  }
  void TearDown() override {
    on_gui([this] {
      delete owner;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
  }
  CBalloonHelp* balloon(std::uint32_t options, std::uint32_t timeout = 5500) {
    auto* b = new CBalloonHelp;
    EXPECT_TRUE(b->Create("Note", "Something changed.", kAnchor, options, nullptr, timeout));
    return b;
  }
  // Input anywhere in the application, then what it posted.
  void click(Qt::MouseButton button, bool press) {
    if (press) {
      QTest::mousePress(owner, button, {}, QPoint(50, 50));
    } else {
      QTest::mouseRelease(owner, button, {}, QPoint(50, 50));
    }
    QCoreApplication::sendPostedEvents();
  }
  void move_by(QPoint d) {
    const QPoint global = kAnchor + d;
    QCursor::setPos(global);
    QTest::mouseMove(owner->windowHandle(), owner->windowHandle()->mapFromGlobal(global));
    QCoreApplication::sendPostedEvents();
  }
  void key() {
    QTest::keyClick(owner, Qt::Key_A);
    QCoreApplication::sendPostedEvents();
  }

  static constexpr QPoint kAnchor{120, 100};
  MessageRecorder* owner = nullptr;
};

TEST_F(BalloonTest, EachOptionBitClosesOnItsOwnInput) {
  enum Input { kLeftDown, kLeftUp, kRightDown, kRightUp, kMiddleDown, kMiddleUp, kMoveFar, kMoveNear, kKey };
  struct Case {
    std::uint32_t options;
    Input input;
    bool closes;
  } cases[] = {
      {0x8088, kLeftDown, true},   {0x8088, kKey, true},         {0x8088, kMoveFar, false},
      {0x8088, kRightDown, false}, {0x80C0, kMoveFar, true},     {0x80C0, kMoveNear, false},
      {0x80C0, kLeftDown, false},  {0x80C0, kKey, true},         {BALLOON_CLOSE_ON_LEFT_UP, kLeftUp, true},
      {BALLOON_CLOSE_ON_LEFT_UP, kLeftDown, false},              {BALLOON_CLOSE_ON_RIGHT_UP, kRightUp, true},
      {BALLOON_CLOSE_ON_RIGHT_DOWN, kRightDown, true},           {BALLOON_CLOSE_ON_MIDDLE_DOWN, kMiddleDown, true},
      {BALLOON_CLOSE_ON_MIDDLE_UP, kMiddleUp, true},             {BALLOON_CLOSE_ON_MIDDLE_UP, kRightUp, false},
      {0, kKey, false},            {0, kLeftDown, false},
  };
  on_gui([&] {
    for (const auto& c : cases) {
      QCursor::setPos(kAnchor);
      CBalloonHelp* b = balloon(c.options);
      switch (c.input) {
        case kLeftDown: click(Qt::LeftButton, true); break;
        case kLeftUp: click(Qt::LeftButton, true); click(Qt::LeftButton, false); break;
        case kRightDown: click(Qt::RightButton, true); break;
        case kRightUp: click(Qt::RightButton, true); click(Qt::RightButton, false); break;
        case kMiddleDown: click(Qt::MiddleButton, true); break;
        case kMiddleUp: click(Qt::MiddleButton, true); click(Qt::MiddleButton, false); break;
        case kMoveFar: move_by({4, 0}); break;
        case kMoveNear: move_by({3, -3}); break;
        case kKey: key(); break;
      }
      EXPECT_EQ(!b->window_exists(), c.closes) << std::hex << c.options << " input " << c.input;
      EXPECT_EQ(b->isVisible(), !c.closes);
      delete b;
      // Leave no button held for the next case.
      for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) QTest::mouseRelease(owner, button);
    }
  });
}

TEST_F(BalloonTest, OneClickClosesOnlyTheFirstRegisteredBalloon) {
  on_gui([&] {
    CBalloonHelp* first = balloon(BALLOON_CLOSE_ON_LEFT_DOWN);
    CBalloonHelp* second = balloon(BALLOON_CLOSE_ON_LEFT_DOWN);
    click(Qt::LeftButton, true);
    EXPECT_FALSE(first->window_exists());
    EXPECT_TRUE(second->window_exists());
    QTest::mouseRelease(owner, Qt::LeftButton);
    click(Qt::LeftButton, true);
    EXPECT_FALSE(second->window_exists());
    QTest::mouseRelease(owner, Qt::LeftButton);
    delete first;
    delete second;
  });
}

TEST_F(BalloonTest, TimeOutAndLingering) {
  on_gui([&] {
    CBalloonHelp* plain = balloon(0x8088, 5500);
    EXPECT_TRUE(plain->timer_running());
    EXPECT_EQ(plain->timer_interval(), 5500);
    plain->timer_expired();
    EXPECT_FALSE(plain->window_exists());
    EXPECT_FALSE(plain->timer_running());
    delete plain;

    // A lingering balloon survives its first click, then closes when its time-out runs out.
    CBalloonHelp* lingering = balloon(BALLOON_LINGER | BALLOON_CLOSE_ON_LEFT_DOWN, 3000);
    EXPECT_FALSE(lingering->timer_running());
    click(Qt::LeftButton, true);
    QTest::mouseRelease(owner, Qt::LeftButton);
    EXPECT_TRUE(lingering->window_exists());
    EXPECT_TRUE(lingering->timer_running());
    EXPECT_EQ(lingering->options() & (BALLOON_LINGER | BALLOON_MOUSE_CLOSE_BITS), 0u);
    click(Qt::LeftButton, true);
    QTest::mouseRelease(owner, Qt::LeftButton);
    EXPECT_TRUE(lingering->window_exists());
    lingering->timer_expired();
    EXPECT_FALSE(lingering->window_exists());
    delete lingering;
  });
}

TEST_F(BalloonTest, CloseButtonClosesOnARelease) {
  on_gui([&] {
    CBalloonHelp* b = balloon(BALLOON_CLOSE_BUTTON, 0);
    EXPECT_FALSE(b->timer_running());
    const QRect client = b->layout().client();
    const QPoint on_button(client.right() - 5, client.top() + 5);
    QTest::mousePress(b, Qt::LeftButton, {}, on_button);
    EXPECT_TRUE(b->window_exists());
    QTest::mouseRelease(b, Qt::LeftButton, {}, on_button);
    EXPECT_FALSE(b->window_exists());
    delete b;
  });
}

TEST_F(BalloonTest, LongContentWrapsAtHalfTheWorkArea) {
  on_gui([&] {
    auto* b = new CBalloonHelp;
    ASSERT_TRUE(b->Create("Title", QString("word ").repeated(400), kAnchor, 0, nullptr, 0));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(b->layout().window.width(), work.width() - work.width() / 2 + 16);
    EXPECT_GT(b->layout().window.height(), 3 * QFontMetrics(QApplication::font()).height());
    delete b;
  });
}

TEST_F(BalloonTest, ShownBalloonsDeleteThemselvesOnceClosed) {
  on_gui([&] {
    CBalloonHelp::ShowBalloon("Note", "Gone on a click.", kAnchor, IDI_INFORMATION, 0x8088, nullptr, 5500);
    CBalloonHelp::ShowBalloon("Note", "Gone on a key.", kAnchor, IDI_INFORMATION, 0x80C0, nullptr, 3500);
    ASSERT_EQ(CBalloonHelp::registered().size(), 2u);
    key();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(CBalloonHelp::registered().empty());
  });
}

TEST(BalloonWithoutOwnerTest, BalloonThatCannotBeMadeLeavesNothingBehind) {
  on_gui([] {
    CBalloonHelp::ShowBalloon("Note", "No window to own it.", {10, 10}, IDI_INFORMATION, 0x8088, nullptr, 5500);
    EXPECT_TRUE(CBalloonHelp::registered().empty());
  });
}

}  // namespace
}  // namespace wek::campanel::controls
