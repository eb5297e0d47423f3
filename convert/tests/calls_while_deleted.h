// Threads that keep calling on one conversion object while the test deletes it. Every call
// must work on the whole object or be refused with the handle error; each thread goes on
// until it has seen the refusal after the delete, so no call can slip past it unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "develop_api.h"

namespace wek::develop::test {

// Starts `threads` threads; thread t runs `make_caller(t)` once, then calls the result with
// k = 0, 1, 2 ... (each call returns the export's result). `meanwhile()` runs on this thread
// while they call; `h` is deleted once they made `calls_before_delete` calls in all (a count,
// not a time). Returns how many results were neither 0 nor the handle error.
template <class MakeCaller, class Meanwhile>
int unexpected_results_while_deleted(WEK_HANDLE h, int threads, int calls_before_delete, MakeCaller make_caller,
                                     Meanwhile meanwhile) {
  std::atomic<int> calls{0}, bad{0};
  std::atomic<bool> deleted{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto caller = make_caller(t);
      for (int k = 0;; ++k) {
        const bool was_deleted = deleted.load();
        const std::uint32_t rc = caller(k);
        calls.fetch_add(1);
        if (rc != 0 && rc != WEK_CONVERT_ERR_HANDLE) bad.fetch_add(1);
        if (was_deleted && rc == WEK_CONVERT_ERR_HANDLE) break;
      }
    });
  meanwhile();
  while (calls.load() < calls_before_delete) std::this_thread::yield();
  EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
  deleted.store(true);
  for (auto& w : workers) w.join();
  return bad.load();
}

}  // namespace wek::develop::test
