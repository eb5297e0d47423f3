// Receives the UDP datagrams of one stream (one sender address to one local address and
// port) through a packet ring shared with the kernel (TPACKET_V3): the kernel fills blocks of
// many datagrams and wakes the reader once per block, so a stream costs its reader neither a
// system call nor a copy per datagram. Needs the right to open packet sockets (CAP_NET_RAW);
// `open` answers null when the ring cannot be had, and the caller then receives through its
// UDP socket.
//
// The ring sees the frames before the host's IP and UDP layers, so it checks for itself what
// those would: IPv4 header length and checksum, total and UDP lengths within the frame, the
// UDP checksum unless the device vouched for it. A frame that fails is skipped. A fragment
// cannot be put together here; it marks the ring as unfit for the stream (`sawFragment`).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "udp_socket.h"

namespace wek::gvlink {

class PacketRing {
 public:
  // Addresses in network byte order, the port in host order.
  static std::unique_ptr<PacketRing> open(std::uint32_t localAddress, std::uint16_t localPort,
                                          std::uint32_t senderAddress, std::uint64_t logHandle);
  ~PacketRing();
  PacketRing(const PacketRing&) = delete;
  PacketRing& operator=(const PacketRing&) = delete;

  // 1 when a filled block waits, 0 after the time-out, negative on an error of the socket.
  int waitForData(int timeoutMs);
  // Hands the block read last back to the kernel and takes the next filled one: the number
  // of datagrams in it (0 when none is filled).
  int takeBlock();
  std::size_t count() const { return datagrams_.size(); }
  Received received(std::size_t i) const { return datagrams_[i].got; }
  std::span<const std::uint8_t> stored(std::size_t i) const { return datagrams_[i].bytes; }
  bool sawFragment() const { return sawFragment_; }
  // Starts fetching the datagram after `i` while `i` is copied.
  void fetchAfter(std::size_t i) const;
  // How many IP packets of `packetSize` bytes the ring holds, and how long it lasts when the
  // kernel hands over a block per retire time (a slow stream fills none).
  std::size_t capacity(std::size_t packetSize) const;
  std::chrono::microseconds blockTime() const;

 private:
  struct Datagram {
    Received got;
    std::span<const std::uint8_t> bytes;
  };
  PacketRing(int fd, std::uint8_t* map, std::size_t blockSize, std::size_t blocks, std::uint16_t port);
  void releaseBlock();
  bool blockReady() const;
  // The UDP datagram a frame carries; false when the frame is none of this stream's.
  bool datagramOf(std::span<const std::uint8_t> frame, bool checksumVouched, Datagram& out);

  int fd_;
  std::uint8_t* map_;
  std::size_t blockSize_;
  std::size_t blocks_;
  std::uint16_t port_;  // network byte order
  std::size_t current_ = 0;
  bool holding_ = false;  // the block at current_ is the reader's
  bool sawFragment_ = false;
  std::vector<Datagram> datagrams_;
};

}  // namespace wek::gvlink
