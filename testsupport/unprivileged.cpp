/*
 * Runs a test body without root's rights. Without root it runs the body in place; as root it
 * forks, and the child drops to the user nobody, runs the body and ends with a code that the
 * parent turns into an assertion result.
 */
#include "wek/testsupport/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "wek/testsupport/bounded_wait.h"

namespace wek::testsupport {
namespace {

// Codes the child ends with; anything else is a crash or a signal.
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kThrew = 2;
constexpr int kNoDrop = 3;

// Ids used when no user nobody is found; groups and group id must change before the user id, since
// afterwards the process can no longer change them.
bool drop_root() {
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* pw = getpwnam("nobody")) {
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 &&
         geteuid() != 0;
}

}  // namespace

::testing::AssertionResult run_unprivileged(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return ::testing::AssertionSuccess();
  }
  // Flushes buffered output so that it is not written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    int code = kPassed;
    if (!drop_root()) {
      code = kNoDrop;
    } else {
      try {
        body();
        // The failures are recorded in the child's copy of the test state and never reach the
        // parent; only this code does.
        code = ::testing::Test::HasFailure() ? kFailed : kPassed;
      } catch (...) {
        code = kThrew;
      }
    }
    // _exit skips the flush of buffered output, so it is done here.
    std::fflush(nullptr);
    _exit(code);  // no exit handlers: they belong to the parent's test program
  }
  int status = 0;
  // A false result from the wait for the child is passed back unchanged.
  if (auto ended = child_ended(pid, "the unprivileged part", &status); !ended) return ended;
  if (WIFSIGNALED(status))
    return ::testing::AssertionFailure() << "the unprivileged part died of signal " << WTERMSIG(status);
  switch (WEXITSTATUS(status)) {
    case kPassed: return ::testing::AssertionSuccess();
    case kFailed: return ::testing::AssertionFailure() << "the unprivileged part failed (its failures above)";
    case kThrew: return ::testing::AssertionFailure() << "the unprivileged part threw";
    case kNoDrop: return ::testing::AssertionFailure() << "could not drop root's rights to the user nobody";
    default: return ::testing::AssertionFailure() << "the unprivileged part ended with " << WEXITSTATUS(status);
  }
}

}  // namespace wek::testsupport
