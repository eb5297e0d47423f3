// The UDP socket every channel of the driver talks through.
//
// A socket is bound to one local IPv4 address and port and knows one remote address and
// port. A socket that must see broadcast answers on one adapter is bound to INADDR_ANY and
// to the adapter's interface (SO_BINDTODEVICE) and still sends from the adapter's address
// (IP_PKTINFO). Every receive reports the datagram's real length (MSG_TRUNC) and its sender.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace wek::gvlink {

class SocketException : public std::exception {
 public:
  explicit SocketException(const std::string& reason) : text_("[SocketException]" + reason) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

inline constexpr int kMinRecvBuffer = 8192;
inline constexpr int kMaxRecvBuffer = 8388608;

// One received datagram: its real length (may exceed what was stored) and its sender.
struct Received {
  std::size_t length = 0;
  sockaddr_in from{};
};

// Room for up to `capacity` datagrams of `size` bytes each, filled by one system call
// (UdpSocket::receiveBatch). A longer datagram keeps its first `size` bytes; its entry still
// reports its real length.
class DatagramBatch {
 public:
  DatagramBatch(std::size_t capacity, std::size_t size);
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  std::size_t capacity() const { return headers_.size(); }
  std::size_t slotSize() const { return size_; }
  // Datagrams the last receive brought.
  std::size_t count() const { return count_; }
  // The real length and sender of datagram `i`, and the bytes of it that were stored.
  Received received(std::size_t i) const;
  std::span<const std::uint8_t> stored(std::size_t i) const;

 private:
  friend class UdpSocket;
  std::size_t size_;
  std::size_t count_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<iovec> iov_;
  std::vector<sockaddr_in> from_;
  std::vector<mmsghdr> headers_;
};

class UdpSocket {
 public:
  // Addresses in network byte order; ports in host order. With a non-empty `device` the
  // socket is bound to INADDR_ANY on that interface and sends from `localAddress`.
  UdpSocket(std::uint32_t localAddress, std::uint16_t localPort, std::uint32_t remoteAddress,
            std::uint16_t remotePort, std::uint64_t logHandle, const std::string& device = {});
  virtual ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Limits the request to 8 KiB .. 8 MiB, sets it and returns the size read back.
  int setRecvBufferSize(int bytes);
  int recvBufferSize() const { return recvBufferSize_.load(); }
  // 1 when a datagram is waiting, 0 after the time-out, negative on a socket error.
  int waitForData(int timeoutMs);
  // Reads the datagrams waiting (each within 100 ms of the last), bounded by twice the
  // receive buffer's size and one second; returns 0.
  int clearSocket(std::size_t bufferSize);
  // Waits up to 200 ms for one stream test packet; the buffer takes the received length.
  std::uint16_t recvTestPkt(std::vector<std::uint8_t>& buffer, std::uint16_t& senderPort);
  bool sendDummyPacket();
  void allowBroadcast();
  // Sends to the remote address; false on a send error.
  bool send(std::span<const std::uint8_t> data);
  // Sends to another address than the remote one (an answer to a datagram's sender).
  bool sendTo(std::span<const std::uint8_t> data, const sockaddr_in& to);
  // Receives one datagram without waiting (call after waitForData).
  bool receive(std::span<std::uint8_t> into, Received& got);
  // Receives the datagrams waiting, up to the batch's capacity, in one call and without
  // waiting: their count (0 when none waits), negative on a socket error.
  int receiveBatch(DatagramBatch& batch);
  void logConnection(const char* text) const;
  // From now on the socket exchanges datagrams with the remote address and port only.
  bool connectRemote();
  // A new remote port (before any thread uses the socket).
  void setRemotePort(std::uint16_t port) { remote_.sin_port = htons(port); }
  std::uint16_t remotePort() const { return ntohs(remote_.sin_port); }
  std::uint32_t remoteAddress() const { return remote_.sin_addr.s_addr; }
  // True when a datagram came from the remote address (and its port, when one is known).
  bool fromRemote(const Received& got) const;
  std::uint64_t logHandle() const { return logHandle_; }

  std::uint32_t localAddress() const { return localAddress_; }
  std::uint16_t localPort() const { return ntohs(local_.sin_port); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t logHandle_;
  std::uint32_t localAddress_;
  bool boundToDevice_ = false;
  sockaddr_in local_{};
  sockaddr_in remote_{};
  // Set by a transfer-parameter setter while the image thread, ending its run, drains the
  // socket by it.
  std::atomic<int> recvBufferSize_{0};
};

}  // namespace wek::gvlink
