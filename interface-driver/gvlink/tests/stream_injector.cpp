#include "stream_injector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace wek::gvlink::test {
namespace {

constexpr std::uint8_t kFill = 0xA5;
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kStreamPacketAtLeast = 1000;  // only stream payload packets are this long

std::runtime_error failure(const std::string& what) {
  return std::runtime_error("stream injector: " + what + ": " + std::strerror(errno));
}

std::size_t gvspHeaderSize(const std::uint8_t* gvsp) { return (gvsp[4] & 0x80) ? 20 : 8; }

std::uint64_t blockOf(const std::uint8_t* gvsp) {
  std::uint64_t v = 0;
  if (gvsp[4] & 0x80) {
    for (int i = 8; i < 16; ++i) v = (v << 8) | gvsp[i];
  } else {
    v = (std::uint64_t{gvsp[2]} << 8) | gvsp[3];
  }
  return v;
}

std::uint32_t packetIdOf(const std::uint8_t* gvsp) {
  if (gvsp[4] & 0x80) return (std::uint32_t{gvsp[16]} << 24) | (gvsp[17] << 16) | (gvsp[18] << 8) | gvsp[19];
  return (std::uint32_t{gvsp[5]} << 16) | (gvsp[6] << 8) | gvsp[7];
}

// Turns a copied header into that of payload packet `id`.
void setPayloadId(std::uint8_t* gvsp, std::uint32_t id) {
  gvsp[4] = static_cast<std::uint8_t>((gvsp[4] & 0xF0) | 3);
  if (gvsp[4] & 0x80) {
    for (int i = 19; i >= 16; --i, id >>= 8) gvsp[i] = static_cast<std::uint8_t>(id);
  } else {
    for (int i = 7; i >= 5; --i, id >>= 8) gvsp[i] = static_cast<std::uint8_t>(id);
  }
}

void setBlock(std::uint8_t* gvsp, std::uint64_t block) {
  if (gvsp[4] & 0x80) {
    for (int i = 15; i >= 8; --i, block >>= 8) gvsp[i] = static_cast<std::uint8_t>(block);
  } else {
    gvsp[2] = static_cast<std::uint8_t>(block >> 8);
    gvsp[3] = static_cast<std::uint8_t>(block);
  }
}

// A raw UDP socket made in the camera's namespace: its datagrams leave from the camera's
// address, with whatever source port the injector writes into their UDP header.
int rawSocketIn(const std::string& netns) {
  int fd = -1;
  int error = 0;
  std::thread maker([&] {
    const int ns = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      error = errno;
      if (ns >= 0) ::close(ns);
      return;
    }
    ::close(ns);
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) error = errno;
  });
  maker.join();
  if (fd < 0) {
    errno = error;
    throw failure("raw socket in " + netns);
  }
  // A datagram longer than the link's MTU is sent in fragments, as a camera's would be.
  const int dont = IP_PMTUDISC_DONT;
  ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dont, sizeof dont);
  return fd;
}

}  // namespace

StreamInjector::StreamInjector(const std::string& cameraNetns, const std::string& adapter,
                               const std::string& cameraIp, unsigned kinds)
    : cameraIp_(inet_addr(cameraIp.c_str())), kinds_(kinds) {
  sniff_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
  if (sniff_ < 0) throw failure("packet socket");
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_IP);
  at.sll_ifindex = static_cast<int>(if_nametoindex(adapter.c_str()));
  if (at.sll_ifindex == 0 || ::bind(sniff_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(sniff_);
    throw failure("packet socket on " + adapter);
  }
  try {
    raw_ = rawSocketIn(cameraNetns);
  } catch (...) {
    ::close(sniff_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

StreamInjector::~StreamInjector() {
  stop_.store(true);
  thread_.join();  // the loop looks at the flag at least every 20 ms
  ::close(raw_);
  ::close(sniff_);
}

void StreamInjector::run() {
  std::vector<std::uint8_t> frame(65536);
  while (!stop_.load()) {
    pollfd p{sniff_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_ll from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(sniff_, frame.data(), frame.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype != PACKET_HOST) continue;
    const auto* ip = reinterpret_cast<const iphdr*>(frame.data());
    const std::size_t ipHeader = std::size_t{ip->ihl} * 4;
    if (ip->protocol != IPPROTO_UDP || ip->saddr != cameraIp_ || (ntohs(ip->frag_off) & 0x3FFF) != 0) continue;
    if (static_cast<std::size_t>(n) < ipHeader + kUdpHeader) continue;
    if (destIp_ == 0) destIp_ = ip->daddr;
    answer(frame.data() + ipHeader, static_cast<std::size_t>(n) - ipHeader);
  }
}

void StreamInjector::answer(const std::uint8_t* udp, std::size_t length) {
  std::uint16_t source, dest;
  std::memcpy(&source, udp, 2);
  std::memcpy(&dest, udp + 2, 2);
  const std::uint8_t* gvsp = udp + kUdpHeader;
  const std::size_t size = length - kUdpHeader;
  if (size < 8) return;
  if (sourcePort_ == 0) {
    // The stream is known by its first full payload packet.
    if (size < kStreamPacketAtLeast || (gvsp[4] & 0x0F) != 3) return;
    sourcePort_ = source;
    destPort_ = dest;
  }
  if (source != sourcePort_ || dest != destPort_) return;
  const std::size_t header = gvspHeaderSize(gvsp);
  if (size < header) return;
  const std::size_t payload = size - header;
  if (payload >= 4 && gvsp[header] == kFill && gvsp[header + 1] == kFill && gvsp[header + 2] == kFill &&
      gvsp[header + 3] == kFill)
    return;  // one of ours
  const std::uint64_t block = blockOf(gvsp);
  if (block < newestBlock_) return;
  newestBlock_ = block;
  const std::uint8_t format = gvsp[4] & 0x0F;
  if (format == 1 && (kinds_ & kOlderBlock) && block > 1) send(gvsp, header, payload, block - 1, true);
  if (format == 1 && (kinds_ & kLastTooLong) && lastId_ != 0) {
    // The image's last payload packet, longer than its share, ahead of the real one.
    std::vector<std::uint8_t> last(gvsp, gvsp + header);
    setPayloadId(last.data(), lastId_);
    send(last.data(), header, std::min(lastShare_ + 16, fullPayload_));
  }
  if (format != 3) return;
  fullPayload_ = std::max(fullPayload_, payload);
  if (payload < fullPayload_) {
    lastId_ = packetIdOf(gvsp);
    lastShare_ = payload;
  }
  if (kinds_ & kTooLong) send(gvsp, header, fullPayload_ + 1);
  if (kinds_ & kRunt) send(gvsp, 3, 0);
  if (kinds_ & kHalfShare) send(gvsp, header, payload / 2);
  if ((kinds_ & kOlderBlock) && block > 1) send(gvsp, header, payload, block - 1, true);
}

void StreamInjector::send(const std::uint8_t* header, std::size_t headerLength, std::size_t payloadLength,
                          std::uint64_t block, bool replaceBlock) {
  std::vector<std::uint8_t> d(kUdpHeader + headerLength + payloadLength, kFill);
  std::memcpy(d.data(), &sourcePort_, 2);
  std::memcpy(d.data() + 2, &destPort_, 2);
  const std::uint16_t udpLength = htons(static_cast<std::uint16_t>(d.size()));
  std::memcpy(d.data() + 4, &udpLength, 2);
  d[6] = d[7] = 0;  // no checksum
  std::memcpy(d.data() + kUdpHeader, header, headerLength);
  if (replaceBlock) setBlock(d.data() + kUdpHeader, block);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destIp_;
  if (::sendto(raw_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) sent_.fetch_add(1);
}

}  // namespace wek::gvlink::test
