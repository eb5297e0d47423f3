// The controls together on a page, as the settings pages use them: a chevron button opens a
// popup slider beside it and holds it through a QPointer, shows itself pressed while the popup
// is up and takes the slider's value; a pie chart reports its slices; a balloon explains.
#include <QTest>

#include "../balloon_help.h"
#include "../button_icons.h"
#include "../m2_button.h"
#include "../pie_chart_ctrl.h"
#include "../slider_popup.h"
#include "../theme_helper.h"
#include "message_recorder.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using win::test::on_gui;

constexpr int kChevronId = 1010;

class TestPage : public win::MessageWindow {
 public:
  TestPage() {
    resize(400, 300);
    chevron = new CM2Button(this, kChevronId);
    chevron->setGeometry(10, 10, 20, 20);
    chevron->SetIcon(IDI_CHEVRON_DOWN);
    chevron->SetThemeHelper(&process_theme_helper());
    pie = new CPieChartCtrl(this);
    pie->setGeometry(100, 50, 280, 200);
    pie->AddPiece(RGB(0, 0, 255), RGB(255, 255, 255), 60, " ", 5);
    pie->AddPiece(RGB(0, 160, 0), RGB(255, 255, 255), 40, " ", 5);
  }
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM) override {
    switch (message) {
      case WM_CONTROL_ACTION:
        if (wparam == kChevronId && !popup) {
          chevron->m_bForcePressed = true;
          popup = new CSliderPopup(QCursor::pos(), value, WM_SLIDER_CHANGED, WM_SLIDER_DONE, this, false);
        }
        return 0;
      case WM_SLIDER_CHANGED:
        value = static_cast<int>(wparam);
        return 0;
      case WM_SLIDER_DONE:
        value = static_cast<int>(wparam);
        chevron->m_bForcePressed = false;
        win::dispose(popup);
        ++gestures;
        return 0;
      case WM_PIE_CHANGED:
        first_percent = pie->GetPiecePercent(0);
        CBalloonHelp::ShowBalloon("Camera RAM", "The segments were adapted.", pie->mapToGlobal(pie->rect().center()),
                                  IDI_INFORMATION, 0x8088, nullptr, 5500);
        return 0;
      default:
        return 0;
    }
  }
  CM2Button* chevron;
  CPieChartCtrl* pie;
  QPointer<CSliderPopup> popup;
  int value = 5000;
  int gestures = 0;
  double first_percent = 0;
};

TEST(ControlsDialogTest, ChevronOpensTheSliderAgainAfterEveryKindOfEnd) {
  on_gui([] {
    TestPage page;
    page.show();
    for (int round = 0; round < 3; ++round) {
      QCursor::setPos(page.chevron->mapToGlobal(QPoint(10, 10)));
      QTest::mousePress(page.chevron, Qt::LeftButton, {}, QPoint(10, 10));
      ASSERT_TRUE(page.popup) << round;
      EXPECT_EQ(page.chevron->theme_state(), PBS_PRESSED);
      QTest::keyClick(page.popup, Qt::Key_Right);
      if (round == 0) QTest::keyClick(page.popup, Qt::Key_Return);
      if (round == 1) page.popup->close();  // closed from outside
      if (round == 2) delete page.popup;    // destroyed from outside
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(page.popup.isNull()) << round;
      EXPECT_EQ(page.gestures, round + 1);
      EXPECT_EQ(page.value, 5001 + round);
      EXPECT_NE(page.chevron->theme_state(), PBS_PRESSED);
    }
  });
}

TEST(ControlsDialogTest, PieChangeIsReadBackAndExplained) {
  on_gui([] {
    TestPage page;
    page.show();
    page.pie->setFocus();
    QTest::keyClick(page.pie, Qt::Key_Up);
    EXPECT_NEAR(page.first_percent, 60 + 100.0 / 360, 1e-9);
    ASSERT_EQ(CBalloonHelp::registered().size(), 1u);
    QTest::keyClick(page.pie, Qt::Key_Space);  // any key closes the balloon
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The release of that key explained the change again.
    ASSERT_EQ(CBalloonHelp::registered().size(), 1u);
    EXPECT_TRUE(CBalloonHelp::registered().front()->window_exists());
  });
}

}  // namespace
}  // namespace wek::campanel::controls
