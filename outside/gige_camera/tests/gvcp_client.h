// A small GVCP client for the network tests: a UDP socket on one adapter of the driver's
// namespace that sends commands and collects answers until enough arrived or a bounded
// wait ends.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "wek/gige_camera/camera_config.h"
#include "wek/gige_camera/gvcp.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige::test {

// bytes holds at most the 9100-byte receive buffer, while realLength is the datagram's true
// length, which can be larger.
struct Received {
  std::vector<uint8_t> bytes;
  sockaddr_in from{};
  size_t realLength = 0;
};

class UdpPeer {
 public:
  // Port 0 lets the kernel choose a free port; port() reports it.
  explicit UdpPeer(const std::string& adapter, uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    // SO_BROADCAST is needed to send to 255.255.255.255. SO_BINDTODEVICE ties the socket to one
    // adapter, so broadcasts leave through it and only its traffic is received.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, adapter.c_str(), static_cast<socklen_t>(adapter.size()));
    // A 4 MiB receive buffer keeps bursts of answers from being dropped before receive() reads
    // them.
    int big = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  }
  ~UdpPeer() { ::close(fd_); }
  int fd() const { return fd_; }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  void sendTo(const std::string& ip, uint16_t port, std::span<const uint8_t> bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
      throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
  }
  // Collects datagrams until `want` arrived or the wait is over.
  std::vector<Received> receive(size_t want, int timeoutMs = 5000) {
    std::vector<Received> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll loops back, and the remaining time is computed again from
      // the fixed deadline.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      Received r;
      r.bytes.resize(9100);
      socklen_t len = sizeof r.from;
      // MSG_TRUNC makes recvfrom return the datagram's full length even when it was cut to the
      // buffer, which is how realLength can exceed 9100.
      ssize_t n = recvfrom(fd_, r.bytes.data(), r.bytes.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&r.from), &len);
      if (n < 0) continue;
      r.realLength = static_cast<size_t>(n);
      // The buffer is shrunk to the bytes actually stored: the full length, or 9100 when the
      // datagram was cut.
      r.bytes.resize(std::min(r.bytes.size(), r.realLength));
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// One command, one acknowledge (bounded wait); returns the acknowledge bytes or empty.
inline std::vector<uint8_t> transact(UdpPeer& peer, const std::string& ip, uint16_t command,
                                     std::span<const uint8_t> payload, uint16_t requestId) {
  auto cmd = buildGvcpCommand({gvcp_flag::kAckRequired, command, 0, requestId}, payload);
  peer.sendTo(ip, kGvcpPort, cmd);
  // receive(1, …) gives at most one datagram, so an acknowledge carrying another request id, or
  // none within 3 s, yields an empty result.
  for (auto& r : peer.receive(1, 3000)) {
    auto h = parseGvcpAck(r.bytes);
    if (h && h->ackId == requestId) return r.bytes;
  }
  return {};
}

// Values are packed in order as big-endian words; for example, {0x0A00, 512} gives 00 00 0A 00 00
// 00 02 00.
inline std::vector<uint8_t> be32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    out.resize(out.size() + 4);
    storeBe32(&out[out.size() - 4], v);
  }
  return out;
}

}  // namespace wek::gige::test
