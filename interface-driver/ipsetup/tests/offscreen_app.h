// One QApplication on the offscreen platform for a test program's widget tests, in a fresh
// settings folder, with one screen of 1024 x 768 pixels.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>

#include "wek/testsupport/scoped_env.h"

namespace wek::ipsetup::testing {

class OffscreenApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new testsupport::IsolatedEnvironment;
    const auto screens = env_->root() / "offscreen_screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                           << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    platform_ = new testsupport::ScopedEnv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.string());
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
