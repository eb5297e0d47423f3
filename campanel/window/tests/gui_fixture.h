// Tests of windows run on the dialog library's own GUI thread, on Qt's offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <functional>
#include <future>

#include "wek/testsupport/bounded_wait.h"
#include "wek/gui/gui_thread.h"

namespace wek::win::test {

// Starts the GUI thread before the first test and ends it after the last.
class GuiEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(GuiThread::instance().start());
  }
  void TearDown() override { GuiThread::instance().stop(); }
};

// Runs `work` on the GUI thread and waits for it; a GUI thread that has not run it by the
// deadline ends the program (the work still refers to this frame).
inline void on_gui(std::function<void()> work) {
  std::promise<void> done;
  ASSERT_TRUE(GuiThread::instance().post([&] {
    work();
    done.set_value();
  }));
  auto ran = done.get_future();
  testsupport::get_within(ran, "work posted to the GUI thread to run");
}

// On the GUI thread: handles events until `condition` holds; false when it still does not
// after the shared deadline, which only a fault reaches.
inline bool pump_until(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > testsupport::kWaitLimit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace wek::win::test
