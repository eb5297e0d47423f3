// The settings dialog over an emulated GigE camera: the camera library routed to the GigE
// driver, the emulator in a network namespace of its own, the dialog driven by mouse clicks
// and keys. The dialog offers only what the camera takes: every choice it enables on any page,
// made, reaches the camera without a refusal.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <sstream>

#include "api/tests/dialog_fixture.h"
#include "emulated_gige_camera.h"

namespace wek::campanel::test {
namespace {

const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new DialogEnvironment);

// The camera library's setter calls since its log was last cleared that did not answer 0,
// one a line; `made` counts all of them.
std::string refused_calls(int& made) {
  std::string log(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
  WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
  std::istringstream lines(log.c_str());
  std::string refused;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("WEK_Set", 0) != 0) continue;
    ++made;
    if (line.substr(line.rfind(' ') + 1) != "0x00000000") refused += line + "\n";
  }
  return refused;
}

// What a test names a control by: its page and its text (or its place in the page).
std::string name_of(const QString& page, const QWidget* w) {
  QString text;
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (text.isEmpty()) text = QStringLiteral("%1 at %2,%3").arg(w->metaObject()->className()).arg(w->x()).arg(w->y());
  return (page + " / " + text).toStdString();
}

class GigeDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<testsupport::NetnsHarness>();
    tq5test::open_emulated_gige_camera(*harness_, {}, cam_);
    ASSERT_NE(cam_, nullptr);
  }
  void TearDown() override {
    for (auto& dialog : DialogList::instance().all()) WEK_CloseDialogCam(dialog->handle());
    if (cam_ != nullptr) {
      EXPECT_EQ(WEK_CloseCamera(cam_), 0u);
    }
    WEK_Sim_Reset();
  }

  // Makes one choice on the GUI thread and says what the camera library refused of the calls
  // it caused ("" for none).
  std::string choose(const std::function<void()>& action) {
    WEK_Sim_ClearCallLog();
    on_gui([&] {
      action();
      QCoreApplication::sendPostedEvents();
    });
    return refused_calls(calls_made_);
  }

  std::unique_ptr<testsupport::NetnsHarness> harness_;
  CallerWindow caller_;
  HANDLE cam_ = nullptr;
  int calls_made_ = 0;  // setter calls the choices caused
};

TEST_F(GigeDialogTest, EveryChoiceTheDialogEnablesIsTakenByTheCamera) {
  DialogHandle h = nullptr;
  ASSERT_EQ(open_dialog_for_test(&h, cam_, caller_.handle(), 0, 0x8100, 0x8101, 10, 10), 0u);
  int tab_count = 0;
  QStringList tab_names;
  on_gui([&] {
    auto* tabs = win::find_control_as<QTabWidget>(window_of(h), CTQ5OptionsDlg::kTabs);
    ASSERT_NE(tabs, nullptr);
    tab_count = tabs->count();
    for (int i = 0; i < tab_count; ++i) tab_names << tabs->tabText(i);
  });
  // The camera has no camera RAM: no page for it.
  EXPECT_FALSE(tab_names.contains("CamRam")) << tab_names.join(", ").toStdString();

  int choices = 0;
  for (int tab = 0; tab < tab_count; ++tab) {
    const QString page_name = tab_names.value(tab);
    SCOPED_TRACE(page_name.toStdString());
    // The page, shown by a click on its tab; its choices as they are now.
    QList<QPointer<QWidget>> controls;
    on_gui([&] {
      auto* tabs = win::find_control_as<QTabWidget>(window_of(h), CTQ5OptionsDlg::kTabs);
      QTabBar* bar = tabs->tabBar();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
      ASSERT_EQ(tabs->currentIndex(), tab);
      QWidget* page = tabs->currentWidget();
      for (QWidget* w : page->findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w))
          controls << w;
      }
    });
    for (const QPointer<QWidget>& control : controls) {
      // A choice may disable another; only what is enabled and shown when its turn comes counts.
      bool offered = false;
      std::string name;
      int entries = 0, clicks = 0;  // a list's entries, or clicks on a button
      on_gui([&] {
        offered = control && control->isVisible() && control->isEnabled();
        if (!offered) return;
        name = name_of(page_name, control);
        if (auto* combo = qobject_cast<QComboBox*>(control.data())) entries = combo->count();
        else clicks = qobject_cast<QCheckBox*>(control.data()) ? 2 : 1;  // a check box back to where it was
      });
      if (!offered) continue;
      // Every entry of a list in turn, by the keyboard: the first, then each one below it.
      for (int i = 0; i < entries; ++i) {
        const std::string refused = choose([&] {
          if (!control) return;
          control->setFocus();
          QTest::keyClick(control, i == 0 ? Qt::Key_Home : Qt::Key_Down);
        });
        EXPECT_EQ(refused, "") << name << ", entry " << i;
        ++choices;
      }
      for (int i = 0; i < clicks; ++i) {
        const std::string refused = choose([&] {
          if (control && control->isEnabled()) QTest::mouseClick(control, Qt::LeftButton);
        });
        EXPECT_EQ(refused, "") << name;
        ++choices;
      }
    }
  }
  EXPECT_GT(choices, 0) << "the dialog offered no choice at all";
  EXPECT_GT(calls_made_, 0) << "no choice reached the camera";
}

}  // namespace
}  // namespace wek::campanel::test
