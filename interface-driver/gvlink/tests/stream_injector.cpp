/*
 * Watches the driver's adapter through a packet socket and answers each real stream datagram from
 * the camera with bad datagrams sent through a raw socket made in the camera's namespace. The
 * constructor opens both sockets and starts the `run` thread, which filters frames and hands each
 * whole UDP datagram to `answer`; `answer` learns the stream's ports and block order, and calls
 * `send` for each chosen kind. The ports, addresses, `newestBlock_` and `fullPayload_` are touched
 * only by that thread; `sent_` may be read from any thread. The destructor sets `stop_` and joins
 * the thread before closing the sockets.
 */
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

#include "wek/gige_camera/gvsp.h"

namespace wek::gvlink::test {
namespace {

// Injected datagrams carry only this byte after their header, so `answer` can tell its own
// datagrams apart when the sniffer sees them.
constexpr std::uint8_t kFill = 0xA5;
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kStreamPacketAtLeast = 1000;  // only stream payload packets are this long

std::runtime_error failure(const std::string& what) {
  return std::runtime_error("stream injector: " + what + ": " + std::strerror(errno));
}

// The bytes of a GVSP header.
std::vector<std::uint8_t> headerBytes(const gige::GvspHeader& h) {
  std::vector<std::uint8_t> bytes(gige::gvspHeaderSize(h.extendedIds));
  gige::putGvspHeader(bytes.data(), h);
  return bytes;
}

// A raw UDP socket made in the camera's namespace: its datagrams leave from the camera's
// address, with whatever source port the injector writes into their UDP header.
int rawSocketIn(const std::string& netns) {
  int fd = -1;
  int error = 0;
  // `setns` changes only the calling thread's namespace, so a short-lived thread makes the socket,
  // which stays in the namespace it was created in.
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
    // errno is per thread, so the maker thread's error is copied back before `failure` reads it.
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
  // A SOCK_DGRAM packet socket strips the link header, so each received buffer starts at the IP
  // header.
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
    // On timeout or error the loop goes back to check `stop_`.
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_ll from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(sniff_, frame.data(), frame.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // PACKET_HOST keeps frames addressed to this host and drops copies of outgoing ones.
    if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype != PACKET_HOST) continue;
    const auto* ip = reinterpret_cast<const iphdr*>(frame.data());
    const std::size_t ipHeader = std::size_t{ip->ihl} * 4;
    // The mask covers the more-fragments flag and the fragment offset, so only unfragmented
    // datagrams from the camera are answered.
    if (ip->protocol != IPPROTO_UDP || ip->saddr != cameraIp_ || (ntohs(ip->frag_off) & 0x3FFF) != 0) continue;
    if (static_cast<std::size_t>(n) < ipHeader + kUdpHeader) continue;
    // The first datagram that gets through sets the address that every injected datagram is sent
    // to.
    if (destIp_ == 0) destIp_ = ip->daddr;
    answer(frame.data() + ipHeader, static_cast<std::size_t>(n) - ipHeader);
  }
}

void StreamInjector::answer(const std::uint8_t* udp, std::size_t length) {
  std::uint16_t source, dest;
  // Ports stay in network byte order; they are compared and written back unchanged.
  std::memcpy(&source, udp, 2);
  std::memcpy(&dest, udp + 2, 2);
  const std::uint8_t* gvsp = udp + kUdpHeader;
  const std::size_t size = length - kUdpHeader;
  // At least 8 bytes are needed before the format byte at offset 4 is read.
  if (size < 8) return;
  if (sourcePort_ == 0) {
    // The stream is known by its first full payload packet.
    if (size < kStreamPacketAtLeast || (gvsp[4] & 0x0F) != gige::gvsp_format::kPayload) return;
    sourcePort_ = source;
    destPort_ = dest;
  }
  if (source != sourcePort_ || dest != destPort_) return;
  const auto parsed = gige::parseGvspHeader({gvsp, size});
  if (!parsed) return;
  const gige::GvspHeader& h = *parsed;
  const std::size_t header = gige::gvspHeaderSize(h.extendedIds);
  const std::size_t payload = size - header;
  if (payload >= 4 && gvsp[header] == kFill && gvsp[header + 1] == kFill && gvsp[header + 2] == kFill &&
      gvsp[header + 3] == kFill)
    return;  // one of ours
  // Packets of an older block are skipped, while further packets of the newest block are still
  // answered.
  if (h.blockId < newestBlock_) return;
  newestBlock_ = h.blockId;
  const std::span<const std::uint8_t> own(gvsp, header);
  // The same packet as one of the block before.
  const auto sendOlder = [&] {
    gige::GvspHeader older = h;
    older.blockId -= 1;
    send(headerBytes(older), payload);
  };
  // A leader of block 5 yields a fill-only copy of its header marked as block 4; the `blockId > 1`
  // check keeps the older id from reaching 0.
  if (h.format == gige::gvsp_format::kLeader && (kinds_ & kOlderBlock) && h.blockId > 1) sendOlder();
  if (h.format != gige::gvsp_format::kPayload) return;
  // With shares of 1448 bytes and a last share of 700, the too-long datagram after the last packet
  // still carries 1449 bytes.
  fullPayload_ = std::max(fullPayload_, payload);
  if (kinds_ & kTooLong) send(own, fullPayload_ + 1);
  if (kinds_ & kRunt) send(own.first(3), 0);
  if (kinds_ & kHalfShare) send(own, payload / 2);
  if ((kinds_ & kOlderBlock) && h.blockId > 1) sendOlder();
}

void StreamInjector::send(std::span<const std::uint8_t> header, std::size_t payloadLength) {
  // The vector starts filled with `kFill`, so every byte after the copied header is fill.
  std::vector<std::uint8_t> d(kUdpHeader + header.size() + payloadLength, kFill);
  std::memcpy(d.data(), &sourcePort_, 2);
  std::memcpy(d.data() + 2, &destPort_, 2);
  const std::uint16_t udpLength = htons(static_cast<std::uint16_t>(d.size()));
  std::memcpy(d.data() + 4, &udpLength, 2);
  // A zero UDP checksum over IPv4 means that no checksum is sent.
  d[6] = d[7] = 0;  // no checksum
  std::memcpy(d.data() + kUdpHeader, header.data(), header.size());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destIp_;
  if (::sendto(raw_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) sent_.fetch_add(1);
}

}  // namespace wek::gvlink::test
