// The theme switch as a widget sees it: while the application is themed the widget paints a
// push-button bevel with the Qt style through a theme handle, in a look per state; once the
// switch is off no theme handle opens and the widget paints its own plain look.
#include "../theme_helper.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "window/message_window.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using win::test::on_gui;

const QColor kPlain(255, 0, 255);

// Paints like a themed button: the theme's push-button background when the application is
// themed, a plain fill otherwise.
class ThemedProbe : public QWidget {
 public:
  int state = PBS_NORMAL;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    CThemeHelperST& theme = process_theme_helper();
    HTHEME handle = theme.IsAppThemed() ? theme.OpenThemeData(this, "BUTTON") : nullptr;
    if (handle == nullptr) {
      painter.fillRect(rect(), kPlain);
      return;
    }
    theme.DrawThemeBackground(handle, &painter, BP_PUSHBUTTON, state, rect(), nullptr);
    theme.DrawThemeText(handle, &painter, BP_PUSHBUTTON, state, "Go", -1, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, rect());
    theme.CloseThemeData(handle);
  }
};

bool all_plain(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != kPlain) return false;
    }
  }
  return true;
}

class ThemeHelperTest : public testing::Test {
 protected:
  void TearDown() override { CThemeHelperST::set_app_themed(true); }
};

TEST_F(ThemeHelperTest, WidgetPaintsThemedOrPlainAsTheSwitchSays) {
  on_gui([] {
    auto* probe = new ThemedProbe;
    probe->resize(40, 24);
    probe->show();

    const QImage normal = probe->grab().toImage();
    EXPECT_FALSE(all_plain(normal));
    EXPECT_EQ(process_theme_helper().m_bAppThemed, 1);
    probe->state = PBS_PRESSED;
    EXPECT_NE(probe->grab().toImage(), normal);  // the state reaches the style

    CThemeHelperST::set_app_themed(false);
    EXPECT_TRUE(all_plain(probe->grab().toImage()));
    EXPECT_EQ(process_theme_helper().m_bAppThemed, 0);
    EXPECT_EQ(process_theme_helper().IsThemeActive(), 0);

    CThemeHelperST::set_app_themed(true);
    probe->state = PBS_NORMAL;
    EXPECT_EQ(probe->grab().toImage(), normal);
    win::dispose(probe);
  });
}

TEST_F(ThemeHelperTest, HandlesOpenOnlyForKnownClassesWhileThemedAndCloseOnce) {
  on_gui([] {
    CThemeHelperST helper;
    QWidget window;
    struct Case {
      const char* classes;
      bool themed, opens;
    };
    for (const Case c : {Case{"BUTTON", true, true}, Case{"Edit;button", true, true}, Case{"EDIT", true, false},
                         Case{nullptr, true, false}, Case{"BUTTON", false, false}}) {
      SCOPED_TRACE(c.classes ? c.classes : "(null)");
      CThemeHelperST::set_app_themed(c.themed);
      HTHEME h = helper.OpenThemeData(&window, c.classes);
      EXPECT_EQ(h != nullptr, c.opens);
      if (h != nullptr) {
        EXPECT_EQ(helper.CloseThemeData(h), kThemeOk);
        EXPECT_EQ(helper.CloseThemeData(h), kThemeFail);
      }
    }
    CThemeHelperST::set_app_themed(true);
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    int not_a_theme = 0;
    EXPECT_EQ(helper.DrawThemeBackground(nullptr, &painter, BP_PUSHBUTTON, PBS_NORMAL, image.rect(), nullptr), kThemeFail);
    EXPECT_EQ(helper.DrawThemeBackground(&not_a_theme, &painter, BP_PUSHBUTTON, PBS_NORMAL, image.rect(), nullptr), kThemeFail);
    EXPECT_EQ(helper.CloseThemeData(&not_a_theme), kThemeFail);
    HTHEME h = helper.OpenThemeData(&window, "BUTTON");
    EXPECT_EQ(helper.DrawThemeBackground(h, &painter, 2, PBS_NORMAL, image.rect(), nullptr), kThemeFail);
    EXPECT_EQ(helper.DrawThemeText(h, &painter, BP_PUSHBUTTON, PBS_DISABLED, "Go", 1, DT_CENTER, 0, image.rect()), kThemeOk);
    helper.CloseThemeData(h);
  });
}

}  // namespace
}  // namespace wek::campanel::controls
