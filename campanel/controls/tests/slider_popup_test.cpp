// The popup slider on the offscreen platform: where it appears, how pointer positions map to
// values, the arrow keys, every way the gesture ends (each giving exactly one finish message),
// and owners that dispose of or delete the popup inside its own notifications. Then the
// notifying edit.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include "../m_edit1.h"
#include "../slider_popup.h"
#include "message_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::Message;
using test::MessageRecorder;
using win::test::on_gui;

// Sends a move with the left button reported as held, as in the middle of a drag, straight to the
// widget.
void held_move(QWidget* w, QPoint at) {
  QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Sends a left-button release that leaves no button held; the position plays no part in the
// expectations below.
void release(QWidget* w) {
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Runs pending deferred deletions, so objects scheduled for them are destroyed before a QPointer
// is checked.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class SliderPopupTest : public testing::Test {
 protected:
  void SetUp() override {
    on_gui([this] {
      owner = new MessageRecorder;
      owner->resize(200, 200);
      owner->show();
      // The page's side: the popup held through a QPointer and disposed of when it finishes.
      owner->handler = [this](win::UINT message, WPARAM, LPARAM) {
        if (message == WM_SLIDER_DONE) win::dispose(popup);
        return win::LRESULT{0};
      };
    });
  }
  // owner is null if a test already deleted it. The deferred deletes then finish off a popup
  // disposed of during the test.
  void TearDown() override {
    on_gui([this] {
      delete owner;
      run_deferred_deletes();
    });
  }
  // The cases below show the value range is 0 to 10000 and the thumb is placed under the global
  // point at.
  void open(int value, bool vertical, QPoint at = {400, 300}) {
    popup = new CSliderPopup(at, value, WM_SLIDER_CHANGED, WM_SLIDER_DONE, owner, vertical);
  }
  std::vector<Message> finishes() const {
    std::vector<Message> out;
    for (const auto& m : owner->got)
      if (m.message == WM_SLIDER_DONE) out.push_back(m);
    return out;
  }
  MessageRecorder* owner = nullptr;
  QPointer<CSliderPopup> popup;
};

// A vertical popup is 20 by 124, a horizontal one 124 by 20. The thumb sits 12 pixels in at 0 and
// 112 at 10000, so 5000 puts the point 62 in: 300 - 62 = 238. Values outside 0 to 10000 are
// clamped first, so 25000 is placed like 10000.
TEST_F(SliderPopupTest, AppearsWithItsThumbUnderThePointer) {
  struct Case {
    int value;
    bool vertical;
    QRect geometry;
  } cases[] = {
      {5000, true, QRect(400, 238, 20, 124)},  {5000, false, QRect(338, 300, 124, 20)},
      {0, false, QRect(388, 300, 124, 20)},    {10000, true, QRect(400, 188, 20, 124)},
      {25000, true, QRect(400, 188, 20, 124)}, {-7, false, QRect(388, 300, 124, 20)},
  };
  on_gui([&] {
    for (const auto& c : cases) {
      open(c.value, c.vertical);
      EXPECT_EQ(popup->geometry(), c.geometry) << c.value;
      EXPECT_TRUE(popup->isVisible());
      EXPECT_EQ(popup->m_nValue, std::clamp(c.value, 0, 10000));
      delete popup;
    }
  });
}

// Each pixel along the track is 100 units, counted from 12 at 0: 62 gives 5000, 63 gives 5100, and
// points past either end clamp. In both orientations every move sends exactly one
// WM_SLIDER_CHANGED with the value in wParam.
TEST_F(SliderPopupTest, PointerPositionsMapToValuesWithinTheRange) {
  struct Case {
    int along;  // client coordinate along the track
    int value;
  } cases[] = {{12, 0}, {62, 5000}, {63, 5100}, {112, 10000}, {312, 10000}, {-200, 0}};
  on_gui([&] {
    for (bool vertical : {true, false}) {
      open(5000, vertical);
      for (const auto& c : cases) {
        owner->got.clear();
        held_move(popup, vertical ? QPoint(10, c.along) : QPoint(c.along, 10));
        EXPECT_EQ(owner->got, (std::vector<Message>{{WM_SLIDER_CHANGED, static_cast<WPARAM>(c.value), 0}}))
            << vertical << " " << c.along;
      }
      delete popup;
    }
  });
}

// Each arrow steps the value by 1 and sends it, even at an end where the value cannot move, while
// the thumb's pixel position stays where it was.
TEST_F(SliderPopupTest, ArrowKeysStepTheValueAndLeaveTheThumb) {
  struct Case {
    int start;
    Qt::Key key;
    int value;
  } cases[] = {{5000, Qt::Key_Up, 5001},  {5000, Qt::Key_Right, 5001}, {5000, Qt::Key_Down, 4999},
               {5000, Qt::Key_Left, 4999}, {10000, Qt::Key_Up, 10000}, {0, Qt::Key_Down, 0}};
  on_gui([&] {
    for (bool vertical : {true, false}) {
      for (const auto& c : cases) {
        open(c.start, vertical);
        const int pos = popup->m_nPos;
        owner->got.clear();
        QTest::keyClick(popup, c.key);
        EXPECT_EQ(owner->got, (std::vector<Message>{{WM_SLIDER_CHANGED, static_cast<WPARAM>(c.value), 0}}));
        EXPECT_EQ(popup->m_nPos, pos);
        delete popup;
      }
    }
  });
}

// Each way of ending follows a drag to row 22, and (22 - 12) * 100 = 1000. Every case, Escape
// included, expects exactly one WM_SLIDER_DONE carrying 1000, and the popup gone once the owner's
// dispose has run.
TEST_F(SliderPopupTest, EveryEndOfTheGestureSendsOneFinishWithTheValueReached) {
  struct Case {
    const char* name;
    std::function<void(CSliderPopup*)> end;
  } cases[] = {
      {"enter", [](CSliderPopup* p) { QTest::keyClick(p, Qt::Key_Return); }},
      {"keypad enter", [](CSliderPopup* p) { QTest::keyClick(p, Qt::Key_Enter); }},
      {"escape keeps the value", [](CSliderPopup* p) { QTest::keyClick(p, Qt::Key_Escape); }},
      {"space", [](CSliderPopup* p) { QTest::keyClick(p, Qt::Key_Space); }},
      {"button released", [](CSliderPopup* p) { release(p); }},
      {"application deactivated",
       [](CSliderPopup*) {
         // Emits the application's state-change signal through the meta-object system, as the
         // platform does on deactivation.
         QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
       }},
      {"closed from outside", [](CSliderPopup* p) { p->close(); }},
  };
  on_gui([&] {
    for (const auto& c : cases) {
      owner->got.clear();
      open(5000, true);
      held_move(popup, QPoint(10, 22));  // 1000
      c.end(popup);
      EXPECT_EQ(finishes(), (std::vector<Message>{{WM_SLIDER_DONE, 1000, 0}})) << c.name;
      run_deferred_deletes();
      EXPECT_TRUE(popup.isNull()) << c.name;
    }
  });
}

// A focus loss ends the capture but not the gesture, so no finish is sent until the popup is
// deleted.
TEST_F(SliderPopupTest, LosingTheFocusOnlyReleasesTheCapture) {
  on_gui([&] {
    open(5000, false);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(popup, &out);
    EXPECT_FALSE(popup->captured());
    EXPECT_TRUE(finishes().empty());
    delete popup;
    // A popup taken away before the gesture ended still tells its owner.
    EXPECT_EQ(finishes(), (std::vector<Message>{{WM_SLIDER_DONE, 5000, 0}}));
  });
}

TEST_F(SliderPopupTest, OwnerDeletingThePopupInsideItsNotificationsIsSafe) {
  on_gui([&] {
    // The handler captures popup by reference, so it deletes the live popup. A delete during
    // WM_SLIDER_CHANGED happens inside held_move, so Return is skipped. Either way, exactly one
    // finish must reach the owner.
    for (win::UINT deleting_on : {WM_SLIDER_CHANGED, WM_SLIDER_DONE}) {
      owner->handler = [&, deleting_on](win::UINT message, WPARAM, LPARAM) {
        if (message == deleting_on) delete popup;
        return win::LRESULT{0};
      };
      owner->got.clear();
      open(5000, true);
      held_move(popup, QPoint(10, 30));
      if (popup) QTest::keyClick(popup, Qt::Key_Return);
      EXPECT_TRUE(popup.isNull());
      EXPECT_EQ(finishes().size(), 1u);
    }
    // The owner going first takes the popup with it, without a message to the dead owner.
    open(5000, true);
    // Clearing owner keeps TearDown from deleting it a second time.
    delete owner;
    owner = nullptr;
    run_deferred_deletes();
    EXPECT_TRUE(popup.isNull());
  });
}

// Both message numbers start at 0, and then nothing is posted. The setters are expected to answer
// the number just set.
TEST(NotifyingEditTest, PostsClickAndFocusLossMessagesAndTracksTyping) {
  on_gui([] {
    MessageRecorder parent;
    parent.resize(200, 100);
    auto* edit = new CMEdit1(&parent);
    parent.show();
    // The offscreen window is never active, so the focus loss is handed over directly.
    auto lose_focus = [edit] {
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(edit, &out);
    };

    // Message numbers 0: nothing is posted.
    QTest::mouseClick(edit, Qt::LeftButton);
    lose_focus();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(parent.got.empty());

    EXPECT_EQ(edit->SetClickMessage(0x80CB), 0x80CBu);
    EXPECT_EQ(edit->SetKillFocusMessage(0x800A), 0x800Au);
    QTest::mouseClick(edit, Qt::LeftButton);
    // A cursor key leaves the typed flag clear, typed characters set it, and ResetTyped clears it.
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_FALSE(edit->WasTyped());
    QTest::keyClicks(edit, "12");
    EXPECT_TRUE(edit->WasTyped());
    edit->ResetTyped();
    EXPECT_FALSE(edit->WasTyped());
    QTest::keyClicks(edit, "3");
    bool typed_at_message = true;
    // The click and focus-loss messages are posted and arrive only at sendPostedEvents. The
    // variable keeps the flag as the last message, the focus loss, sees it, and that is expected
    // to be already cleared.
    parent.handler = [&](win::UINT, WPARAM, LPARAM) {
      typed_at_message = edit->WasTyped();
      return win::LRESULT{0};
    };
    lose_focus();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(parent.got, (std::vector<Message>{{0x80CB, 0, 0}, {0x800A, 0, 0}}));
    EXPECT_FALSE(typed_at_message);
  });
}

TEST(NotifyingEditTest, EveryChangeTheUserMakesCountsAsTypedAndTheProgramsTextDoesNot) {
  on_gui([] {
    QWidget parent;
    auto* edit = new CMEdit1(&parent);
    parent.show();
    // From "123" with the caret at its end and "5" on the clipboard, after `typed_first` was
    // typed and the flag reset.
    struct Case {
      const char* name;
      const char* typed_first;
      QKeySequence keys;
      const char* text;
      bool typed;
    } cases[] = {
        {"nothing but the program's text", "", QKeySequence(), "123", false},
        {"a cursor key", "", QKeySequence(Qt::Key_Home), "123", false},
        {"BackSpace", "", QKeySequence(Qt::Key_Backspace), "12", true},
        {"Delete", "", QKeySequence(Qt::Key_Home, Qt::Key_Delete), "23", true},
        {"cut", "", QKeySequence(Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_X), "", true},
        {"paste", "", QKeySequence(Qt::CTRL | Qt::Key_V), "1235", true},
        {"undo", "4", QKeySequence(Qt::CTRL | Qt::Key_Z), "123", true},
    };
    // Undo takes back the "4" typed before the reset and still counts as the user's change.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QGuiApplication::clipboard()->setText("5");
      // setText is the program's own change and is expected not to set the flag, as the first case
      // checks.
      edit->setText("123");
      QTest::keyClicks(edit, c.typed_first);
      edit->ResetTyped();
      QTest::keySequence(edit, c.keys);
      EXPECT_EQ(edit->text().toStdString(), c.text);
      EXPECT_EQ(edit->WasTyped(), c.typed);
    }

    // Paste chosen with the mouse from the edit's context menu.
    QGuiApplication::clipboard()->setText("5");
    edit->setText("123");
    edit->ResetTyped();
    // Sending the context-menu event directly is expected to leave the edit's menu as the active
    // popup.
    QContextMenuEvent open_menu(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(edit, &open_menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions()) {
      // Menu texts carry an accelerator ampersand and a shortcut after a tab, and both are removed
      // before comparing with "Paste".
      if (a->text().remove(u'&').section(u'\t', 0, 0) == QLatin1String("Paste")) paste = a;
    }
    ASSERT_NE(paste, nullptr);
    // Clicking the action's centre in the menu chooses Paste with the mouse, which must also count
    // as typed.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    EXPECT_EQ(edit->text().toStdString(), "1235");
    EXPECT_TRUE(edit->WasTyped());
  });
}

}  // namespace
}  // namespace wek::campanel::controls
