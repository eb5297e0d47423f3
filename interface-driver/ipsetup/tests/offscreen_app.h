// One QApplication on the offscreen platform for a test program's widget tests, in a fresh
// settings folder, with one screen of 1024 x 768 pixels; and the event loop run until a
// condition holds, bounded.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <string_view>

#include "offscreen_screen.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::ipsetup::testing {

// Runs the event loop until `done` (bounded); `seen` describes what there was at the end.
template <class Done, class Seen>
::testing::AssertionResult processUntil(Done&& done, std::string_view what, Seen&& seen) {
  return testsupport::eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
      },
      what, seen);
}
template <class Done>
::testing::AssertionResult processUntil(Done&& done, std::string_view what) {
  return processUntil(done, what, [] { return std::string("not yet"); });
}

class OffscreenApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testsupport::IsolatedEnvironment;
    platform_ = new testsupport::ScopedEnv("QT_QPA_PLATFORM", offscreenPlatform(env_->root(), 1024, 768));
    static int argc = 1;
    static char name[] = "ipsetup_widget_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    delete platform_;
    delete env_;
  }
  static const testsupport::IsolatedEnvironment& environment() { return *env_; }

 private:
  inline static testsupport::ScopedEnv* platform_ = nullptr;
  inline static testsupport::IsolatedEnvironment* env_ = nullptr;
  inline static QApplication* app_ = nullptr;
};

}  // namespace wek::ipsetup::testing
