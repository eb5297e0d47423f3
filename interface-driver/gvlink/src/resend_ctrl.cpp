/*
 * Shares packet-resend state between the image thread and the resend thread under one mutex. The
 * image thread merges its packet states into states_ and moves the scan end, which wakes the
 * resend thread through work_. That thread scans the new window [scanIdx_, scanEnd_) for missing
 * runs, queues them in pending_ with any requestRange ranges, and sends them within the block's
 * budget. It then signals pass_, which waitForPass blocks on, and passDone_ and resendsSent_ carry
 * the pass's outcome to that waiter. configure comes before a run and resetBlock before each
 * block; stop releases both threads.
 */
#include "resend_ctrl.h"

#include <algorithm>

#include "wek/logging/logging.h"

namespace wek::gvlink {

void ResendCtrl::configure(std::uint32_t packets, std::uint32_t limit) {
  std::lock_guard<std::mutex> guard(lock_);
  // Two slots beyond the payload count let ids 0..packets+1 index directly: 100 packets give 102
  // states.
  states_.assign(std::size_t{packets} + 2, 0);
  limit_ = limit;
  counter_ = 0;
  pending_.clear();
  scanIdx_ = 1;
  scanEnd_ = 0;
  newData_ = false;
  // Starts finished, so a waitForPass before any hand-in returns at once.
  passDone_ = true;
  resendsSent_ = false;
}

void ResendCtrl::resetBlock(std::uint64_t blockId) {
  std::lock_guard<std::mutex> guard(lock_);
  scanIdx_ = 1;
  scanEnd_ = 0;
  counter_ = 0;
  newData_ = false;
  passDone_ = false;
  blockId_ = blockId;
  pending_.clear();
  std::fill(states_.begin(), states_.end(), std::uint16_t{0});
  // Id 0 counts as received; scans always begin at id 1.
  if (!states_.empty()) states_[0] = kPacketReceived;
}

void ResendCtrl::updatePacketStatus(std::uint64_t blockId, std::uint32_t highestId,
                                    const std::vector<std::uint16_t>& states) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.load() || blockId != blockId_) {
      // Nobody will answer this hand-in: the waiter must not wait for it.
      passDone_ = true;
      resendsSent_ = false;
      pass_.notify_all();
      return;
    }
    // The merge stops at the shorter vector and at highestId: with 102 states and highestId 50 it
    // covers scanIdx_..50; ids below scanIdx_ were scanned already and are left alone.
    const std::size_t end = std::min({states_.size(), states.size(), std::size_t{highestId} + 1});
    // max never lowers a state, so a count raised by sendLocked survives the image thread's older
    // copy, and kPacketReceived, above every count, stays once set.
    for (std::size_t i = std::min<std::size_t>(scanIdx_, end); i < end; ++i)
      states_[i] = std::max(states_[i], states[i]);
    // scanEnd_ never moves back, and the scan stops before it: highestId 50 lets ids up to 49 be
    // scanned.
    scanEnd_ = std::max<std::uint64_t>(scanEnd_, std::min<std::uint64_t>(highestId, states_.size()));
    newData_ = true;
    passDone_ = false;
    resendsSent_ = false;
  }
  work_.notify_all();
}

void ResendCtrl::requestRange(std::uint64_t blockId, std::uint32_t first, std::uint32_t last) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.load() || last < first) return;
    pending_.push_back({blockId, first, last});
    // Clearing passDone_ makes waitForPass wait for the pass that sends this range.
    passDone_ = false;
  }
  work_.notify_all();
}

bool ResendCtrl::waitForPass() {
  std::unique_lock<std::mutex> guard(lock_);
  pass_.wait(guard, [&] { return passDone_ || stop_.load(); });
  return !stop_.load() && resendsSent_;
}

bool ResendCtrl::rescanFromStart(std::uint32_t packets) {
  std::lock_guard<std::mutex> guard(lock_);
  // Refuses before any hand-in (scanEnd_ 0) or while unscanned ids remain: with scanEnd_ 50 it
  // rescans from scanIdx_ 49 but not from 10.
  if (scanEnd_ == 0 || scanIdx_ + 1 < scanEnd_) return false;
  log_printf(0x4, logHandle_, "[RESEND] next round: reset scan_idx: %d", static_cast<int>(scanIdx_));
  scanIdx_ = 1;
  // With 100 packets the rescan covers ids 1..100; it runs in the next pass a hand-in or request
  // starts, since no work flag is set here.
  scanEnd_ = std::min<std::uint64_t>(std::uint64_t{packets} + 1, states_.size());
  return true;
}

std::uint64_t ResendCtrl::scanIndex() const {
  std::lock_guard<std::mutex> guard(lock_);
  return scanIdx_;
}

void ResendCtrl::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Stored under lock_ so a thread between checking its wait predicate and sleeping cannot miss
    // it.
    stop_.store(true);
  }
  work_.notify_all();
  pass_.notify_all();
}

void ResendCtrl::clearStop() { stop_.store(false); }

void ResendCtrl::scanLocked() {
  if (stop_.load()) return;
  const std::uint64_t end = std::min<std::uint64_t>(scanEnd_, states_.size());
  bool open = false;
  std::uint32_t first = 0;
  for (std::uint64_t id = scanIdx_; id < end; ++id) {
    const std::uint16_t s = states_[id];
    // States 0..4 are still askable and open a range; a given-up state neither opens nor closes
    // one, so ids 2..5 with states 0, 1, 7, received give [2, 4].
    if (s < kMaxResendsPerPacket) {
      if (!open) open = true, first = static_cast<std::uint32_t>(id);
    } else if (s == kPacketReceived && open) {
      pending_.push_back({blockId_, first, static_cast<std::uint32_t>(id - 1)});
      open = false;
    }
  }
  if (open && end > 0) pending_.push_back({blockId_, first, static_cast<std::uint32_t>(end - 1)});
  // Moves past the window, so the next pass scans only ids handed in since.
  scanIdx_ = std::max(scanIdx_, end);
  newData_ = false;
}

void ResendCtrl::sendLocked(PacketResender& resender) {
  while (!pending_.empty()) {
    if (stop_.load()) {
      pending_.clear();
      break;
    }
    Range r = pending_.front();
    pending_.pop_front();
    if (r.blockId != blockId_) {
      log_printf(0x8, logHandle_, "[RESEND] resend entry from next block %d -> %d, reset counter",
                 static_cast<int>(blockId_), static_cast<int>(r.blockId));
      counter_ = 0;
      blockId_ = r.blockId;
    }
    // Computed in 64 bits so last at the uint32 maximum cannot wrap.
    const std::uint64_t count = std::uint64_t{r.last} - r.first + 1;
    // Over budget drops this range and all queued after it: with limit 30 and counter 25 a
    // 5-packet range passes, then a 1-packet range makes 31 and everything pending is discarded.
    if (counter_ + count > limit_) {
      log_printf(0x20, logHandle_, "[RESEND] Resend interval [%d, %d] exceeds limit %d, counter %d, block_id %d",
                 static_cast<int>(r.first), static_cast<int>(r.last), static_cast<int>(limit_),
                 static_cast<int>(counter_), static_cast<int>(r.blockId));
      pending_.clear();
      break;
    }
    counter_ += static_cast<std::uint32_t>(count);
    // Runs with lock_ held, so packetResend must not call back into this object.
    resender.packetResend(r.blockId, r.first, r.last);
    for (std::uint64_t id = r.first; id <= r.last && id < states_.size(); ++id)
      if (states_[id] < kMaxResendsPerPacket) ++states_[id];
    resendsSent_ = true;
  }
  // A hand-in that came while this pass ran is served by the next one.
  if (pending_.empty() && !newData_) passDone_ = true;
}

bool ResendCtrl::serveOnce(PacketResender& resender) {
  std::unique_lock<std::mutex> guard(lock_);
  work_.wait(guard, [&] { return newData_ || !pending_.empty() || stop_.load(); });
  if (stop_.load()) {
    pending_.clear();
    passDone_ = true;
    guard.unlock();
    pass_.notify_all();
    return false;
  }
  scanLocked();
  sendLocked(resender);
  guard.unlock();
  pass_.notify_all();
  return true;
}

void ResendCtrl::run(PacketResender& resender, const std::atomic<bool>& stopFlag) {
  log_printf(0x4, logHandle_, "[RESEND] - start.");
  // stopFlag is checked only between passes; a serveOnce blocked in its wait returns on stop() or
  // new work.
  while (!stopFlag.load() && serveOnce(resender)) {
  }
  log_printf(0x4, logHandle_, "[RESEND] - exit.");
}

}  // namespace wek::gvlink
