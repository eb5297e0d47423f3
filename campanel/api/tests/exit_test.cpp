// Applications that end while the dialog library is loaded: a return from main and exit(),
// after closing the dialog and with the dialog left open. Each runs as a process of its own
// (campanel_exit_probe) and must end with 0 and without Qt's complaints about threads, which
// come when the library's windows or application are torn down after Qt's own teardown began.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/tool_run.h"

namespace {

// Lines Qt or the sanitizers write when the teardown runs in the wrong order or thread.
const char* const kTeardownComplaints[] = {
    "another thread",   "QThreadStorage",  "QObject::",     "QApplication",
    "AddressSanitizer", "ThreadSanitizer", "runtime error",
};

struct Ending {
  const char* how;     // "return" or "exit"
  const char* dialog;  // "closed" or "open"
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.how << ' ' << ending.dialog;
}

class ExitTest : public testing::TestWithParam<Ending> {};

TEST_P(ExitTest, EndsWithZeroAndNoComplaint) {
  wek::testsupport::IsolatedEnvironment env;
  wek::testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  const auto run = wek::testsupport::runTool({EXIT_PROBE_PATH, GetParam().how, GetParam().dialog},
                                             wek::testsupport::ErrorOutput::separate);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.killed) << "the probe was still running at the deadline";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* complaint : kTeardownComplaints) {
    EXPECT_EQ(run.err.find(complaint), std::string::npos) << complaint << " in:\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, ExitTest,
                         testing::Values(Ending{"return", "closed"}, Ending{"exit", "closed"},
                                         Ending{"return", "open"}, Ending{"exit", "open"}),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.how) + "_" + info.param.dialog;
                         });

}  // namespace
