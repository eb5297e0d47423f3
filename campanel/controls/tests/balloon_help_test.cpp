// Help balloons: the layout against an explicit work area, the close rules of each option bit
// on real input to a window of the application, the time-out and lingering, and balloons that
// delete themselves (or are never made) without leaking.
#include <QScreen>
#include <QTest>

#include "../balloon_help.h"
#include "../button_icons.h"
#include "message_recorder.h"
#include "url_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::MessageRecorder;
using win::test::on_gui;

// Each case places a balloon with a 100 x 20 title and no content against a 1000 x 800 work area.
// The window's top-left plus tail[2] gives the tip, so in the first case the tip is (608 + 92, 538
// + 62) = (700, 600), the anchor itself.
TEST(BalloonLayoutTest, OpensAwayFromTheNearerEdgesAndStaysInsideTheWorkArea) {
  const QRect work(0, 0, 1000, 800);
  // The width is the title's 100 plus 16; the content check below repeats this with 300 + 16 =
  // 316.
  const QSize title(100, 20), none(0, 0);  // 116 x 64: q = 24
  struct Case {
    const char* name;
    QPoint anchor;
    int quadrant;
    QRect window;
    // The three tail points are in window coordinates: two on the body's edge and, last, the tip.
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
  // In the edge cases the window is pushed aside but the tail's base keeps its usual place, so
  // only the tip's x changes. At the left edge the window sits at x 0 and the tip moves to x 5 to
  // reach the anchor at (5, 700).
  for (const auto& c : cases) {
    const BalloonLayout l = layout_balloon(title, none, c.anchor, work);
    EXPECT_EQ(l.quadrant, c.quadrant) << c.name;
    EXPECT_EQ(l.window, c.window) << c.name;
    EXPECT_EQ(l.tail, c.tail) << c.name;
    // The client area is the same in every quadrant; only the window moves around the anchor.
    EXPECT_EQ(l.client().size(), QSize(100, 28)) << c.name;
  }
  // Content wider than the header sets the width; a tiny balloon keeps its tail inside.
  EXPECT_EQ(layout_balloon(title, QSize(300, 40), {10, 10}, work).window.size(), QSize(316, 104));
  // With neither title nor content, all three tail points are expected at x 8.
  const BalloonLayout tiny = layout_balloon(none, none, {10, 10}, work);
  for (const QPoint& p : tiny.tail) EXPECT_EQ(p.x(), 8);
}

// The fixture owns one shown MessageRecorder window, so input sent to it is input to a window of
// the application.
class BalloonTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      owner = new MessageRecorder;
      owner->setGeometry(0, 0, 400, 300);
      owner->show();
      // The pointer starts on the anchor, so the mouse-move cases measure their distance from it.
      QCursor::setPos(kAnchor);
    });
  }
  void TearDown() override {
    on_gui([this] {
      delete owner;
      // Balloons that closed themselves are deleted later; flushing the deferred deletes here
      // keeps them from outliving the test.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
  }
  // Each balloon is made with no anchor window and, unless the caller says otherwise, a 5500 ms
  // time-out.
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
    // A close caused by input may be posted rather than done at once, so posted events are
    // delivered before the caller checks.
    QCoreApplication::sendPostedEvents();
  }
  void move_by(QPoint d) {
    // Moves the real cursor and sends a mouse move to the owner's window at the same global point,
    // both relative to the anchor and not to the last move.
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

// The table gives the expected outcome of one input for each option word. 0x8088 closes on a left
// press and a key but not on a far move or a right press, and 0x80C0 closes on a far move and a
// key but not on a left press.
TEST_F(BalloonTest, EachOptionBitClosesOnItsOwnInput) {
  // kMoveFar goes 4 pixels right of the anchor; kMoveNear goes 3 right and 3 up and must not close
  // a balloon that closes on movement.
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
      // Every case puts the pointer back on the anchor, so an earlier move case does not count
      // toward this one.
      QCursor::setPos(kAnchor);
      CBalloonHelp* b = balloon(c.options);
      switch (c.input) {
        case kLeftDown: click(Qt::LeftButton, true); break;
        // An up case presses first, so the release follows a press as in real input; the LEFT_UP
        // row with kLeftDown shows that the press alone does not close.
        case kLeftUp: click(Qt::LeftButton, true); click(Qt::LeftButton, false); break;
        case kRightDown: click(Qt::RightButton, true); break;
        case kRightUp: click(Qt::RightButton, true); click(Qt::RightButton, false); break;
        case kMiddleDown: click(Qt::MiddleButton, true); break;
        case kMiddleUp: click(Qt::MiddleButton, true); click(Qt::MiddleButton, false); break;
        case kMoveFar: move_by({4, 0}); break;
        case kMoveNear: move_by({3, -3}); break;
        case kKey: key(); break;
      }
      // A closed balloon has no window and is not visible, so both are checked against the same
      // expectation.
      EXPECT_EQ(!b->window_exists(), c.closes) << std::hex << c.options << " input " << c.input;
      EXPECT_EQ(b->isVisible(), !c.closes);
      delete b;
      // Leave no button held for the next case.
      for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) QTest::mouseRelease(owner, button);
    }
  });
}

// Two balloons with the same close rule: one left press closes only the one registered first, and
// the second needs a press of its own.
TEST_F(BalloonTest, OneClickClosesOnlyTheFirstRegisteredBalloon) {
  on_gui([&] {
    CBalloonHelp* first = balloon(BALLOON_CLOSE_ON_LEFT_DOWN);
    CBalloonHelp* second = balloon(BALLOON_CLOSE_ON_LEFT_DOWN);
    click(Qt::LeftButton, true);
    EXPECT_FALSE(first->window_exists());
    EXPECT_TRUE(second->window_exists());
    // The button is released between the two presses, so the second press is a fresh one.
    QTest::mouseRelease(owner, Qt::LeftButton);
    click(Qt::LeftButton, true);
    EXPECT_FALSE(second->window_exists());
    QTest::mouseRelease(owner, Qt::LeftButton);
    delete first;
    delete second;
  });
}

// The time-out is driven by calling timer_expired directly instead of waiting on the clock.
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
    // A lingering balloon starts with no timer running.
    EXPECT_FALSE(lingering->timer_running());
    click(Qt::LeftButton, true);
    QTest::mouseRelease(owner, Qt::LeftButton);
    EXPECT_TRUE(lingering->window_exists());
    // The first click does not close it. It starts the 3000 ms time-out and clears both the linger
    // bit and the mouse close bits, which is why the second click below leaves it open.
    EXPECT_TRUE(lingering->timer_running());
    EXPECT_EQ(lingering->options() & (BALLOON_LINGER | BALLOON_MOUSE_CLOSE_BITS), 0u);
    click(Qt::LeftButton, true);
    QTest::mouseRelease(owner, Qt::LeftButton);
    EXPECT_TRUE(lingering->window_exists());
    // Once lingering has ended, only the time-out closes the balloon.
    lingering->timer_expired();
    EXPECT_FALSE(lingering->window_exists());
    delete lingering;
  });
}

// A time-out of 0 starts no timer, so only the close button can end this balloon.
TEST_F(BalloonTest, CloseButtonClosesOnARelease) {
  on_gui([&] {
    CBalloonHelp* b = balloon(BALLOON_CLOSE_BUTTON, 0);
    EXPECT_FALSE(b->timer_running());
    const QRect client = b->layout().client();
    // The close button is taken to lie 5 pixels in from the client area's top-right corner.
    const QPoint on_button(client.right() - 5, client.top() + 5);
    QTest::mousePress(b, Qt::LeftButton, {}, on_button);
    // A press alone does not close; the release on the button does.
    EXPECT_TRUE(b->window_exists());
    QTest::mouseRelease(b, Qt::LeftButton, {}, on_button);
    EXPECT_FALSE(b->window_exists());
    delete b;
  });
}

// Four hundred repetitions of "word " would make one very wide line. The width must stay within
// the larger half of the work area plus 16 (for example 1921 - 960 + 16), and a height above three
// lines of the application font shows the text wrapped.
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

// ShowBalloon makes balloons that register themselves. Both option words close on a key, so one
// key press closes both, and after the deferred deletes the registry is empty.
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

// Every change after Create lays the balloon out again: its size follows title, content, fonts
// and icon, its tip the anchor.
TEST_F(BalloonTest, ChangesAfterCreateLayTheBalloonOutAgain) {
  on_gui([&] {
    auto* b = new CBalloonHelp;
    ASSERT_TRUE(b->Create("Note", "", kAnchor, 0, nullptr, 0));
    auto width_of_title = [&](const QString& title) {
      // The window width is the title's advance in the title font plus 16, the same margin as in
      // the layout test.
      return QFontMetrics(b->title_font()).horizontalAdvance(title) + 16;
    };
    EXPECT_EQ(b->geometry().width(), width_of_title("Note"));
    const QString tip_at = "the tail's tip at the anchor";
    // The tip in screen coordinates: the window's top-left plus the tail's last point.
    auto tip = [&] { return b->geometry().topLeft() + b->layout().tail[2]; };
    EXPECT_EQ(tip(), kAnchor) << tip_at.toStdString();

    // Each step changes one thing after Create and checks the recomputed geometry; SCOPED_TRACE
    // names the step in any failure.
    struct Step {
      const char* what;
      std::function<void()> change;
      std::function<void()> check;
    } steps[] = {
        {"title", [&] { b->SetTitleText("A longer title"); },
         [&] { EXPECT_EQ(b->geometry().width(), width_of_title("A longer title")); }},
        {"title font", [&] { QFont big = b->title_font(); big.setPointSize(big.pointSize() * 2); b->SetTitleFont(big); },
         [&] { EXPECT_EQ(b->geometry().width(), width_of_title("A longer title")); }},
        {"content", [&] { b->SetContentText("one\ntwo\nthree"); },
         [&] {
           const int lines = 3 * QFontMetrics(b->content_font()).lineSpacing();
           // The expected minimum is three lines at the content font's line spacing, plus the
           // title's height, plus 44 (64 - 20, what an empty balloon has besides a 20-pixel title
           // in the layout test), less 3.
           EXPECT_GE(b->geometry().height(), QFontMetrics(b->title_font()).height() + lines + 44 - 3);
         }},
        {"content font", [&] { QFont small = b->content_font(); small.setPointSize(4); b->SetContentFont(small); },
         [&] { EXPECT_EQ(b->content_font().pointSize(), 4); }},
        {"icon", [&] { b->SetIcon(button_icon(IDI_CLOCK)); },
         [&] { EXPECT_EQ(b->geometry().width(), width_of_title("A longer title") + 17 + 8); }},
        {"anchor", [&] { b->SetAnchor({300, 260}, nullptr); }, [&] { EXPECT_EQ(tip(), QPoint(300, 260)); }},
        {"anchor in a window", [&] { b->SetAnchor({10, 20}, owner); },
         [&] { EXPECT_EQ(tip(), owner->mapToGlobal(QPoint(10, 20))); }},
    };
    // The steps run in order and build on each other. The font step still expects the longer
    // title, now measured in the bigger font, and the icon step adds the 17-pixel icon and 8 more
    // to that width.
    for (const Step& step : steps) {
      step.change();
      SCOPED_TRACE(step.what);
      step.check();
    }
    // The balloon follows its anchor window.
    owner->move(owner->pos() + QPoint(40, 30));
    // Posted events are delivered so the owner's move reaches the balloon before the tip is
    // compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tip(), owner->mapToGlobal(QPoint(10, 20)));
    delete b;
  });
}

TEST_F(BalloonTest, ColoursTimeOutToleranceAndShowNow) {
  on_gui([&] {
    CBalloonHelp* b = balloon(BALLOON_CLOSE_ON_MOUSE_MOVE, 5500);
    b->SetForeColor(RGB(200, 0, 0));
    const QImage shown = b->grab().toImage();
    // The outline is read at the window's left edge, halfway down the body, away from the tail.
    const int middle = (b->layout().body_top + b->layout().body_bottom) / 2;
    EXPECT_EQ(shown.pixelColor(0, middle), QColor(200, 0, 0)) << "the outline in the foreground colour";
    b->SetBackColor(RGB(0, 0, 200));
    // The background is checked through the stored colour, not through pixels.
    EXPECT_EQ(b->m_crBackground, RGB(0, 0, 200));

    b->SetTimeout(3000);
    EXPECT_TRUE(b->timer_running());
    EXPECT_EQ(b->timer_interval(), 3000);
    // SetTimeout(0) stops the running timer instead of starting one of 0 ms.
    b->SetTimeout(0);
    EXPECT_FALSE(b->timer_running());

    // With a tolerance of 10, a move of 6 from the anchor keeps the balloon open and a move of 11
    // closes it.
    b->SetHoverTolerance(10);
    move_by({6, 0});
    EXPECT_TRUE(b->window_exists());
    move_by({11, 0});
    EXPECT_FALSE(b->window_exists());
    delete b;

    // A lingering balloon shown again starts no time-out; a plain one does.
    CBalloonHelp* lingering = balloon(BALLOON_LINGER, 2000);
    // The balloon is hidden first, so ShowNow has to show it again.
    lingering->hide();
    lingering->ShowNow();
    EXPECT_TRUE(lingering->isVisible());
    EXPECT_FALSE(lingering->timer_running());
    delete lingering;
  });
}

// Each case replaces the previous icon; an invalid expected size means the setter must leave no
// icon.
TEST_F(BalloonTest, IconSettersMakeTheirPictureOrNone) {
  on_gui([&] {
    CBalloonHelp* b = balloon(0, 0);
    // A green 8 x 6 bitmap with one magenta pixel at (0, 0), which the colour-key case makes
    // see-through.
    QImage bitmap(8, 6, QImage::Format_RGB32);
    bitmap.fill(QColor(0, 128, 0));
    bitmap.setPixelColor(0, 0, QColor(255, 0, 255));
    // The mask is black except for a white pixel at (1, 0), the one pixel the mask case makes
    // see-through.
    QImage mask(8, 6, QImage::Format_RGB32);
    mask.fill(Qt::black);
    mask.setPixelColor(1, 0, Qt::white);
    const std::vector<QPixmap> list{button_icon(IDI_CLOCK), button_icon(IDI_CHEVRON_DOWN)};
    struct Case {
      const char* what;
      std::function<void()> set;
      QSize size;                       // invalid: no icon
      std::vector<QPoint> see_through;  // pixels that let the background through
    } cases[] = {
        {"picture", [&] { b->SetIcon(button_icon(IDI_GREEN_PLUS)); }, QSize(17, 17), {}},
        {"bitmap and mask", [&] { b->SetIcon(bitmap, mask); }, QSize(8, 6), {QPoint(1, 0)}},
        {"bitmap and colour", [&] { b->SetIcon(bitmap, RGB(255, 0, 255)); }, QSize(8, 6), {QPoint(0, 0)}},
        {"mask of another size", [&] { b->SetIcon(bitmap, QImage(3, 3, QImage::Format_RGB32)); }, QSize(), {}},
        {"list entry", [&] { b->SetIcon(list, 1); }, QSize(17, 17), {}},
        {"list entry beyond the end", [&] { b->SetIcon(list, 2); }, QSize(), {}},
        {"scaled", [&] { b->SetIconScaled(button_icon(IDI_CLOCK), QSize(32, 24)); }, QSize(32, 24), {}},
    };
    for (const Case& c : cases) {
      c.set();
      EXPECT_EQ(b->icon().isNull(), !c.size.isValid()) << c.what;
      if (c.size.isValid()) EXPECT_EQ(b->icon().size(), c.size) << c.what;
      for (const QPoint& at : c.see_through) {
        // Each see-through pixel must be fully transparent.
        EXPECT_EQ(qAlpha(b->icon().toImage().pixel(at)), 0) << c.what;
        // The pixel two down and two right, still green, must be fully opaque, so the check tells
        // a masked pixel from an icon with no opaque pixels at all.
        EXPECT_EQ(qAlpha(b->icon().toImage().pixel(at + QPoint(2, 2))), 255) << c.what;
      }
    }
    delete b;
  });
}

TEST_F(BalloonTest, AClickOpensTheLinkAndCloses) {
  on_gui([&] {
    // urls.opened collects the URLs that the balloons open during this test.
    test::UrlRecorder urls;
    auto* plain = balloon(0, 0);
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->layout().client().center());
    // Without a link, a click in the client area leaves the balloon open.
    EXPECT_TRUE(plain->window_exists());
    delete plain;

    auto* linked = new CBalloonHelp;
    // This form of Create takes the link before the time-out.
    ASSERT_TRUE(linked->Create("Help", "More on the web.", kAnchor, 0, nullptr, "https://example.invalid/camram", 0));
    EXPECT_EQ(linked->link(), "https://example.invalid/camram");
    QTest::mouseClick(linked, Qt::LeftButton, {}, linked->layout().client().center());
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl("https://example.invalid/camram"));
    EXPECT_FALSE(linked->window_exists());
    delete linked;

    // The shown form with a link, which deletes itself once closed.
    CBalloonHelp::ShowBalloon("Help", "Click me.", kAnchor, IDI_INFORMATION, 0, nullptr, "https://example.invalid/x", 0);
    ASSERT_EQ(CBalloonHelp::registered().size(), 1u);
    // The only registered balloon is the one just shown.
    CBalloonHelp* shown = CBalloonHelp::registered()[0];
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->layout().client().center());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(CBalloonHelp::registered().empty());
    // The second URL is the one from the shown balloon, which is also gone from the registry.
    EXPECT_EQ(urls.opened.size(), 2u);
  });
}

// No fixture here, so no window of the application is shown; the balloon is expected not to be
// made and nothing stays registered.
TEST(BalloonWithoutOwnerTest, BalloonThatCannotBeMadeLeavesNothingBehind) {
  on_gui([] {
    CBalloonHelp::ShowBalloon("Note", "No window to own it.", {10, 10}, IDI_INFORMATION, 0x8088, nullptr, 5500);
    EXPECT_TRUE(CBalloonHelp::registered().empty());
  });
}

}  // namespace
}  // namespace wek::campanel::controls
