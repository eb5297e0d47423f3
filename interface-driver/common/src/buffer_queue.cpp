/*
 * Keeps a locked FIFO of pending buffers for one consumer and completes each buffer by writing its
 * status and signalling its event. The consumer waits for the front, which stays queued until pop
 * or finishClaimed removes it. claimFront marks the front as in use, so withdraw, which removes a
 * caller's buffer by event and status pointer, waits until that claim ends. drain closes the queue
 * so that push refuses, and cancels what is left until open is called again.
 */
#include "wek/ifdrv/buffer_queue.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "wek/platform/event.h"

namespace wek::ifdrv {

void finishBuffer(const WekBuffer& buffer, std::uint32_t status) {
  // The caller may be polling its status word while the driver writes it: written whole, and
  // released before the event.
  if (buffer.status) std::atomic_ref<std::uint32_t>(*buffer.status).store(status, std::memory_order_release);
  if (buffer.event) wek::platform::set_event(buffer.event);
}

bool BufferQueue::push(std::shared_ptr<WekBuffer> buffer) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return false;
    entries_.push_back(std::move(buffer));
  }
  condition_.notify_one();
  return true;
}

void BufferQueue::open() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
}

std::shared_ptr<WekBuffer> BufferQueue::waitForFront(const std::atomic<bool>& running) {
  std::unique_lock<std::mutex> guard(lock_);
  condition_.wait(guard, [&] { return !entries_.empty() || !running.load(); });
  // A cleared running flag wins over queued entries: the waiter gets nullptr even if buffers
  // remain.
  if (!running.load()) return nullptr;
  return entries_.front();
}

void BufferQueue::pop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!entries_.empty()) entries_.pop_front();
}

std::size_t BufferQueue::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

void BufferQueue::drain(std::uint32_t cancelled_status) {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = false;
  while (!entries_.empty()) {
    std::shared_ptr<WekBuffer> entry = std::move(entries_.front());
    entries_.pop_front();
    finishBuffer(*entry, cancelled_status);
    std::this_thread::yield();
  }
}

std::shared_ptr<WekBuffer> BufferQueue::claimFront() {
  std::lock_guard<std::mutex> guard(lock_);
  claimed_ = entries_.empty() ? nullptr : entries_.front();
  return claimed_;
}

void BufferQueue::finishClaimed(std::uint32_t status) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!claimed_) return;
    finishBuffer(*claimed_, status);
    // Popped only while still at the front; a claimed buffer already removed meanwhile is still
    // completed.
    if (!entries_.empty() && entries_.front() == claimed_) entries_.pop_front();
    claimed_.reset();
  }
  claimEnded_.notify_all();
}

void BufferQueue::releaseClaim() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    claimed_.reset();
  }
  claimEnded_.notify_all();
}

bool BufferQueue::withdraw(HANDLE event, const std::uint32_t* status) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const auto& e) { return e->event == event && e->status == status; });
    if (it == entries_.end()) return false;
    if (*it != claimed_) {
      entries_.erase(it);
      return true;
    }
    // The match is the claimed buffer, so wait for the claim to end and search again; if
    // finishClaimed removed it, the next search returns false.
    claimEnded_.wait(guard);
  }
}

void BufferQueue::wake() {
  // Taking the lock orders the wake after a waiter's test of the running flag, so the
  // waiter cannot miss it.
  { std::lock_guard<std::mutex> guard(lock_); }
  condition_.notify_all();
}

}  // namespace wek::ifdrv
