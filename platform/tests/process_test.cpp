/*
 * Tests spawning programs and waiting for them. Exit codes are reported, arguments reach the
 * program untouched with no shell, a working folder can be given, and a missing program reports
 * not started with a nonzero error. A wait with a short time-out returns no value while the child
 * still runs; the tests pass -1 to wait until the child ends.
 */
#include "wek/platform/process.h"

#include <gtest/gtest.h>

#include "wek/testsupport/scoped_env.h"

using namespace wek::platform;

TEST(Process, ExitCodesAreReported) {
  struct Case {
    const char* program;
    int code;
  } cases[] = {{"/bin/true", 0}, {"/bin/false", 1}};
  for (const auto& c : cases) {
    // The argument list is the full argv, so argv[0] is passed explicitly.
    auto r = spawn_program(c.program, {c.program});
    ASSERT_TRUE(r.started) << c.program;
    EXPECT_EQ(wait_program(r.pid, -1), c.code) << c.program;
  }
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  wek::testsupport::TempDir dir;
  auto marker = dir.path() / "marker";
  // Through a shell this would create the marker file; as a plain argument it is only text.
  auto r = spawn_program("/bin/echo", {"echo", "x; touch " + marker.string()});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(wait_program(r.pid, 5000), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, WorkingFolderAndMissingProgram) {
  wek::testsupport::TempDir dir;
  auto r = spawn_program("/usr/bin/touch", {"touch", "made_here"}, dir.path());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(wait_program(r.pid, 5000), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "made_here"));

  // Spawning fails here and gives an error code rather than a pid to wait on.
  auto missing = spawn_program("/nonexistent/tool", {});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error, 0);
}

TEST(Process, WaitTimesOutWhileTheChildRuns) {
  auto r = spawn_program("/bin/sleep", {"sleep", "0.3"});
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(wait_program(r.pid, 10).has_value());
  // The same pid can still be waited on after a wait has timed out.
  EXPECT_EQ(wait_program(r.pid, -1), 0);
}
