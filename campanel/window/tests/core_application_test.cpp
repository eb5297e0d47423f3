// A host that runs a Qt application without widgets: no window can be made on its thread,
// so the GUI thread refuses to start and nothing can be posted.
#include <QCoreApplication>

#include "gui_fixture.h"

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

}  // namespace
}  // namespace wek::win
