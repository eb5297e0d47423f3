// The caller buffer queue: order, cancellation of what is left, and wake-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "wek/ifdrv/buffer_queue.h"

#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"

using namespace wek::ifdrv;
namespace ev = wek::platform;
using wek::testsupport::BoundedThread;

namespace {

// Status words as a driver writes them; the queue only carries them.
constexpr std::uint32_t kStatusPending = 0x80362033;
constexpr std::uint32_t kStatusDelivered = 0;
constexpr std::uint32_t kStatusCancelled = 0x80362010;

// The queue's front, taken on another thread: a queue that should hand out a buffer (or
// nothing, once stopped) at once but waits fails the test instead of hanging it.
std::shared_ptr<WekBuffer> frontWithin(BufferQueue& q, const std::atomic<bool>& running) {
  auto front = std::async(std::launch::async, [&] { return q.waitForFront(running); });
  return wek::testsupport::get_within(front, "the queue to answer waitForFront at once");
}

struct Caller {
  Caller() : event(ev::create_event(true, false)) {}
  ~Caller() { ev::close_event(event); }
  std::shared_ptr<WekBuffer> entry() {
    auto b = std::make_shared<WekBuffer>();
    b->event = event;
    b->data = data;
    b->length = sizeof data;
    b->status = &status;
    return b;
  }
  HANDLE event;
  std::uint8_t data[16] = {};
  std::uint32_t status = kStatusPending;
};

TEST(IfdrvBufferQueue, FillsOldestFirst) {
  BufferQueue q;
  Caller a, b, c;
  for (Caller* x : {&a, &b, &c}) ASSERT_TRUE(q.push(x->entry()));
  std::atomic<bool> running{true};
  std::vector<void*> order;
  while (auto front = frontWithin(q, running)) {
    // A pop that left the buffer queued would hand it out again for ever.
    ASSERT_LT(order.size(), 3u) << "more buffers handed out than were queued";
    order.push_back(front->data);
    finishBuffer(*front, kStatusDelivered);
    q.pop();
    if (q.size() == 0) running = false;
  }
  EXPECT_EQ(order, (std::vector<void*>{a.data, b.data, c.data}));
  for (Caller* x : {&a, &b, &c}) {
    EXPECT_EQ(x->status, kStatusDelivered);
    EXPECT_EQ(ev::wait_for(x->event, 0), ev::WaitResult::signaled);
  }
}

TEST(IfdrvBufferQueue, DrainEndsEveryBufferCancelledOldestFirst) {
  BufferQueue q;
  Caller a, b;
  ASSERT_TRUE(q.push(a.entry()));
  ASSERT_TRUE(q.push(b.entry()));
  EXPECT_EQ(q.size(), 2u);
  q.drain(kStatusCancelled);
  EXPECT_EQ(q.size(), 0u);
  for (Caller* x : {&a, &b}) {
    EXPECT_EQ(x->status, kStatusCancelled);
    EXPECT_EQ(ev::wait_for(x->event, 0), ev::WaitResult::signaled);
  }
}

TEST(IfdrvBufferQueue, ADrainedQueueRefusesBuffersUntilOpenedAgain) {
  BufferQueue q;
  q.drain(kStatusCancelled);
  // Nobody reads a drained queue: a buffer it took would wait for ever.
  Caller late;
  EXPECT_FALSE(q.push(late.entry()));
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(late.status, kStatusPending) << "a refused buffer stays the caller's";
  EXPECT_EQ(ev::wait_for(late.event, 0), ev::WaitResult::timeout);
  q.open();
  Caller next;
  EXPECT_TRUE(q.push(next.entry()));
  EXPECT_EQ(q.size(), 1u);
}

TEST(IfdrvBufferQueue, FrontStaysQueuedUntilPopped) {
  BufferQueue q;
  Caller a;
  ASSERT_TRUE(q.push(a.entry()));
  std::atomic<bool> running{true};
  auto front = frontWithin(q, running);
  ASSERT_TRUE(front);
  EXPECT_EQ(q.size(), 1u);
  finishBuffer(*front, kStatusDelivered);
  EXPECT_EQ(q.size(), 1u) << "a finished buffer counts until it is popped";
  q.pop();
  EXPECT_EQ(q.size(), 0u);
}

TEST(IfdrvBufferQueue, PushWakesAWaitingThread) {
  BufferQueue q;
  std::atomic<bool> running{true};
  std::atomic<bool> waiting{false};
  std::shared_ptr<WekBuffer> got;
  BoundedThread t("the waiting thread to be woken by the push", [&] {
    waiting = true;
    got = q.waitForFront(running);
  });
  ASSERT_TRUE(wek::testsupport::eventually([&] { return waiting.load(); }, "the thread to start waiting"));
  Caller a;
  ASSERT_TRUE(q.push(a.entry()));
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, a.data);
}

TEST(IfdrvBufferQueue, StopWakesAWaitingThreadWithNothing) {
  BufferQueue q;
  std::atomic<bool> running{true};
  std::atomic<bool> returned{false};
  std::shared_ptr<WekBuffer> got = std::make_shared<WekBuffer>();
  BoundedThread t("the waiting thread to be woken by the stop", [&] {
    got = q.waitForFront(running);
    returned = true;
  });
  running = false;
  q.wake();
  t.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(got);
}

// A caller takes its own buffer back: one that is only queued goes at once, untouched, and
// the next one moves up; one the consumer has claimed is waited for until it has ended.
TEST(IfdrvBufferQueue, WithdrawTakesAQueuedBufferAtOnceAndWaitsForAClaimedOne) {
  BufferQueue q;
  Caller a, b;
  ASSERT_TRUE(q.push(a.entry()));
  ASSERT_TRUE(q.push(b.entry()));
  EXPECT_TRUE(q.withdraw(b.event, &b.status));
  EXPECT_EQ(b.status, kStatusPending) << "withdrawn untouched";
  EXPECT_FALSE(q.withdraw(b.event, &b.status)) << "no longer queued";
  ASSERT_TRUE(q.push(b.entry()));
  EXPECT_TRUE(q.withdraw(a.event, &a.status));
  EXPECT_EQ(q.claimFront()->data, b.data) << "the next buffer moved up";
  std::atomic<bool> withdrawn{false};
  BoundedThread caller("the withdraw to return once the claimed buffer ended", [&] {
    q.withdraw(b.event, &b.status);
    withdrawn = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(withdrawn) << "returned while the consumer wrote into the buffer";
  q.finishClaimed(kStatusDelivered);
  caller.join();
  EXPECT_EQ(b.status, kStatusDelivered);
  EXPECT_EQ(ev::wait_for(b.event, 0), ev::WaitResult::signaled);
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
