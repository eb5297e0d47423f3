// Where no window can be shown, the GUI thread refuses to start (instead of letting Qt end
// the process) and nothing can be posted: a host that runs a Qt application without widgets,
// or a machine without a display.
#include <QCoreApplication>

#include "gui_fixture.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::win {
namespace {

int g_argc = 1;
char g_arg0[] = "host";
char* g_argv[] = {g_arg0, nullptr};

TEST(CoreApplicationHost, GuiThreadRefusesToStart) {
  QCoreApplication app(g_argc, g_argv);
  GuiThread& gui = GuiThread::instance();
  EXPECT_FALSE(gui.start());
  EXPECT_FALSE(gui.is_current());
  EXPECT_FALSE(gui.post([] {}));
  EXPECT_FALSE(gui.send<int>([] { return 1; }, std::chrono::milliseconds(10)).has_value());
}

TEST(NoDisplay, GuiThreadRefusesToStartInsteadOfEndingTheProcess) {
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "");
  testsupport::ScopedEnv x11("DISPLAY", "");
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
  EXPECT_FALSE(GuiThread::instance().start());
  EXPECT_FALSE(GuiThread::instance().post([] {}));
}

}  // namespace
}  // namespace wek::win
