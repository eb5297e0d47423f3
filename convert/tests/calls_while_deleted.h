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
#include <thread>
#include <vector>

#include "develop_api.h"

namespace wek::develop::test {

// Starts `threads` threads; thread t runs `make_caller(t)` once, then calls the result with
// k = 0, 1, 2 ... (each call returns the export's result). `meanwhile()` runs on this thread
// while they call; `h` is deleted once they made `calls_before_delete` calls in all (a count,
// not a time). Returns how many results were neither 0 nor the handle error; the last of
// them goes to `last_unexpected` when given.
template <class MakeCaller, class Meanwhile>
int unexpected_results_while_deleted(WEK_HANDLE h, int threads, int calls_before_delete, MakeCaller make_caller,
                                     Meanwhile meanwhile, std::uint32_t* last_unexpected = nullptr) {
  constexpr int kCallsRacingTheDelete = 2;
  std::atomic<int> calls{0}, bad{0};
  std::atomic<std::uint32_t> last_bad{0};
  std::atomic<bool> deleting{false}, deleted{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto caller = make_caller(t);
      int calls_while_deleting = 0;
      for (int k = 0;; ++k) {
        const bool was_deleted = deleted.load();
        if (!was_deleted && deleting.load() && ++calls_while_deleting > kCallsRacingTheDelete) {
          while (!deleted.load()) std::this_thread::yield();
          continue;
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
  while (calls.load() < calls_before_delete) std::this_thread::yield();
  deleting.store(true);
  EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
  deleted.store(true);
  for (auto& w : workers) w.join();
  if (last_unexpected) *last_unexpected = last_bad.load();
  return bad.load();
}

}  // namespace wek::develop::test
