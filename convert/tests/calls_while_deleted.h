// Threads that keep calling on one conversion object while the test deletes it. Every call
// must work on the whole object or be refused with the handle error; each thread goes on
// until it has seen the refusal after the delete, so no call can slip past it unnoticed.
// The library's lock is not fair: a thread that takes it back at once after a call can keep
// every other caller (the test's own creates, conversions and the delete) waiting for
// minutes. So each thread pauses briefly after a call, and once the delete is under way makes
// only a few more calls before it waits for the delete to return.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "develop_api.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::develop::test {

// Starts `threads` threads; thread t runs `make_caller(t)` once, then calls the result with
// k = 0, 1, 2 ... (each call returns the export's result). `meanwhile()` runs on this thread
// while they call; `h` is deleted once they made `calls_before_delete` calls in all (a count,
// not a time). Returns how many results were neither 0 nor the handle error; the last of
// them goes to `last_unexpected` when given. Every wait has the shared deadline: too few calls
// before the delete, or a thread that is never refused after it, fails the test; a delete that
// does not return ends the program.
template <class MakeCaller, class Meanwhile>
int unexpected_results_while_deleted(WEK_HANDLE h, int threads, int calls_before_delete, MakeCaller make_caller,
                                     Meanwhile meanwhile, std::uint32_t* last_unexpected = nullptr) {
  constexpr int kCallsRacingTheDelete = 2;
  std::atomic<int> calls{0}, bad{0};
  std::atomic<std::uint32_t> last_bad{0};
  std::atomic<bool> deleting{false}, deleted{false}, give_up{false};
  std::atomic<int> never_refused{0};
  std::vector<testsupport::BoundedThread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back("a thread calling on the object until the delete refuses it", [&, t] {
      auto caller = make_caller(t);
      int calls_while_deleting = 0;
      std::chrono::steady_clock::time_point refusal_due{};
      for (int k = 0; !give_up.load(); ++k) {
        const bool was_deleted = deleted.load();
        if (!was_deleted && deleting.load() && ++calls_while_deleting > kCallsRacingTheDelete) {
          if (!testsupport::wait_until([&] { return deleted.load(); }))
            testsupport::abort_hung("WEK_ConvertDelete to return while threads call on the object");
          continue;
        }
        if (was_deleted && refusal_due == std::chrono::steady_clock::time_point{})
          refusal_due = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
        if (was_deleted && std::chrono::steady_clock::now() > refusal_due) {
          never_refused.fetch_add(1);
          break;
        }
        const std::uint32_t rc = caller(k);
        calls.fetch_add(1);
        if (rc != 0 && rc != WEK_CONVERT_ERR_HANDLE) {
          bad.fetch_add(1);
          last_bad.store(rc);
        }
        if (was_deleted && rc == WEK_CONVERT_ERR_HANDLE) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  meanwhile();
  EXPECT_TRUE(testsupport::eventually([&] { return calls.load() >= calls_before_delete; },
                                      std::to_string(calls_before_delete) + " calls before the delete",
                                      [&] { return std::to_string(calls.load()) + " calls"; }));
  // Too few calls: the threads stop first, so the delete below is still safe.
  if (calls.load() < calls_before_delete) {
    give_up.store(true);
    for (auto& w : workers) w.join();
  }
  deleting.store(true);
  EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
  deleted.store(true);
  for (auto& w : workers) w.join();
  EXPECT_EQ(never_refused.load(), 0) << "threads whose calls were not refused within "
                                     << testsupport::kWaitLimit.count() << " ms after the delete";
  if (last_unexpected) *last_unexpected = last_bad.load();
  return bad.load();
}

}  // namespace wek::develop::test
