// A camera's side of a channel on the loopback interface, for the fuzz targets that feed a
// driver channel the datagrams a camera may send: a UDP socket on 127.0.0.1 that sends them
// to the channel and reads (and drops) what the channel sent. The channel's socket takes the
// datagrams before its request goes out, so an answer can be queued ahead and the channel
// reads it at once, without waiting out a time-out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "wek/gvlink/device_info.h"

namespace wek::gvlink::fuzz {

class LoopbackCamera {
 public:
  LoopbackCamera() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();  // no loopback: nothing can be fuzzed
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackCamera() { ::close(fd_); }
  LoopbackCamera(const LoopbackCamera&) = delete;
  LoopbackCamera& operator=(const LoopbackCamera&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }

  // The record of a camera at 127.0.0.1 seen from an adapter at 127.0.0.1.
  static std::shared_ptr<const DeviceInfo> info() {
    auto i = std::make_shared<DeviceInfo>();
    i->key = 0x4C4F4F50;
    i->adapterAddress = htonl(INADDR_LOOPBACK);
    i->deviceAddress = htonl(INADDR_LOOPBACK);
    i->adapterMask = i->deviceMask = htonl(0xFF000000);
    return i;
  }

  void sendTo(std::uint16_t port, std::span<const std::uint8_t> bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // The datagrams the channel sent that are waiting, each up to 2048 bytes.
  std::vector<std::vector<std::uint8_t>> takeSent() const {
    std::vector<std::vector<std::uint8_t>> out;
    std::uint8_t buffer[2048];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) out.emplace_back(buffer, buffer + n);
    return out;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace wek::gvlink::fuzz
