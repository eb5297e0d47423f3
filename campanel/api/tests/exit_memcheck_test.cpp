// Programs that used the library's windows end without touching freed memory. The program
// (campanel_exit_host linked to the library, campanel_load_host loading it at run time) runs as
// a user starts it, under valgrind's memory checker, on an X
// server of the test's own, and is driven with real input: the Qt objects of the library's GUI
// thread, the thread's end and the process's exit all happen as in the field. Only invalid
// reads, writes and frees are looked for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/screen_window.h"
#include "wek/testsupport/tool_run.h"

namespace {

using namespace std::chrono_literals;
using wek::testsupport::CallWaitingForUser;
using wek::testsupport::ScreenWindow;
using wek::testsupport::ToolOutput;

const testing::Environment* const kDisplay =
    testing::AddGlobalTestEnvironment(new wek::testsupport::DisplayEnvironment);

constexpr int kMemoryError = 99;  // the checker's exit code once it reported an error
constexpr auto kRunLimit = 150s;

// A host under the checker. Threads are scheduled fairly, as a machine runs them: otherwise
// the checker's one running thread at a time could starve the open's waiting thread. Values
// never set are not tracked: the X libraries send such padding bytes to the server, and the
// tracking would cost about as much again.
ToolOutput run_host(const char* mode, const char* host = EXIT_HOST_PATH) {
  return wek::testsupport::runTool(
      {"valgrind", "--quiet", "--error-exitcode=99", "--fair-sched=yes", "--undef-value-errors=no",
       "--leak-check=no", host, mode},
      wek::testsupport::ErrorOutput::separate, kRunLimit);
}

void expect_clean_end(const ToolOutput& run) {
  ASSERT_TRUE(run.started) << "valgrind cannot be started (package valgrind)";
  EXPECT_FALSE(run.killed) << "the host was still running after " << kRunLimit.count() << " s";
  EXPECT_NE(run.exitCode, kMemoryError) << "memory errors:\n" << run.err;
  EXPECT_EQ(run.exitCode, 0) << "output:\n" << run.out << "\nerrors:\n" << run.err;
}

class ExitMemcheckTest : public testing::Test {
 protected:
  wek::testsupport::IsolatedEnvironment env_;
  wek::testsupport::ScopedEnv platform_{"QT_QPA_PLATFORM", "xcb"};
};

// The user answers the question box, types a new exposure time into the dialog and leaves the
// edit with Tab; the program sees the change, closes the dialog and returns from main.
TEST_F(ExitMemcheckTest, ABoxAnsweredAndADialogTypedIntoAndClosed) {
  CallWaitingForUser<ToolOutput> host("the host's box and dialog",
                                      [] { return run_host("typed"); });
  ScreenWindow box;
  ASSERT_TRUE(ScreenWindow::find("Exit host question", box, kRunLimit));
  ASSERT_TRUE(box.press("y"));
  ScreenWindow dialog;
  ASSERT_TRUE(ScreenWindow::find("Camera Control Dialog", dialog, kRunLimit));
  // The dialog is at the top left of the screen (no window manager); its exposure time edit
  // is at the top of its Timing page.
  wek::testsupport::xdotool({"mousemove", "--window", dialog.id(), "200", "61", "click", "1"});
  wek::testsupport::xdotool({"type", "--delay", "50", "200"});
  wek::testsupport::xdotool({"key", "Tab"});
  const ToolOutput run = host.result(kRunLimit);
  expect_clean_end(run);
  EXPECT_NE(run.out.find("box Yes by user"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("changed\nclosed\n"), std::string::npos) << run.out;
}

// The program returns from main while dialogs it asked for are still being built, after an
// open that waited for its window. Under the checker that open mostly gives up first (the
// result the open gives for a window not built in time), so the dialog is built after it.
TEST_F(ExitMemcheckTest, AnExitWhileDialogsAreBuiltAfterAnOpenThatMayHaveTimedOut) {
  const ToolOutput run = run_host("unbuilt");
  expect_clean_end(run);
  const bool opened = run.out.find("open 0\n") != std::string::npos;
  const bool timed_out = run.out.find("open 0xa00a3005\n") != std::string::npos;
  EXPECT_TRUE(opened || timed_out)
      << "the open gave neither its window nor the time-out:\n" << run.out;
}

// Programs that end without the user: each road, the host that takes it and the line its
// output must hold.
struct Road {
  const char* name;
  const char* host;
  const char* mode;
  const char* output;
};

// The library loaded, used and unloaded three times, with the dialogs opened on the main thread
// and on threads of the program's own: every open gives its window. A return from main while
// a window that takes longer than the exit's wait for its close is still being built and
// loading plug-ins.
const Road kRoads[] = {
    {"UnloadedAndLoadedAgainOnTheMainThread", LOAD_HOST_PATH, "main", "round 3 closed\n"},
    {"UnloadedAndLoadedAgainOnThreadsOfItsOwn", LOAD_HOST_PATH, "threads", "round 3 closed\n"},
    {"AnExitWhileASlowWindowLoadsPlugins", EXIT_HOST_PATH, "slow", "open 0\n"},
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

class ExitRoadTest : public ExitMemcheckTest, public testing::WithParamInterface<Road> {};

TEST_P(ExitRoadTest, EndsWithoutTouchingFreedMemory) {
  const Road& road = GetParam();
  const ToolOutput run = run_host(road.mode, road.host);
  expect_clean_end(run);
  EXPECT_NE(run.out.find(road.output), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Roads, ExitRoadTest, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
