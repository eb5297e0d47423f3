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
        std::atomic<bool> never{false};
        BoundedThread stuck("the stuck worker", [&] {
          while (!never.load()) std::this_thread::sleep_for(milliseconds(1));
        });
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
