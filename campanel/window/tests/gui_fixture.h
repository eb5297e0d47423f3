// Tests of windows run on the dialog library's own GUI thread, on Qt's offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <functional>
#include <future>

#include "window/gui_thread.h"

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

// Runs `work` on the GUI thread and waits for it, however long it takes.
inline void on_gui(std::function<void()> work) {
  std::promise<void> done;
  ASSERT_TRUE(GuiThread::instance().post([&] {
    work();
    done.set_value();
  }));
  done.get_future().get();
}

// On the GUI thread: handles events until `condition` holds; false when it still does not
// after a generous bound, which only a broken test reaches.
inline bool pump_until(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace wek::win::test
