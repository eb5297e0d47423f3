#include "x_input.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "api/tests/dialog_fixture.h"
#include "wek/testsupport/tool_run.h"
#include "wek/testsupport/virtual_display.h"

namespace wek::campanel::test {
namespace {

// The X server and the Qt platform on it, before the dialog library starts its application.
class DisplayEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(display_.name().empty()) << display_.error();
    setenv("DISPLAY", display_.name().c_str(), 1);
    // No session bus belongs to this display: the platform's accessibility bridge stays off.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }

 private:
  testsupport::VirtualDisplay display_;
};

const testing::Environment* const kDisplay = testing::AddGlobalTestEnvironment(new DisplayEnvironment);
const testing::Environment* const kDialogs = testing::AddGlobalTestEnvironment(new DialogEnvironment(true, "xcb"));

}  // namespace

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const testsupport::ToolOutput run = testsupport::runTool(argv, testsupport::ErrorOutput::merged);
  ASSERT_TRUE(run.started) << "xdotool cannot be started (package xdotool)";
  ASSERT_EQ(run.exitCode, 0) << run.out;
}

void click_at(QPoint global) {
  xdotool({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

}  // namespace wek::campanel::test
