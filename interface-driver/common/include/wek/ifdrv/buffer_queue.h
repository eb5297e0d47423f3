// The queue of caller image buffers of one data stream.
//
// The caller's thread queues a buffer (with its event and status word) and the stream's
// acquisition thread fills the oldest one, writes its status, sets its event and only then
// removes it. The running flag belongs to the stream; the queue's wait tests it under the
// queue's lock, and the stream wakes the queue after clearing it.
//
// A drained queue takes no buffer until it is opened again: the consumer drains it as it
// ends, so a buffer pushed later is refused under the same lock instead of waiting in a
// queue nobody reads. A new queue takes buffers.
//
// A consumer that claims the front entry while it writes into the buffer lets a caller take
// back its own buffer at any time (withdraw): the caller waits only while the consumer
// writes into that very buffer, and afterwards nothing touches it any more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "wek/platform/types.h"

namespace wek::ifdrv {

// One queued caller buffer. The memory, the event and the status word stay the caller's;
// the caller keeps them valid until the event is set.
struct WekBuffer {
  HANDLE event = nullptr;
  void* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t* status = nullptr;
};

class BufferQueue {
 public:
  // Appends at the back, then wakes one waiter (after the lock is released). False, and the
  // buffer is left to the caller, when the queue was drained and not opened since.
  [[nodiscard]] bool push(std::shared_ptr<WekBuffer> buffer);
  // Takes buffers again (a new consumer starts).
  void open();
  // Waits while the queue is empty and `running` holds; returns a new reference to the
  // front entry (which stays queued), or none once `running` is false.
  std::shared_ptr<WekBuffer> waitForFront(const std::atomic<bool>& running);
  // Drops the front entry.
  void pop();
  std::size_t size() const;
  // Ends every queued buffer, oldest first: status, event, one yield of the processor; the
  // queue takes no further buffer until it is opened.
  void drain(std::uint32_t cancelled_status);
  // Wakes every waiter so that it looks at the stream's running flag again.
  void wake();

  // The front entry, held for the consumer until finishClaimed or releaseClaim; none when
  // the queue is empty. One claim at a time.
  std::shared_ptr<WekBuffer> claimFront();
  // Ends the claimed buffer (status, event) and drops it from the queue.
  void finishClaimed(std::uint32_t status);
  // Lets go of the claimed buffer; it stays queued.
  void releaseClaim();
  // Takes the buffer with this event and status word out of the queue without touching it,
  // waiting while the consumer has it claimed (it has ended then). False when it was not
  // queued (it ended already, or never got in).
  bool withdraw(HANDLE event, const std::uint32_t* status);

 private:
  mutable std::mutex lock_;
  std::condition_variable condition_;
  std::condition_variable claimEnded_;
  std::deque<std::shared_ptr<WekBuffer>> entries_;
  std::shared_ptr<WekBuffer> claimed_;
  bool open_ = true;
};

// Finishes one caller buffer: writes its status word, then sets its event.
void finishBuffer(const WekBuffer& buffer, std::uint32_t status);

}  // namespace wek::ifdrv
