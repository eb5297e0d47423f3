// The controls together on a page, as a settings page wires them: the time edit's unit mark-up
// goes into the mark-up label found by the label id, and the label shows the caret's unit in
// blue.
#include <QTest>

#include "../markup_text.h"
#include "../scope.h"
#include "../time_edit.h"
#include "../timing_diagram.h"
#include "window/message_window.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using win::test::on_gui;

constexpr int kLabelId = 5;

class Page : public win::MessageWindow {
 public:
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_TIMEEDIT_TEXT) {
      if (auto* label = dynamic_cast<CXHTMLStatic*>(win::find_control(this, static_cast<int>(wparam)))) {
        label->SetHtmlText(reinterpret_cast<const wchar_t*>(lparam));
      }
    }
    return 0;
  }
};

// The leftmost column holding a pure blue pixel, -1 when there is none.
int first_blue_column(const QImage& image) {
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y) == QColor(0, 0, 255)) return x;
    }
  }
  return -1;
}

TEST(ControlsDialogTest, TimeEditUnitsShowMarkedUpInTheLabel) {
  on_gui([] {
    auto* page = new Page;
    page->resize(500, 300);
    auto* edit = new CTimeEdit(page);
    edit->SetSegment(0, {3, 1, 0, 1000, true, "us"});
    edit->SetSegment(1, {3, 1000, 0, 1000, true, "ms"});
    edit->SetSegment(2, {3, 1000000, 0, 60, false, "s"});
    edit->SetMaximum(4294967295);
    edit->SetTextLength(12);
    edit->SetValue(1500);
    edit->setText(edit->GetText());
    edit->m_nLabelId = kLabelId;
    edit->setGeometry(10, 10, 150, 24);
    auto* label = new CXHTMLStatic(page);
    win::set_control_id(label, kLabelId);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    label->setFont(font);
    label->setGeometry(10, 40, 200, 24);
    label->SetBackgroundColor(RGB(240, 240, 240));
    auto* diagram = new CTimeWin(page, 0, 0, 4294967295, 2);
    diagram->Create(QRect(10, 70, 334, 54), page, 6);
    diagram->SetZoom(true);
    auto* scope = new COScopeCtrl;
    scope->Create(0, QRect(10, 130, 225, 143), page, 7);
    page->show();

    edit->SetCaretPosition(0);
    const int seconds = first_blue_column(label->grab().toImage());
    edit->SetCaretPosition(8);
    const int micro = first_blue_column(label->grab().toImage());
    EXPECT_GE(seconds, 0);
    EXPECT_GT(micro, seconds);

    diagram->SetExposure(2000, 0);
    EXPECT_EQ(diagram->GetExposure(0), 2000);
    scope->AppendPoint(-2.5);
    EXPECT_EQ(scope->AppendPoint(-3), -2.5);
    win::dispose(page);
  });
}

}  // namespace
}  // namespace wek::campanel::controls
