// Packet resend bookkeeping of one stream channel, shared by its image thread and its
// resend thread. The image thread hands in the packet states of the image it receives
// (in batches: every 1000 packets, at a receive time-out and at the trailer) and waits for
// the resend pass that follows; the resend thread turns gaps into PACKETRESEND requests
// within a budget per block. A missing packet is asked for at most five times.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace wek::gvlink {

// Packet states: 0 missing, 1..4 missing and asked for that many times, kReceived
// received, any other value given up.
inline constexpr std::uint16_t kPacketReceived = 0xAAAA;
inline constexpr std::uint16_t kMaxResendsPerPacket = 5;

// Sends one PACKETRESEND (block, first and last packet id) to the camera.
class PacketResender {
 public:
  virtual ~PacketResender() = default;
  virtual void packetResend(std::uint64_t blockId, std::uint32_t first, std::uint32_t last) = 0;
};

class ResendCtrl {
 public:
  explicit ResendCtrl(std::uint64_t logHandle) : logHandle_(logHandle) {}

  // Set-up of a streaming run: `packets` payload packets per image (states for ids
  // 0..packets + 1) and at most `limit` packets asked for again per block.
  void configure(std::uint32_t packets, std::uint32_t limit);
  // Starts over for a block: nothing received, nothing asked, no pending ranges.
  void resetBlock(std::uint64_t blockId);
  // Raises the states from the scan start on to the image thread's where those are larger,
  // moves the scan end to `highestId` and wakes the resend thread. Only for the current
  // block and while not stopped.
  void updatePacketStatus(std::uint64_t blockId, std::uint32_t highestId,
                          const std::vector<std::uint16_t>& states);
  // Asks for packets 0..last of a block whose leader was not seen.
  void requestRange(std::uint64_t blockId, std::uint32_t first, std::uint32_t last);
  // Waits until the pass that followed the last hand-in is over; true when it asked the
  // camera for any packet. False at once when stopped.
  bool waitForPass();
  // When the whole range was scanned, rescans it from packet 1 on (the packets given up
  // are then asked for again up to their limit).
  bool rescanFromStart(std::uint32_t packets);
  std::uint64_t scanIndex() const;

  void stop();
  void clearStop();
  bool stopped() const { return stop_.load(); }

  // The resend thread's loop, until `stopFlag` is set.
  void run(PacketResender& resender, const std::atomic<bool>& stopFlag);
  // One scan and send; false when stopped. Exposed for the thread's loop.
  bool serveOnce(PacketResender& resender);

 private:
  struct Range {
    std::uint64_t blockId;
    std::uint32_t first, last;
  };
  void scanLocked();
  void sendLocked(PacketResender& resender);

  const std::uint64_t logHandle_;
  mutable std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable pass_;
  std::atomic<bool> stop_{false};
  std::deque<Range> pending_;
  std::uint64_t blockId_ = 0;
  std::vector<std::uint16_t> states_;
  bool newData_ = false;
  bool passDone_ = true;
  bool resendsSent_ = false;
  std::uint64_t scanIdx_ = 1;
  std::uint64_t scanEnd_ = 0;
  std::uint32_t counter_ = 0;
  std::uint32_t limit_ = 0;
};

}  // namespace wek::gvlink
