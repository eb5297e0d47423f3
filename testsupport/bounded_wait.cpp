/*
 * child_ended polls a child with waitpid and kills one still running at the limit. BoundedThread
 * runs its body as a packaged task whose future shows, with a deadline, whether it ended and holds
 * what it threw. join, the move assignment and the destructor all reach try_join, and they end the
 * program through abort_hung when the deadline passes.
 */
#include "wek/testsupport/bounded_wait.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace wek::testsupport {

void abort_hung(std::string_view what) {
  std::string test = "(outside a test)";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "." + info->name();
  std::fprintf(stderr, "\n%s: FAILED: still waiting after the deadline for %.*s\n", test.c_str(),
               static_cast<int>(what.size()), what.data());
  // Flushed by hand: abort() ends the process without flushing stdio streams.
  std::fflush(stderr);
  std::abort();
}

::testing::AssertionResult child_ended(pid_t pid, std::string_view what, int* status,
                                       std::chrono::milliseconds limit) {
  int got = 0;
  if (wait_until([&] { return waitpid(pid, &got, WNOHANG) == pid; }, limit)) {
    if (status) *status = got;
    return ::testing::AssertionSuccess();
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this blocking wait returns and reaps the child.
  waitpid(pid, &got, 0);  // killed: it ends at once
  if (status) *status = got;
  return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what
                                       << " to end; it was still running and was killed";
}

BoundedThread::BoundedThread(std::string what, std::function<void()> body) : what_(std::move(what)) {
  std::packaged_task<void()> task(std::move(body));
  ended_ = task.get_future();
  thread_ = std::thread(std::move(task));
}

BoundedThread& BoundedThread::operator=(BoundedThread&& other) {
  if (this != &other) {
    // Assigning to a joinable std::thread would call std::terminate, so the current thread is
    // joined first.
    if (thread_.joinable()) join();
    what_ = std::move(other.what_);
    ended_ = std::move(other.ended_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

BoundedThread::~BoundedThread() {
  if (!thread_.joinable()) return;
  try {
    join();
  } catch (...) {
    abort_hung(what_ + " (it threw)");
  }
}

bool BoundedThread::try_join(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  // std::thread has no timed join, so the future from the packaged task gives the deadline
  // instead.
  if (ended_.wait_for(limit) != std::future_status::ready) return false;
  thread_.join();
  ended_.get();  // rethrows what the body threw
  return true;
}

void BoundedThread::join(std::chrono::milliseconds limit) {
  if (!try_join(limit)) abort_hung(what_);
}

}  // namespace wek::testsupport
