// The test helpers themselves: a wait that runs out fails saying what it waited for, a thread
// that never ends stops the program instead of hanging it, and a body run without root's
// rights really runs without them and reports its failures.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/tool_run.h"
#include "wek/testsupport/unprivileged.h"

namespace wek::testsupport {
namespace {

using std::chrono::milliseconds;

TEST(BoundedWait, ARunOutWaitSaysWhatItWaitedForAndWhatItSaw) {
  const auto result = eventually([] { return false; }, "the third image", [] { return std::string("two images"); },
                                 milliseconds(20));
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("the third image"), std::string::npos) << result.message();
  EXPECT_NE(std::string(result.message()).find("two images"), std::string::npos) << result.message();
  std::atomic<int> polls{0};
  EXPECT_TRUE(eventually([&] { return ++polls == 3; }, "the third poll", milliseconds(5000)));
}

TEST(BoundedWaitDeathTest, AThreadThatNeverEndsStopsTheProgramNamingIt) {
  EXPECT_DEATH(
      {
        // Stuck for far longer than the join waits; it still ends by itself should the join
        // fail to stop the program.
        BoundedThread stuck("the stuck worker", [] { wait_until([] { return false; }); });
        stuck.join(milliseconds(20));
      },
      "still waiting after the deadline for the stuck worker");
}

TEST(BoundedWaitDeathTest, NoProgressForTheWholeLimitStopsTheProgram) {
  EXPECT_DEATH(wait_while_progressing([] { return 7; }, [] { return false; },
                                      [] { return std::string("step 8 of 10"); }, milliseconds(20)),
               "step 8 of 10");
  int steps = 0;
  wait_while_progressing([&] { return ++steps; }, [&] { return steps >= 50; }, [] { return std::string(); },
                         milliseconds(1000));
  EXPECT_GE(steps, 50);
}

TEST(ToolRun, OutputGoesWhereAskedAndAProgramPastItsDeadlineIsKilled) {
  const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2; exit 3"};
  struct Case {
    ErrorOutput errors;
    const char* out;
    const char* err;
  } cases[] = {
      {ErrorOutput::merged, "out\nerr\n", ""},
      {ErrorOutput::separate, "out\n", "err\n"},
      {ErrorOutput::dropped, "out\n", ""},
  };
  for (const Case& c : cases) {
    const ToolOutput run = runTool(both, c.errors);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // One that closes its output and runs on is killed at the deadline all the same.
  const ToolOutput stuck = runTool({"sh", "-c", "exec >&- 2>&-; sleep 30"}, ErrorOutput::merged, milliseconds(200));
  EXPECT_TRUE(stuck.killed);
  EXPECT_EQ(stuck.exitCode, 128 + 9);
  EXPECT_FALSE(runTool({"/nonexistent/tool"}, ErrorOutput::merged).started);
}

TEST(Unprivileged, TheBodyCannotReadAFileClosedToItsOwner) {
  EXPECT_TRUE(run_unprivileged([] {
    EXPECT_NE(geteuid(), 0u);
    TempDir dir;
    const auto file = dir.path() / "closed";
    std::ofstream(file) << "secret";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_FALSE(std::ifstream(file).is_open());
  }));
}

TEST(Unprivileged, FailuresOfTheBodyComeBack) {
  if (geteuid() != 0) {
    // Without root the body runs in place and its failure is the test's own.
    EXPECT_NONFATAL_FAILURE(run_unprivileged([] { ADD_FAILURE() << "in the body"; }), "in the body");
    return;
  }
  EXPECT_FALSE(run_unprivileged([] { ADD_FAILURE() << "in the body"; }));
  EXPECT_FALSE(run_unprivileged([] { throw 1; }));
}

}  // namespace
}  // namespace wek::testsupport
