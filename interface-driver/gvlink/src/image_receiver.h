// Turns the GVSP packets of one camera into images in the caller's queued buffers: asks the
// camera for each image, copies leader, payload and trailer packets straight into the
// buffer at their final offsets, hands gaps to the resend thread and asks for the image
// again (up to four attempts) when it stays incomplete. With synchronised streaming the
// cameras of the driver take turns: one image at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image_request.h"
#include "packet_ring.h"
#include "resend_ctrl.h"
#include "udp_socket.h"
#include "wek/ifdrv/buffer_queue.h"

namespace wek::gvlink {

struct SyncCtrl;

// Status words of a caller's buffer.
namespace buffer_status {
inline constexpr std::uint32_t kComplete = 0;
inline constexpr std::uint32_t kPending = 0x80322033;
inline constexpr std::uint32_t kInProgress = 0x80002033;
inline constexpr std::uint32_t kWrongSize = 0x8032200C;
inline constexpr std::uint32_t kLostImage = 0x80002018;
inline constexpr std::uint32_t kCancelled = 0x80002010;
inline constexpr std::uint32_t kSocketError = 0x80322020;
inline constexpr std::uint32_t kStreamStopped = 0x80322010;
inline constexpr std::uint32_t kDmaSize = 0x80002028;
}  // namespace buffer_status

// A caller's buffer as this driver queues it: what to ask the camera for (a live image when
// `first` is 0, else images first..last of memory segment `segment`) and where it goes.
struct GvBuffer : ifdrv::WekBuffer {
  std::uint16_t segment = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
};

// Everything the receiver needs to know of the stream, fixed for one streaming run.
struct ReceiveSetup {
  std::uint32_t packetSize = 0;     // IP packet size
  bool extendedIds = false;
  std::uint64_t imageSize = 0;      // bytes of one image
  std::uint32_t resendPercent = 30;
  std::uint32_t packetDelay = 4000;
  bool synchronised = false;
  std::chrono::milliseconds imageTimeout{2000};
  std::uint32_t cameraAddress = 0;  // network byte order; packets from elsewhere are dropped
  std::uint16_t sourcePort = 0;     // the camera's stream source port; 0: not known
  // Receive through a packet ring where the socket allows it (see packet_ring.h); else, and
  // whenever the ring proves unfit for the stream, through the UDP socket.
  bool packetRing = false;
};

class ImageReceiver {
 public:
  ImageReceiver(UdpSocket& socket, ResendCtrl& resend, ImageRequester& requester,
                std::shared_ptr<SyncCtrl> sync, const std::atomic<bool>& stop, std::uint64_t logHandle);

  // Sizes the packet state and the receive buffer for a streaming run.
  void configure(const ReceiveSetup& setup);
  std::uint32_t packetsPerImage() const { return packets_; }
  std::uint32_t resendLimit() const { return limit_; }

  // Fills one buffer and writes its final status word (the event is the caller's to set).
  // `imageNumber` only names the image in log lines.
  std::uint32_t fill(GvBuffer& buffer, std::uint64_t imageNumber);
  // Ends the streaming run: the packet ring, if one was open, is closed.
  void endRun() { ring_.reset(); }
  // Datagrams dropped because they cannot be a whole packet of this stream (too long, too
  // short, a payload packet of another length than its share), since construction.
  std::uint64_t discardedDatagrams() const { return discarded_.load(std::memory_order_relaxed); }
  // Datagrams of the camera's taken from the packet ring, since construction.
  std::uint64_t ringDatagrams() const { return ringDatagrams_.load(std::memory_order_relaxed); }

 private:
  enum class Outcome { Continue, Complete, EndAttempt, FailBuffer };
  struct Attempt;

  Outcome receiveAttempt(GvBuffer& buffer, Attempt& a);
  Outcome onDatagram(GvBuffer& buffer, Attempt& a, std::span<const std::uint8_t> datagram);
  Outcome onSilence(Attempt& a);
  Outcome onTrailer(Attempt& a, std::uint32_t id);
  enum class Asked { Nothing, New, AfterRescan };
  // Hands the packet states up to `highestId` to the resend thread and waits for its pass;
  // when that asked for nothing and the whole image was scanned, scans it again from its
  // first packet (packets asked for before and still missing are asked for up to their limit).
  Asked askForMissing(const Attempt& a, std::uint32_t highestId);
  void startBlock(Attempt& a, std::uint64_t block);
  void missedLeader(Attempt& a, std::uint64_t block, std::uint32_t id);
  void discard(const char* format, std::size_t expected, std::size_t length);
  // The datagrams at hand, from the ring or the socket's batch.
  std::size_t batchCount() const { return ring_ ? ring_->count() : rx_->count(); }
  int takeBatch();
  bool sleptThroughStream(Attempt& a);
  int waitForBatch(int timeoutMs);
  bool ringShowsStreamLate();
  void fallBackToSocket(const char* why);
  bool acceptsSender(const sockaddr_in& from) const;
  bool isNewer(std::uint64_t block, std::uint64_t current) const;
  std::uint32_t takeRequestResult();
  void takeTurn();
  void endTurn();

  UdpSocket& socket_;
  ResendCtrl& resend_;
  ImageRequester& requester_;
  std::shared_ptr<SyncCtrl> sync_;
  const std::atomic<bool>& stop_;
  const std::uint64_t logHandle_;

  ReceiveSetup setup_;
  std::uint32_t payload_ = 0;   // image bytes per payload packet
  std::uint32_t packets_ = 0;   // payload packets per image
  std::uint32_t limit_ = 0;
  int selectTimeoutMs_ = 25;
  std::unique_ptr<DatagramBatch> rx_;
  std::unique_ptr<PacketRing> ring_;
  bool ringDelivered_ = false;  // the ring brought a datagram of the camera's this run
  std::size_t next_ = 0;  // the next datagram of the batch to look at
  std::vector<std::uint16_t> states_;
  std::uint64_t expectedBlock_ = 0;
  std::uint32_t discardedInBuffer_ = 0;
  std::atomic<std::uint64_t> discarded_{0};
  std::atomic<std::uint64_t> ringDatagrams_{0};
};

}  // namespace wek::gvlink
