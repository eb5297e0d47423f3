// Callers' window sinks used from many threads while others destroy them: once
// destroy_window_sink returns, the owner frees what the callback uses at once, so a callback
// that still ran, or started, after it would touch freed memory (AddressSanitizer) or race
// (ThreadSanitizer). Posts to a destroyed sink must simply fail.
#include "wek/platform/window_sink.h"

#include <gtest/gtest.h>

#include "wek/testsupport/bounded_wait.h"

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wek::platform;
using wek::testsupport::BoundedThread;

struct Target {
  std::atomic<int> received{0};
};

void receive(void* context, std::uint32_t, WPARAM, LPARAM) {
  static_cast<Target*>(context)->received.fetch_add(1, std::memory_order_relaxed);
}

void destroy_self(void* context, std::uint32_t, WPARAM, LPARAM) {
  destroy_window_sink(*static_cast<HANDLE*>(context));
}

constexpr int kSlots = 8;
constexpr int kPosters = 4;
constexpr int kChurners = 2;
constexpr int kRounds = 3000;

TEST(WindowSinkStress, PostsRaceDestroysWithoutTouchingAnEndedSink) {
  std::array<std::atomic<HANDLE>, kSlots> slots{};
  std::atomic<long> delivered{0}, refused{0};
  // Progress of all threads together, and how many still run.
  std::atomic<long> steps{0};
  std::atomic<int> running{kPosters + kChurners + 1};
  std::vector<BoundedThread> threads;

  for (int p = 0; p < kPosters; ++p) {
    threads.emplace_back("a thread posting to the sinks", [&, p] {
      std::minstd_rand rng(p + 1);
      for (int i = 0; i < kRounds * 2; ++i, steps.fetch_add(1)) {
        HANDLE h = slots[rng() % kSlots].load();
        (post_to_window_sink(h, 0x8001, i, p) ? delivered : refused).fetch_add(1);
        if (i % 64 == 0) is_window_sink(h);
      }
      running.fetch_sub(1);
    });
  }
  for (int c = 0; c < kChurners; ++c) {
    threads.emplace_back("a thread making and destroying sinks", [&, c] {
      std::array<std::unique_ptr<Target>, kSlots> owned;
      for (int i = 0; i < kRounds; ++i, steps.fetch_add(1)) {
        const int slot = (i * kChurners + c) % kSlots;
        if (slot % kChurners != c) continue;  // each slot has one owner
        auto target = std::make_unique<Target>();
        HANDLE fresh = create_window_sink(&receive, target.get());
        HANDLE old = slots[slot].exchange(fresh);
        destroy_window_sink(old);
        owned[slot] = std::move(target);  // frees the old target right after the destroy
      }
      for (int s = c; s < kSlots; s += kChurners) destroy_window_sink(slots[s].exchange(nullptr));
      running.fetch_sub(1);
    });
  }
  // Sinks that end themselves from inside their callback while others post to them.
  threads.emplace_back("a thread whose sinks end themselves", [&] {
    for (int i = 0; i < kRounds / 16; ++i, steps.fetch_add(1)) {
      auto handle = std::make_unique<HANDLE>();
      *handle = create_window_sink(&destroy_self, handle.get());
      BoundedThread other("a post to a sink that ends itself", [h = *handle] { post_to_window_sink(h, 1, 0, 0); });
      post_to_window_sink(*handle, 1, 0, 0);
      other.join();
      EXPECT_FALSE(is_window_sink(*handle));
    }
    running.fetch_sub(1);
  });
  // The threads take as long as the machine needs; what must not happen is that they stop:
  // some step follows the last within the deadline.
  wek::testsupport::wait_while_progressing(
      [&] { return steps.load(); }, [&] { return running.load() == 0; },
      [&] {
        return "a step of the posting and destroying threads (" + std::to_string(steps.load()) + " done, " +
               std::to_string(running.load()) + " threads running)";
      });
  for (auto& t : threads) t.join();
  EXPECT_GT(delivered.load() + refused.load(), 0);
  for (const auto& s : slots) EXPECT_EQ(s.load(), nullptr);
}

}  // namespace
