// The caller buffer queue: order, cancellation of what is left, and wake-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "wek/ifdrv/buffer_queue.h"

#include "wek/platform/event.h"

using namespace wek::ifdrv;
namespace ev = wek::platform;

namespace {

// Status words as a driver writes them; the queue only carries them.
constexpr std::uint32_t kStatusPending = 0x80362033;
constexpr std::uint32_t kStatusDelivered = 0;
constexpr std::uint32_t kStatusCancelled = 0x80362010;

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
  for (Caller* x : {&a, &b, &c}) q.push(x->entry());
  std::atomic<bool> running{true};
  std::vector<void*> order;
  while (auto front = q.waitForFront(running)) {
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
  q.push(a.entry());
  q.push(b.entry());
  EXPECT_EQ(q.size(), 2u);
  q.drain(kStatusCancelled);
  EXPECT_EQ(q.size(), 0u);
  for (Caller* x : {&a, &b}) {
    EXPECT_EQ(x->status, kStatusCancelled);
    EXPECT_EQ(ev::wait_for(x->event, 0), ev::WaitResult::signaled);
  }
}

TEST(IfdrvBufferQueue, FrontStaysQueuedUntilPopped) {
  BufferQueue q;
  Caller a;
  q.push(a.entry());
  std::atomic<bool> running{true};
  auto front = q.waitForFront(running);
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
  std::thread t([&] {
    waiting = true;
    got = q.waitForFront(running);
  });
  while (!waiting) std::this_thread::yield();
  Caller a;
  q.push(a.entry());
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, a.data);
}

TEST(IfdrvBufferQueue, StopWakesAWaitingThreadWithNothing) {
  BufferQueue q;
  std::atomic<bool> running{true};
  std::atomic<bool> returned{false};
  std::shared_ptr<WekBuffer> got = std::make_shared<WekBuffer>();
  std::thread t([&] {
    got = q.waitForFront(running);
    returned = true;
  });
  running = false;
  q.wake();
  t.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(got);
}

}  // namespace
