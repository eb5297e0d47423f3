// Waits in tests that end: every wait has a deadline and, when it passes, the test fails
// saying what it waited for and what it saw, instead of hanging until the test runner's
// time-out. The deadline is generous (slow, loaded two-core machines, sanitizers); a test
// that passes never waits for it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace wek::testsupport {

inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Polls `done` every `step` until it holds or `limit` has passed; whether it held.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = kWaitLimit,
                std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(step);
  }
}

// For assertions: ASSERT_TRUE(eventually([&] { return n == 3; }, "three images queued",
// [&] { return std::to_string(n) + " queued"; })). `seen` describes the state at the end.
template <class Done, class Seen>
::testing::AssertionResult eventually(Done&& done, std::string_view what, Seen&& seen,
                                      std::chrono::milliseconds limit = kWaitLimit) {
  if (wait_until(std::forward<Done>(done), limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what
                                       << "; saw: " << std::string(seen());
}

template <class Done>
::testing::AssertionResult eventually(Done&& done, std::string_view what,
                                      std::chrono::milliseconds limit = kWaitLimit) {
  return eventually(std::forward<Done>(done), what, [] { return std::string("not yet"); }, limit);
}

// Ends the test program at once with a message: for a wait that ran out where going on
// is unsafe (a thread still running on the test's objects cannot be abandoned).
[[noreturn]] void abort_hung(std::string_view what);

// For work whose length depends on the machine (stress rounds under a sanitizer): waits until
// `finished()`, and ends the program with `describe()` (what it waited for, what it saw) only
// when `progress()` (a count of steps done) stays unchanged for the whole limit.
template <class Progress, class Finished, class Describe>
void wait_while_progressing(Progress&& progress, Finished&& finished, Describe&& describe,
                            std::chrono::milliseconds limit = kWaitLimit) {
  for (auto seen = progress(); !finished(); seen = progress()) {
    if (!wait_until([&] { return finished() || progress() != seen; }, limit)) abort_hung(describe());
  }
}

// Waits for a child process of the test to end; one still running at the deadline is killed
// and reaped, and the result is a failure naming `what`. `status` gets the child's wait status.
::testing::AssertionResult child_ended(pid_t pid, std::string_view what, int* status = nullptr,
                                       std::chrono::milliseconds limit = kWaitLimit);

// A thread of the test whose end is awaited with a deadline. Joining one that does not end
// in time fails the test with `what` (and ends the program, since the thread still uses
// the test's state); the destructor joins the same way.
class BoundedThread {
 public:
  BoundedThread() = default;
  BoundedThread(std::string what, std::function<void()> body);
  BoundedThread(BoundedThread&&) = default;
  BoundedThread& operator=(BoundedThread&&);
  ~BoundedThread();

  // Whether it has ended (joined then) within the limit; false leaves it running.
  bool try_join(std::chrono::milliseconds limit = kWaitLimit);
  // Joins within the limit or ends the program saying what it waited for.
  void join(std::chrono::milliseconds limit = kWaitLimit);
  bool joinable() const { return thread_.joinable(); }

 private:
  std::string what_;
  std::future<void> ended_;
  std::thread thread_;
};

// Waits for a future with a deadline; ends the program naming `what` when it does not come.
template <class T>
T get_within(std::future<T>& future, std::string_view what, std::chrono::milliseconds limit = kWaitLimit) {
  if (future.wait_for(limit) != std::future_status::ready) abort_hung(what);
  return future.get();
}

}  // namespace wek::testsupport
