// A host that already runs a widget application: its thread is the GUI thread. Work posted
// from other threads runs there when the host's loop turns; calls made on it run inline.
#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "gui_fixture.h"

namespace wek::win {
namespace {

int g_argc = 1;
char g_arg0[] = "host";
char* g_argv[] = {g_arg0, nullptr};

class HostApplication : public testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = new QApplication(g_argc, g_argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
const testing::Environment* const kHost = testing::AddGlobalTestEnvironment(new HostApplication);

TEST(HostApplication, ItsThreadIsTheGuiThreadAndCallsOnItRunInline) {
  GuiThread& gui = GuiThread::instance();
  ASSERT_TRUE(gui.start());
  EXPECT_TRUE(gui.is_current());
  EXPECT_EQ(gui.send<int>([] { return 3; }, std::chrono::milliseconds(0)), 3);

  // From another thread: the work waits for the host's loop.
  std::atomic<bool> ran_on_host{false};
  std::atomic<bool> answered{false};
  std::optional<int> answer;
  testsupport::BoundedThread other("a thread's send to the host's GUI thread", [&] {
    answer = gui.send<int>([&ran_on_host] {
      ran_on_host = GuiThread::instance().is_current();
      return 9;
    }, testsupport::kWaitLimit);
    answered = true;
  });
  ASSERT_TRUE(test::pump_until([&] { return answered.load(); }))
      << "waited for the host's loop to run another thread's send";
  other.join();
  EXPECT_TRUE(ran_on_host);
  EXPECT_EQ(answer, 9);
}

}  // namespace
}  // namespace wek::win
