// The owner-drawn button's own facilities: where its image and caption go, its setters' results,
// bitmaps with a transparent colour, the tool tip, the cursor, the popup menu with its command,
// the link, the transparent background and fitting the button to its image. Pictures are
// checked by their pixels.
#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "../button_icons.h"
#include "../button_layout.h"
#include "../button_st.h"
#include "message_recorder.h"
#include "url_recorder.h"
#include "wek/testsupport/bounded_wait.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::Message;
using test::MessageRecorder;
using win::test::on_gui;

// The item is 100 x 40 and the image 17 x 17. Beside a caption the image sits 3 pixels in from its
// side and is centred on the other axis: (40 - 17) / 2 = 11 down, or (100 - 17) / 2 = 41 across.
// The caption gets the rest, starting at y 17 when the image is above.
TEST(ButtonLayoutTest, ImageAndCaptionPlaces) {
  const QRect item(0, 0, 100, 40);
  const QSize image(17, 17);
  struct Case {
    const char* what;
    int align;
    bool caption, shifted;
    // A want_caption equal to the whole item means the caption is not pushed aside.
    QRect want_image, want_caption;
  } cases[] = {
      {"left of the caption", BTNST_ALIGN_HORIZ, true, false, QRect(3, 11, 17, 17), QRect(20, 0, 80, 40)},
      {"alone: in the middle", BTNST_ALIGN_HORIZ, false, false, QRect(41, 11, 17, 17), item},
      {"above the caption", BTNST_ALIGN_VERT, true, false, QRect(41, 3, 17, 17), QRect(0, 17, 100, 23)},
      {"above, alone: in the middle", BTNST_ALIGN_VERT, false, false, QRect(41, 11, 17, 17), item},
      {"right of the caption", BTNST_ALIGN_HORIZ_RIGHT, true, false, QRect(80, 11, 17, 17), QRect(3, 0, 77, 40)},
      {"right, alone: centred across only", BTNST_ALIGN_HORIZ_RIGHT, false, false, QRect(41, 0, 17, 17), item},
      {"overlapping: top-left corner", BTNST_ALIGN_OVERLAP, true, false, QRect(0, 0, 17, 17), item},
      {"pressed: moved by the offset", BTNST_ALIGN_HORIZ, false, true, QRect(42, 12, 17, 17), item},
  };
  // For the right alignment the image sits at 100 - 3 - 17 = 80 and the caption spans 3 to 80.
  // Alone it is centred across only, at top 0. A shifted image moves one pixel each way, from (41,
  // 11) to (42, 12).
  for (const Case& c : cases) {
    ButtonImageInput in;
    in.align = c.align;
    in.has_caption = c.caption;
    in.item = item;
    in.image = image;
    in.shifted = c.shifted;
    const ButtonImagePlace placed = place_button_image(in);
    EXPECT_EQ(placed.image, c.want_image) << c.what;
    EXPECT_EQ(placed.caption, c.want_caption) << c.what;
  }
}

// The shade is limited before it is added, so every channel moves by the same amount. +100 on
// (100, 150, 200) is cut to 55, which takes blue just to 255, and -120 is cut to -100, which takes
// red to 0. Black darkened and white lightened stay as they are.
TEST(ButtonLayoutTest, ShadeIsLimitedSoThatNoChannelLeavesItsRange) {
  struct Case {
    COLORREF colour;
    int shade;
    COLORREF want;
  } cases[] = {
      {RGB(100, 150, 200), 30, RGB(130, 180, 230)},
      {RGB(100, 150, 200), 100, RGB(155, 205, 255)},  // limited to 55 by blue
      {RGB(100, 150, 200), -120, RGB(0, 50, 100)},    // limited to -100 by red
      {RGB(0, 0, 0), -10, RGB(0, 0, 0)},
      {RGB(255, 255, 255), 255, RGB(255, 255, 255)},
      {RGB(10, 20, 30), 0, RGB(10, 20, 30)},
  };
  for (const Case& c : cases) EXPECT_EQ(shade_color(c.colour, c.shade), c.want) << c.colour << " " << c.shade;
}

class ButtonStTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      QCursor::setPos(5000, 5000);  // nothing starts out hovered
      parent = new MessageRecorder;
      parent->resize(240, 120);
      parent->show();
      button = new CButtonST(parent);
      // Control id 21 appears in the BN_CLICKED messages the parent records.
      win::set_control_id(button, 21);
      button->setGeometry(10, 10, 100, 40);
      button->setFocusPolicy(Qt::NoFocus);  // a focused button draws its focus frame over the picture
      button->show();
    });
  }
  void TearDown() override {
    on_gui([this] { delete parent; });
  }
  // The button's own rendering, used for pixel checks.
  QImage picture() const { return button->grab().toImage(); }

  MessageRecorder* parent = nullptr;
  CButtonST* button = nullptr;
};

// Each refused setter returns its error code; the checks after the table show that refused calls
// changed nothing.
TEST_F(ButtonStTest, SettersCheckTheirArguments) {
  on_gui([this] {
    struct Case {
      const char* what;
      std::function<int()> call;
      int want;
    } cases[] = {
        {"alignment 3", [&] { return button->SetImageAlignment(BTNST_ALIGN_OVERLAP, true); }, BTNST_OK},
        {"alignment 4", [&] { return button->SetImageAlignment(4, true); }, BTNST_INVALIDALIGN},
        {"alignment -1", [&] { return button->SetImageAlignment(-1, true); }, BTNST_INVALIDALIGN},
        {"press style 1", [&] { return button->SetPressOffsetStyle(BTNST_PRESSED_TOPBOTTOM, true); }, BTNST_OK},
        {"press style 2", [&] { return button->SetPressOffsetStyle(2, true); }, BTNST_INVALIDPRESSEDSTYLE},
        {"colour index 6", [&] { return button->SetStateColor(6, 0, true); }, BTNST_INVALIDINDEX},
        {"read colour index 6", [&] { COLORREF c; return button->GetStateColor(6, &c); }, BTNST_INVALIDINDEX},
        {"shade index 6", [&] { return button->ShadeStateColor(6, 10, true); }, BTNST_INVALIDINDEX},
        {"shade 256", [&] { return button->ShadeStateColor(0, 256, true); }, BTNST_BADPARAM},
        {"shade -256", [&] { return button->ShadeStateColor(0, -256, true); }, BTNST_BADPARAM},
        {"no cursor", [&] { return button->SetHoverCursor(0, true); }, BTNST_OK},
        {"unknown cursor", [&] { return button->SetHoverCursor(12345, true); }, BTNST_INVALIDRESOURCE},
        {"background while opaque", [&] { return button->SetBackgroundFromDc(QPixmap(240, 120)); }, BTNST_BADPARAM},
        {"unknown icon", [&] { return button->SetIcon(12345); }, BTNST_INVALIDRESOURCE},
        {"unknown bitmap", [&] { return button->SetBitmapIds(12345, 0, 0, 0); }, BTNST_INVALIDRESOURCE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
    EXPECT_EQ(button->image_alignment(), BTNST_ALIGN_OVERLAP);  // refused ones changed nothing
    // The accepted BTNST_PRESSED_TOPBOTTOM style gives a press offset of 0 across and 2 down.
    EXPECT_EQ(button->m_nPressOffsetX, 0);
    EXPECT_EQ(button->m_nPressOffsetY, 2);

    // A refused image setter leaves the button with no image at all.
    ASSERT_EQ(button->SetIcon(IDI_BLUE_PLUS), BTNST_OK);
    // The failed SetBitmapIds also drops the icon set just before, so both kinds of image are
    // checked empty.
    EXPECT_EQ(button->SetBitmapIds(12345, 0, 0, 0), BTNST_INVALIDRESOURCE);
    EXPECT_TRUE(button->icon_image(0).isNull());
    EXPECT_TRUE(button->bitmap_image(0).isNull());

    // A shade within range moves every channel by the same amount.
    ASSERT_EQ(button->SetStateColor(BTNST_COLOR_BK_OUT, RGB(100, 150, 200), false), BTNST_OK);
    // -40 on (100, 150, 200) gives (60, 110, 160); no channel reaches a limit, so the shade is not
    // cut.
    ASSERT_EQ(button->ShadeStateColor(BTNST_COLOR_BK_OUT, -40, true), BTNST_OK);
    COLORREF shaded = 0;
    ASSERT_EQ(button->GetStateColor(BTNST_COLOR_BK_OUT, &shaded), BTNST_OK);
    EXPECT_EQ(shaded, RGB(60, 110, 160));
    // Row 2 at x 50 lies clear of any caption or image, so it shows the background colour as
    // painted.
    EXPECT_EQ(picture().pixelColor(50, 2), QColor(60, 110, 160));
    button->ResetStateColors(true);
    ASSERT_EQ(button->GetStateColor(BTNST_COLOR_BK_OUT, &shaded), BTNST_OK);
    // ResetStateColors brings the background back to the system button face colour.
    EXPECT_EQ(shaded, from_qcolor(system_color(COLOR_BTNFACE)));
  });
}

TEST_F(ButtonStTest, ImageAndCaptionArePaintedWhereTheAlignmentSays) {
  on_gui([this] {
    button->setText("Go");
    ASSERT_EQ(button->SetIcon(IDI_BLUE_PLUS), BTNST_OK);
    const QColor plus(0, 0, 255);
    struct Case {
      int align;
      QPoint plus_centre;  // the icon's middle pixel (8, 8) on the button
    } cases[] = {
        {BTNST_ALIGN_HORIZ, {3 + 8, 11 + 8}},
        {BTNST_ALIGN_HORIZ_RIGHT, {100 - 3 - 17 + 8, 11 + 8}},
        {BTNST_ALIGN_VERT, {41 + 8, 3 + 8}},
        {BTNST_ALIGN_OVERLAP, {8, 8}},
    };
    // Each alignment moves the icon's blue centre to the place the layout test computes for it,
    // for example (3 + 8, 11 + 8) left of the caption.
    for (const Case& c : cases) {
      ASSERT_EQ(button->SetImageAlignment(c.align, true), BTNST_OK);
      const QImage shown = picture();
      EXPECT_EQ(shown.pixelColor(c.plus_centre), plus) << "alignment " << c.align;
    }
    // The caption is drawn in the caption colour, right of a left-aligned icon.
    ASSERT_EQ(button->SetImageAlignment(BTNST_ALIGN_HORIZ, false), BTNST_OK);
    ASSERT_EQ(button->SetStateColor(BTNST_COLOR_FG_OUT, RGB(255, 0, 0), true), BTNST_OK);
    const QImage shown = picture();
    // Every strongly red pixel is counted and the leftmost one kept. The caption must have some,
    // all at or right of x 20, where the 17-pixel icon starting at x 3 ends.
    int red_left = shown.width(), red_count = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QColor px = shown.pixelColor(x, y);
        if (px.red() > 150 && px.green() < 100 && px.blue() < 100) {
          ++red_count;
          red_left = std::min(red_left, x);
        }
      }
    }
    EXPECT_GT(red_count, 0) << "the caption's pixels";
    EXPECT_GE(red_left, 20) << "the caption starts right of the icon";
  });
}

TEST_F(ButtonStTest, BitmapsLetTheirTransparentColourThroughAndFitTheButton) {
  on_gui([this] {
    // A green background makes see-through pixels of the bitmap show up as green in the picture.
    ASSERT_EQ(button->SetStateColor(BTNST_COLOR_BK_OUT, RGB(0, 255, 0), false), BTNST_OK);
    // White is the transparent colour, and BTNST_AUTO_DARKER makes the second bitmap from the
    // first.
    ASSERT_EQ(button->SetBitmapIds(IDI_BLUE_PLUS, RGB(255, 255, 255), BTNST_AUTO_DARKER, 0), BTNST_OK);
    const QImage first = button->bitmap_image(0).toImage();
    EXPECT_EQ(first.size(), QSize(17, 17));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);  // white: the background shows
    EXPECT_EQ(first.pixelColor(8, 8), QColor(0, 0, 255));
    // 25 % darker: 255 × 0.75 = 191.25, kept as 191. Transparent pixels stay transparent in the
    // second bitmap.
    EXPECT_EQ(button->bitmap_image(1).toImage().pixelColor(8, 8), QColor(0, 0, 191));  // 25 % darker
    EXPECT_EQ(qAlpha(button->bitmap_image(1).toImage().pixel(0, 0)), 0);

    // Not hovered: the darker second bitmap, on the green background where the first is white.
    QImage shown = picture();
    // The cursor is parked at (5000, 5000), so the button is not hovered and shows bitmap 1,
    // centred at (41, 11).
    EXPECT_EQ(shown.pixelColor(41 + 8, 11 + 8), QColor(0, 0, 191));
    // (42, 12) is white in the bitmap, so the green background shows there.
    EXPECT_EQ(shown.pixelColor(41 + 1, 11 + 1), QColor(0, 255, 0));

    // A grey second bitmap from a bitmap of the caller's.
    QImage own(4, 4, QImage::Format_RGB32);
    // The magenta fill is the transparent colour, so only (1, 1) stays opaque.
    own.fill(QColor(255, 0, 255));
    own.setPixelColor(1, 1, QColor(200, 100, 0));
    ASSERT_EQ(button->SetBitmapHandles(own, RGB(255, 0, 255), BTNST_AUTO_GRAY), BTNST_OK);
    // The grey uses the luminance weights 0.299, 0.587 and 0.114: 59.8 + 58.7 + 0 = 118.5,
    // truncated to 118.
    const int g = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 0);
    EXPECT_EQ(button->bitmap_image(1).toImage().pixelColor(1, 1), QColor(g, g, g));
    EXPECT_EQ(qAlpha(button->bitmap_image(1).toImage().pixel(0, 0)), 0);

    // FitToImage sizes the button to the 4 x 4 bitmap and zeroes the image margins.
    button->FitToImage();
    EXPECT_EQ(button->size(), QSize(4, 4));
    EXPECT_EQ(button->m_nImageMarginX, 0);
    EXPECT_EQ(button->m_nImageMarginY, 0);
    ASSERT_EQ(button->SetIcon(IDI_CLOCK), BTNST_OK);
    button->FitToImage();  // the icon before the bitmap
    EXPECT_EQ(button->size(), QSize(17, 17));
  });
}

TEST_F(ButtonStTest, ToolTipShowsItsTextWhileActive) {
  on_gui([this] {
    // What a pause of the pointer over the button shows; a tip that stays what it was before
    // means the button showed none.
    auto ask_tip = [this] {
      const QPoint at(5, 5);
      const QString before = "(no tip from the button)";
      QToolTip::showText(button->mapToGlobal(at), before, button);
      QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
      QApplication::sendEvent(button, &help);
      // If no tip is visible after the event, the result is the same as the sentinel, meaning no
      // tip.
      const QString shown = QToolTip::isVisible() ? QToolTip::text() : before;
      return shown == before ? QString() : shown;
    };
    button->SetTooltip("");  // nothing yet to show
    EXPECT_EQ(ask_tip(), QString());
    // The second argument turns the tip on together with the new text.
    button->SetTooltip("Opens the slider", true);
    EXPECT_EQ(ask_tip(), "Opens the slider");
    button->EnableTooltip(false);
    EXPECT_EQ(ask_tip(), QString());
    // Setting text while the tip is off does not turn it back on. The tip stays hidden until
    // EnableTooltip(true), which then shows the latest text.
    button->SetTooltip("Steps the exposure", false);
    EXPECT_EQ(ask_tip(), QString());
    button->EnableTooltip(true);
    EXPECT_EQ(ask_tip(), "Steps the exposure");
    // Only the tip style changes; it is checked through tooltip_style.
    button->UseBalloonTooltip();
    EXPECT_EQ(button->tooltip_style(), BTNST_TOOLTIP_BALLOON);
    QToolTip::hideText();
  });
}

TEST_F(ButtonStTest, HoverCursorFollowsTheSystemCursorNumber) {
  on_gui([this] {
    struct Case {
      int id;
      Qt::CursorShape want;
    } cases[] = {{IDC_HAND, Qt::PointingHandCursor}, {IDC_WAIT, Qt::WaitCursor}, {0, Qt::ArrowCursor}};
    for (const Case& c : cases) {
      button->SetHoverCursor(c.id, false);
      EXPECT_EQ(button->cursor().shape(), c.want) << c.id;
      // WA_SetCursor is set only for a non-zero number; 0 leaves the default arrow.
      EXPECT_EQ(button->testAttribute(Qt::WA_SetCursor), c.id != 0) << c.id;
    }
  });
}

// The menu runs its own event loop: the choice is made from a timer, with keys, as a user would.
TEST_F(ButtonStTest, PopupMenuPostsTheChosenCommandToItsOwner) {
  MessageRecorder* owner = nullptr;
  on_gui([&] {
    owner = new MessageRecorder(parent);  // deleted with the parent
    auto* menu = new QMenu;
    // Each action carries its command number, 101 or 102, as its data.
    for (uint command : {101u, 102u}) menu->addAction(QString("Item %1").arg(command))->setData(command);
    ASSERT_EQ(button->SetPopupMenu(menu, owner, true), BTNST_OK);
    // The parent is told with message 0x9000 and lParam 5 when the menu opens.
    button->SetPopupMenuNotify(parent, 0x9000, 5);
  });
  struct Case {
    const char* what;
    int downs;  // Down presses before Return; -1 closes the menu with Escape
    std::vector<Message> owner_got;
  } cases[] = {
      {"second item", 2, {{win::WM_COMMAND, 102, 0}}},
      {"closed without a choice", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_gui([&] {
      parent->got.clear();
      owner->got.clear();
      bool shown_pressed = false;
      // mouseClick below does not return until the menu closes, because the menu runs its own
      // loop. A zero-delay timer fires inside that loop and drives the open menu with keys.
      QTimer::singleShot(0, button, [&] {
        QMenu* open = nullptr;
        for (QMenu* m : button->findChildren<QMenu*>()) {
          if (m->isVisible()) open = m;
        }
        ASSERT_NE(open, nullptr) << "the button's menu is open";
        // menu_shown is read while the menu is open and must be true; after it closes it must be
        // false.
        shown_pressed = button->menu_shown();
        if (c.downs < 0) {
          QTest::keyClick(open, Qt::Key_Escape);
          return;
        }
        // Two Down presses and Return are expected to choose 102, the second item.
        for (int i = 0; i < c.downs; ++i) QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
      });
      QTimer deadline;
      deadline.setSingleShot(true);
      // If the menu never closes, the deadline fails the test and closes every menu of the button,
      // so mouseClick returns instead of hanging.
      QObject::connect(&deadline, &QTimer::timeout, [this] {
        ADD_FAILURE() << "waited " << testsupport::kWaitLimit.count() << " ms for the button's menu to close";
        for (QMenu* m : button->findChildren<QMenu*>()) m->close();
      });
      deadline.start(testsupport::kWaitLimit);
      QTest::mouseClick(button, Qt::LeftButton);
      deadline.stop();
      // Posted messages are delivered before the records are read.
      QCoreApplication::sendPostedEvents();
      EXPECT_TRUE(shown_pressed);
      EXPECT_FALSE(button->menu_shown());
      // The parent gets exactly two messages either way: the open notice with a non-zero wParam,
      // then BN_CLICKED from control 21 with the button as lParam. Only the owner's record depends
      // on the choice.
      ASSERT_EQ(parent->got.size(), 2u);
      EXPECT_EQ(parent->got[0].message, 0x9000u);  // told before the menu shows
      EXPECT_NE(parent->got[0].wparam, 0u);
      EXPECT_EQ(parent->got[0].lparam, 5);
      EXPECT_EQ(parent->got[1], (Message{win::WM_COMMAND, win::MAKEWPARAM(21, win::BN_CLICKED), win::as_lparam(button)}));
      // The chosen command reaches the owner as WM_COMMAND with the command in wParam and 0 in
      // lParam; Escape sends the owner nothing.
      EXPECT_EQ(owner->got, c.owner_got);
    });
  }
}

TEST_F(ButtonStTest, ClickOpensTheLinkUnlessTheButtonHasAMenuOrChecks) {
  on_gui([&] {
    test::UrlRecorder urls;
    const QString long_link = "https://example.invalid/" + QString(300, 'a');
    button->SetLink(long_link);
    // A link longer than 260 characters is cut to its first 260.
    EXPECT_EQ(button->link(), long_link.left(260));
    button->SetLink("https://example.invalid/help");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl("https://example.invalid/help"));
    // The click that opened the link also sent BN_CLICKED to the parent.
    EXPECT_EQ(parent->got.back(), (Message{win::WM_COMMAND, win::MAKEWPARAM(21, win::BN_CLICKED), win::as_lparam(button)}));

    button->m_bCheckBox = true;  // a check box toggles instead
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->IsChecked());
    button->m_bCheckBox = false;
    button->SetLink("");
    QTest::mouseClick(button, Qt::LeftButton);
    // Neither the check-box click nor the click with an empty link opened anything, so there is
    // still one URL.
    EXPECT_EQ(urls.opened.size(), 1u);
  });
}

TEST_F(ButtonStTest, TransparentButtonShowsWhatLiesBehindIt) {
  on_gui([this] {
    QPalette palette = parent->palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    parent->setPalette(palette);
    // The parent fills its background with its red window colour, so a transparent button has
    // something to show.
    parent->setAutoFillBackground(true);
    // While opaque, the button's own background covers (50, 2).
    EXPECT_NE(picture().pixelColor(50, 2), QColor(200, 30, 30));
    ASSERT_EQ(button->SetTransparent(true), BTNST_OK);
    EXPECT_TRUE(button->transparent());
    EXPECT_EQ(picture().pixelColor(50, 2), QColor(200, 30, 30));

    // A picture of the parent given by the caller takes its place, at the button's place in it.
    QPixmap behind(parent->size());
    // A blue picture of the parent's size, with a green 50 x 40 block from (60, 10).
    behind.fill(QColor(0, 0, 200));
    QPainter(&behind).fillRect(QRect(60, 10, 50, 40), QColor(0, 200, 0));
    ASSERT_EQ(button->SetBackgroundFromDc(behind), BTNST_OK);
    const QImage shown = picture();
    // The button sits at (10, 10) in the parent. Its (10, 20) reads the picture at (20, 30), which
    // is blue, and its (70, 20) reads (80, 30), inside the green block.
    EXPECT_EQ(shown.pixelColor(10, 20), QColor(0, 0, 200));
    EXPECT_EQ(shown.pixelColor(70, 20), QColor(0, 200, 0));
  });
}

}  // namespace
}  // namespace wek::campanel::controls
