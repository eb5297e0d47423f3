/*
 * Tests event objects. Manual-reset events stay signaled across waits until reset, and auto-reset
 * events are consumed by one successful wait. The tests also cover timed waits, waking a waiter
 * from another thread, the order wait_for_any reports, refusal of closed or unknown handles, and
 * named events shared between handles. EventCloser closes an event at scope end, so a failing
 * assertion does not leak it.
 */
#include "wek/platform/event.h"

#include <gtest/gtest.h>

#include "wek/testsupport/bounded_wait.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace wek::platform;

namespace {
struct EventCloser {
  HANDLE h;
  ~EventCloser() { close_event(h); }
};
}  // namespace

TEST(Event, ManualResetStaysSetUntilReset) {
  // The arguments are manual reset, then initially set: this event is manual-reset and starts
  // clear.
  HANDLE e = create_event(true, false);
  EventCloser c{e};
  // A zero time-out only polls, so an unset event reports timeout at once.
  EXPECT_EQ(wait_for(e, 0), WaitResult::timeout);
  ASSERT_TRUE(set_event(e));
  EXPECT_EQ(wait_for(e, 0), WaitResult::signaled);
  EXPECT_EQ(wait_for(e, 0), WaitResult::signaled);
  ASSERT_TRUE(reset_event(e));
  EXPECT_EQ(wait_for(e, 0), WaitResult::timeout);
}

TEST(Event, AutoResetReleasesOneWait) {
  HANDLE e = create_event(false, true);
  EventCloser c{e};
  EXPECT_EQ(wait_for(e, 0), WaitResult::signaled);
  EXPECT_EQ(wait_for(e, 0), WaitResult::timeout);
}

TEST(Event, TimedWaitTimesOutWithoutSignal) {
  HANDLE e = create_event(false, false);
  EventCloser c{e};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for(e, 30), WaitResult::timeout);
  // Checks that the wait lasted the full 30 ms, not merely that it reported timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Event, SetFromAnotherThreadWakesWaiter) {
  HANDLE e = create_event(false, false);
  EventCloser c{e};
  // The wait without a time-out runs on a thread of its own, so that an event that never
  // wakes it fails the test at the deadline instead of hanging it.
  std::atomic<WaitResult> got{WaitResult::failed};
  wek::testsupport::BoundedThread waiter("a wait without time-out to wake on the set event",
                                         [&] { got = wait_for(e, kInfinite); });
  // The short sleep gives the waiter time to block before the set, so the test exercises a wake-up
  // rather than an already-set event.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  set_event(e);
  waiter.join();
  EXPECT_EQ(got.load(), WaitResult::signaled);
}

TEST(Event, WaitForAnyReportsLowestSetIndexAndConsumesOnlyIt) {
  std::array<HANDLE, 3> e{create_event(false, false), create_event(false, true), create_event(false, true)};
  // Events 1 and 2 start set. The first call reports 1 and clears only it, the second reports 2,
  // and the third times out because all three are clear.
  auto r = wait_for_any(e, 0);
  EXPECT_EQ(r.result, WaitResult::signaled);
  EXPECT_EQ(r.index, 1u);
  r = wait_for_any(e, 0);
  EXPECT_EQ(r.result, WaitResult::signaled);
  EXPECT_EQ(r.index, 2u);
  EXPECT_EQ(wait_for_any(e, 0).result, WaitResult::timeout);

  wek::testsupport::BoundedThread t("the thread that sets the first event", [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    set_event(e[0]);
  });
  // The 5000 ms bound is far above the roughly 10 ms until event 0 is set, so only the thread's
  // set can end this wait.
  r = wait_for_any(e, 5000);
  t.join();
  EXPECT_EQ(r.result, WaitResult::signaled);
  EXPECT_EQ(r.index, 0u);
  // This test has no EventCloser, so the events are closed by hand.
  for (HANDLE h : e) close_event(h);
}

TEST(Event, UnknownOrClosedHandlesAreRefused) {
  HANDLE e = create_event(true, false);
  ASSERT_TRUE(close_event(e));
  EXPECT_FALSE(set_event(e));
  EXPECT_FALSE(reset_event(e));
  EXPECT_EQ(wait_for(e, 0), WaitResult::failed);
  EXPECT_FALSE(close_event(e));
  // A value that was never handed out as a handle is refused.
  EXPECT_FALSE(is_event(reinterpret_cast<HANDLE>(0x1234)));
  EXPECT_EQ(wait_for(nullptr, 0), WaitResult::failed);
}

TEST(Event, NamedEventIsSharedAndLivesWhileAHandleIsOpen) {
  bool existed = true;
  HANDLE a = create_event(false, false, "wek_test_named", &existed);
  EXPECT_FALSE(existed);
  // The second create with the same name reports existed and reaches the first object, whose
  // auto-reset kind it keeps.
  HANDLE b = create_event(true, false, "wek_test_named", &existed);
  EXPECT_TRUE(existed);
  HANDLE c = open_event("wek_test_named");
  ASSERT_NE(c, nullptr);
  set_event(b);
  EXPECT_EQ(wait_for(c, 0), WaitResult::signaled);  // the same auto-reset object
  // The wait through c already consumed the set, so a sees the shared event clear.
  EXPECT_EQ(wait_for(a, 0), WaitResult::timeout);
  close_event(a);
  close_event(b);
  HANDLE d = open_event("wek_test_named");  // c still holds it
  EXPECT_NE(d, nullptr);
  close_event(d);
  close_event(c);
  // Once every handle is closed, the name no longer opens anything.
  EXPECT_EQ(open_event("wek_test_named"), nullptr);
}
