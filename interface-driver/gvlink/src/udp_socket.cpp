/*
 * Wraps one IPv4 UDP socket for the driver's channels. The constructor creates and binds it,
 * optionally to one interface with SO_BINDTODEVICE, keeps its receive buffer within
 * kMinRecvBuffer..kMaxRecvBuffer, and learns a kernel-chosen port. send adds an IP_PKTINFO source
 * address when the socket is bound to an interface. No receive blocks: waitForData polls first,
 * receive takes one datagram, and receiveBatch fills a DatagramBatch's preallocated slots in one
 * recvmmsg call. recvBufferSize_ holds the size last read back and bounds how much clearSocket
 * drains.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "gvcp.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {
namespace {

// The address is stored as given, in network order; only the port is converted.
sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  return a;
}

// Throws on failure. The value read back may differ from the one set; Linux, for one, reports
// twice the requested size.
int readRecvBuffer(int fd) {
  int size = 0;
  socklen_t len = sizeof size;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) != 0) throw SocketException("get receive buffer failed.");
  return size;
}

}  // namespace

UdpSocket::UdpSocket(std::uint32_t localAddress, std::uint16_t localPort, std::uint32_t remoteAddress,
                     std::uint16_t remotePort, std::uint64_t logHandle, const std::string& device)
    : logHandle_(logHandle), localAddress_(localAddress) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) throw SocketException("Socket creation failed.");
  // A throwing constructor never runs the destructor, so the catch below must close the descriptor
  // itself.
  try {
    remote_ = makeAddress(remoteAddress, remotePort);
    local_ = makeAddress(localAddress, localPort);
    sockaddr_in bindTo = local_;
    // When the interface option is refused or no device is given, the socket stays bound to
    // localAddress and boundToDevice_ stays false, so send adds no IP_PKTINFO.
    if (!device.empty() &&
        ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                     static_cast<socklen_t>(device.size())) == 0) {
      // Broadcast answers arrive only at a socket bound to INADDR_ANY.
      bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
      boundToDevice_ = true;
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0)
      throw SocketException("bind local sockaddr_in failed.");
    // An out-of-range initial size is corrected through setRecvBufferSize's clamp; for example,
    // 4096 becomes 8192.
    const int size = readRecvBuffer(fd_);
    recvBufferSize_ = size;
    if (size < kMinRecvBuffer || size > kMaxRecvBuffer) {
      log_printf(0x1, logHandle_, "UdpSocket::UdpSocket : initial size %dkB out of Limits", size / 1024);
      setRecvBufferSize(size);
    }
    // Port 0 lets the kernel choose, and getsockname reads the chosen port back so localPort()
    // reports it. If that read fails it is only logged, and localPort() stays 0.
    if (localPort == 0) {
      sockaddr_in bound{};
      socklen_t len = sizeof bound;
      if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        local_.sin_port = bound.sin_port;
      else
        log_printf(0x1, logHandle_, "UdpSocket: Create: GEV_STATUS_CANNOT_CREATE_SOCKET");
    }
  } catch (...) {
    ::close(fd_);
    // Marked closed before rethrowing the original exception.
    fd_ = -1;
    throw;
  }
}

// Idempotent through the fd_ check and reset.
UdpSocket::~UdpSocket() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
  }
}

// Example: a request of 16 MiB is logged and set as 8 MiB. A failing setsockopt throws. The stored
// size is the one read back, which clearSocket later uses.
int UdpSocket::setRecvBufferSize(int bytes) {
  if (bytes < kMinRecvBuffer || bytes > kMaxRecvBuffer) {
    log_printf(0x1, logHandle_, "UdpSocket::setRecvBufferSize : size %dkB out of Limits", bytes / 1024);
    bytes = std::clamp(bytes, kMinRecvBuffer, kMaxRecvBuffer);
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    log_printf(0x1, logHandle_, "UdpSocket::setRecvBufferSize : socker error: %d", errno);
    throw SocketException("set receive buffer to failed.");
  }
  const int got = readRecvBuffer(fd_);
  if (got != bytes) log_printf(0x4, logHandle_, "Missmatch SO_RCVBUF: set: %d, get: %d", bytes, got);
  recvBufferSize_ = got;
  return got;
}

// A negative timeout becomes 0, an immediate check, rather than an endless wait. EINTR counts as a
// timeout, and an event without POLLIN (such as POLLERR) counts as an error.
int UdpSocket::waitForData(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, std::max(timeoutMs, 0));
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  return (p.revents & POLLIN) ? 1 : -1;
}

// Non-blocking. With MSG_TRUNC, n is the datagram's full length and can exceed into.size(), so
// callers must cap it to the buffer size before reading stored bytes.
bool UdpSocket::receive(std::span<std::uint8_t> into, Received& got) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fd_, into.data(), into.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  got.length = static_cast<std::size_t>(n);
  got.from = from;
  return true;
}

// max(...,1) guarantees at least one slot of at least one byte, even for a capacity or size of 0.
DatagramBatch::DatagramBatch(std::size_t capacity, std::size_t size)
    : size_(std::max<std::size_t>(size, 1)),
      bytes_(std::max<std::size_t>(capacity, 1) * size_),
      iov_(std::max<std::size_t>(capacity, 1)),
      from_(std::max<std::size_t>(capacity, 1)),
      headers_(std::max<std::size_t>(capacity, 1)) {
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    // Each iovec points into bytes_ at slot i × size_, which is why a batch can't be copied.
    iov_[i] = {bytes_.data() + i * size_, size_};
    headers_[i] = {};
  }
}

// at() throws for i ≥ capacity. Entries from count() up report length 0 after a receive, since
// receiveBatch zeroes every msg_len.
Received DatagramBatch::received(std::size_t i) const {
  Received r;
  r.length = headers_.at(i).msg_len;
  r.from = from_.at(i);
  return r;
}

// Capped at the slot size: with slots of 1500 bytes, a 9000-byte datagram yields 1500 bytes here
// while received(i).length says 9000.
std::span<const std::uint8_t> DatagramBatch::stored(std::size_t i) const {
  return {bytes_.data() + i * size_, std::min<std::size_t>(headers_.at(i).msg_len, size_)};
}

int UdpSocket::receiveBatch(DatagramBatch& batch) {
  // Reset first, so a failed call leaves count() at 0.
  batch.count_ = 0;
  for (std::size_t i = 0; i < batch.headers_.size(); ++i) {
    // The headers are rebuilt on every call because the kernel rewrites msg_namelen and msg_len.
    msghdr& h = batch.headers_[i].msg_hdr;
    h = {};
    h.msg_name = &batch.from_[i];
    h.msg_namelen = sizeof batch.from_[i];
    h.msg_iov = &batch.iov_[i];
    h.msg_iovlen = 1;
    batch.headers_[i].msg_len = 0;
  }
  // MSG_TRUNC: each entry's length is the datagram's real one, so a longer one is seen.
  const int n = ::recvmmsg(fd_, batch.headers_.data(), static_cast<unsigned>(batch.headers_.size()),
                           MSG_DONTWAIT | MSG_TRUNC, nullptr);
  // An empty queue (EAGAIN/EWOULDBLOCK) or an interrupted call yields 0; any other error yields
  // -1.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  batch.count_ = static_cast<std::size_t>(n);
  return n;
}

int UdpSocket::clearSocket(std::size_t bufferSize) {
  std::vector<std::uint8_t> scratch(std::max<std::size_t>(bufferSize, 1));
  std::size_t total = 0;
  Received got;
  // A sender that keeps sending (a free-running camera) would keep a drain going for ever:
  // it takes at most what the receive buffer can hold, and at most one second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The limit is twice the stored buffer size, and at least 1; for example, an 8 MiB buffer stops
  // the drain after 16 MiB.
  const std::size_t most = std::max<std::size_t>(static_cast<std::size_t>(std::max(recvBufferSize_.load(), 0)), 1) * 2;
  // Also ends at the first 100 ms without data or the first failed receive. The total counts only
  // the bytes stored, each capped at the scratch size.
  while (total < most && std::chrono::steady_clock::now() < deadline && waitForData(100) > 0 &&
         receive(scratch, got))
    total += std::min(got.length, scratch.size());
  log_printf(0x4, logHandle_, "UdpSocket::clearSocket: clear socket %d bytes read", static_cast<int>(total));
  return 0;
}

// Returns GVCP status codes. On entry the buffer's size is the expected packet size; on return the
// buffer holds the stored bytes. A size mismatch is only logged.
std::uint16_t UdpSocket::recvTestPkt(std::vector<std::uint8_t>& buffer, std::uint16_t& senderPort) {
  const int w = waitForData(200);
  if (w < 0) return gvcp::kStatusSocketError;
  if (w == 0) return gvcp::kStatusTimeout;
  const std::size_t configured = buffer.size();
  // An empty buffer gets one byte so recvfrom has somewhere to write; the size check further down
  // then rejects the packet.
  if (buffer.empty()) buffer.resize(1);
  Received got;
  if (!receive(buffer, got)) return gvcp::kStatusSocketError;
  senderPort = ntohs(got.from.sin_port);
  buffer.resize(std::min(got.length, buffer.size()));
  if (got.length != configured)
    log_printf(0x1, logHandle_, "UdpSocket::recvTestPkt : Recv wrong test packet size: %d, configured: %d",
               static_cast<int>(got.length), static_cast<int>(configured));
  // A packet must hold at least 4 bytes and carry block ID 0 at offset 2, read with
  // gvcp::readBe16.
  if (buffer.size() < 4) return gvcp::kStatusNotTestPacket;
  const std::uint16_t blockId = gvcp::readBe16(buffer, 2);
  if (blockId != 0) {
    log_printf(0x1, logHandle_, "recvTestPkt: Received packet not a testpacket (BlockID: %d != 0)", blockId);
    return gvcp::kStatusNotTestPacket;
  }
  return 0;
}

bool UdpSocket::sendDummyPacket() {
  const auto packet = gvcp::buildDummy();
  // With no remote port known, plain send relies on the socket having been connected through
  // connectRemote; otherwise it fails and false is returned.
  if (remote_.sin_port == 0) return ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0;
  return send(packet);
}

void UdpSocket::allowBroadcast() {
  const int one = 1;
  // Throws if the option can't be set.
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
    throw SocketException("Set Broadcast option failed.");
}

// True only when the whole datagram went out.
bool UdpSocket::send(std::span<const std::uint8_t> data) {
  iovec io{const_cast<std::uint8_t*>(data.data()), data.size()};
  msghdr msg{};
  msg.msg_name = &remote_;
  msg.msg_namelen = sizeof remote_;
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  // The control buffer is aligned for cmsghdr, as CMSG_FIRSTHDR and CMSG_DATA need.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (boundToDevice_) {
    // A socket bound to INADDR_ANY still sends from the adapter's own address.
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst selects the source address, localAddress_ in network order.
    info.ipi_spec_dst.s_addr = localAddress_;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  return ::sendmsg(fd_, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// Unlike send, adds no IP_PKTINFO, even when the socket is bound to an interface.
bool UdpSocket::sendTo(std::span<const std::uint8_t> data, const sockaddr_in& to) {
  return ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(data.size());
}

bool UdpSocket::connectRemote() {
  return ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote_), sizeof remote_) == 0;
}

bool UdpSocket::fromRemote(const Received& got) const {
  // Addresses are compared in network order. A remote port of 0 accepts any sender port; otherwise
  // the ports must match too.
  if (got.from.sin_addr.s_addr != remote_.sin_addr.s_addr) return false;
  return remote_.sin_port == 0 || got.from.sin_port == remote_.sin_port;
}

void UdpSocket::logConnection(const char* text) const {
  log_printf(0x2, logHandle_, "%s: <IP: %s, Port: %d> <---Adapter--- SOCKET (fd: %d) ---Device---> <IP: %s, Port %d>",
             text, gvcp::ipText(local_.sin_addr.s_addr).c_str(), ntohs(local_.sin_port), fd_,
             gvcp::ipText(remote_.sin_addr.s_addr).c_str(), ntohs(remote_.sin_port));
}

}  // namespace wek::gvlink
