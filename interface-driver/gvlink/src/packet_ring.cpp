#include "packet_ring.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>

#include "gvcp.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

namespace {

// 32 blocks of 256 KiB: 8 MiB, what the UDP socket's receive buffer may hold at most. A block
// is handed to the reader when full or 1 ms after its first frame.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;
constexpr std::size_t kBlocks = 32;
constexpr std::size_t kFrameSize = 2048;
constexpr unsigned kRetireMs = 1;
constexpr std::uint32_t kSnapLength = 0xFFFF;  // the largest IPv4 packet
// How far ahead frame headers are fetched, and how much of each: the frame header and the IP
// and UDP headers behind it lie in its first two cache lines.
constexpr std::size_t kPrefetchFrames = 4;
constexpr std::size_t kFrameHeadBytes = 128;
// How much of the next datagram is fetched ahead of its copy.
constexpr std::size_t kFetchAheadBytes = 2048;

// The interface that holds `address`, or 0.
unsigned interfaceOf(std::uint32_t address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  for (ifaddrs* i = list; i != nullptr && index == 0; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address)
      index = if_nametoindex(i->ifa_name);
  }
  freeifaddrs(list);
  return index;
}

// Passes unfragmented and fragmented IPv4 UDP packets from `sender` to `local`:`port` (the
// fragments so that the reader learns of them); a frame starts at its IPv4 header.
std::vector<sock_filter> streamFilter(std::uint32_t sender, std::uint32_t local, std::uint16_t port) {
  return {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),               // 0: version and header length
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xF0),           // 1
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x40, 0, 12),    // 2: IPv4, else drop
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),               // 3: protocol
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 10),  // 4
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),              // 5: source address
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(sender), 0, 8),  // 6
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),              // 7: destination address
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(local), 0, 6),   // 8
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),               // 9: fragment offset and flags
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, 3, 0),  // 10: a later fragment: pass
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),              // 11: X = header length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),               // 12: destination port
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),     // 13
      BPF_STMT(BPF_RET | BPF_K, kSnapLength),              // 14: pass
      BPF_STMT(BPF_RET | BPF_K, 0),                        // 15: drop
  };
}

// The ones' complement sum of `bytes`, folded, added to `sum`.
std::uint32_t addSum(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += gvcp::readBe16(bytes, i);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

}  // namespace

std::unique_ptr<PacketRing> PacketRing::open(std::uint32_t localAddress, std::uint16_t localPort,
                                             std::uint32_t senderAddress, std::uint64_t logHandle) {
  if (localAddress == 0 || senderAddress == 0 || localPort == 0) return nullptr;
  const unsigned ifindex = interfaceOf(localAddress);
  if (ifindex == 0) {
    log_printf(0x4, logHandle, "PacketRing: no interface holds the local address, receiving through UDP.");
    return nullptr;
  }
  // Protocol 0: nothing arrives before the filter and the ring are in place and it is bound.
  const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    log_printf(0x4, logHandle, "PacketRing: no packet socket (%s), receiving through UDP.", std::strerror(errno));
    return nullptr;
  }
  auto fail = [&](const char* what) -> std::unique_ptr<PacketRing> {
    log_printf(0x4, logHandle, "PacketRing: %s failed (%s), receiving through UDP.", what, std::strerror(errno));
    ::close(fd);
    return nullptr;
  };
  std::vector<sock_filter> code = streamFilter(senderAddress, localAddress, localPort);
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) return fail("filter");
  const int one = 1;
  // The host's own sends on the interface (loopback shows each frame twice) are no stream.
  ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  const int version = TPACKET_V3;
  if (::setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) return fail("TPACKET_V3");
  tpacket_req3 req{};
  req.tp_block_size = kBlockSize;
  req.tp_block_nr = kBlocks;
  req.tp_frame_size = kFrameSize;
  req.tp_frame_nr = static_cast<unsigned>(kBlockSize / kFrameSize * kBlocks);
  req.tp_retire_blk_tov = kRetireMs;
  if (::setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0) return fail("PACKET_RX_RING");
  void* map = ::mmap(nullptr, kBlockSize * kBlocks, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return fail("mmap");
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_IP);
  at.sll_ifindex = static_cast<int>(ifindex);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::munmap(map, kBlockSize * kBlocks);
    return fail("bind");
  }
  log_printf(0x4, logHandle, "PacketRing: receiving port %d through a packet ring.", localPort);
  return std::unique_ptr<PacketRing>(
      new PacketRing(fd, static_cast<std::uint8_t*>(map), kBlockSize, kBlocks, htons(localPort)));
}

PacketRing::PacketRing(int fd, std::uint8_t* map, std::size_t blockSize, std::size_t blocks, std::uint16_t port)
    : fd_(fd), map_(map), blockSize_(blockSize), blocks_(blocks), port_(port) {
  datagrams_.reserve(blockSize / 64);
}

PacketRing::~PacketRing() {
  ::munmap(map_, blockSize_ * blocks_);
  ::close(fd_);
}

std::size_t PacketRing::capacity(std::size_t packetSize) const {
  // A frame: its header and address record, then the packet, aligned as the kernel aligns.
  const std::size_t frame = TPACKET_ALIGN(TPACKET3_HDRLEN) + TPACKET_ALIGN(packetSize);
  return (blockSize_ - sizeof(tpacket_block_desc)) / frame * blocks_;
}

std::chrono::microseconds PacketRing::blockTime() const {
  return std::chrono::milliseconds(static_cast<std::int64_t>(kRetireMs * blocks_));
}

bool PacketRing::blockReady() const {
  const auto* block = reinterpret_cast<const tpacket_block_desc*>(map_ + current_ * blockSize_);
  return !holding_ && (__atomic_load_n(&block->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0;
}

int PacketRing::waitForData(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (blockReady()) return 1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    // The socket is readable once the kernel has handed over a block.
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) return -1;
    // Readable while the block next in turn is not handed over: looking again at once would
    // spin, and within one retire time the block is handed over.
    if (r > 0 && !blockReady()) std::this_thread::sleep_for(std::chrono::milliseconds(kRetireMs));
  }
}

void PacketRing::releaseBlock() {
  if (!holding_) return;
  auto* block = reinterpret_cast<tpacket_block_desc*>(map_ + current_ * blockSize_);
  datagrams_.clear();
  __atomic_store_n(&block->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
  current_ = (current_ + 1) % blocks_;
  holding_ = false;
}

void PacketRing::fetchAfter(std::size_t i) const {
  // The kernel wrote the ring on another CPU, and the reader takes it some milliseconds
  // later. Only the next datagram's start is fetched: a standard packet whole, while the
  // processor streams the rest of a jumbo one by itself (fetching all of it by hand stalls
  // the copy).
  if (i + 1 >= datagrams_.size()) return;
  const std::span<const std::uint8_t> following = datagrams_[i + 1].bytes;
  const std::size_t fetch = std::min(following.size(), kFetchAheadBytes);
  for (std::size_t at = 0; at < fetch; at += 64) __builtin_prefetch(following.data() + at);
}

int PacketRing::takeBlock() {
  releaseBlock();
  datagrams_.clear();
  std::uint8_t* base = map_ + current_ * blockSize_;
  auto* block = reinterpret_cast<tpacket_block_desc*>(base);
  if ((__atomic_load_n(&block->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) == 0) return 0;
  holding_ = true;
  const std::uint8_t* end = base + blockSize_;
  std::size_t offset = block->hdr.bh1.offset_to_first_pkt;
  const std::uint32_t frames = block->hdr.bh1.num_pkts;
  // The kernel lays the frames out; each offset and length is still checked against the
  // block before it is read.
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (offset < sizeof(tpacket_block_desc) || offset + sizeof(tpacket3_hdr) > blockSize_) break;
    const auto* h = reinterpret_cast<const tpacket3_hdr*>(base + offset);
    // The kernel wrote the frames on another CPU, one behind the other. Checking a frame
    // takes far less than fetching one from another CPU's cache, so the heads of the frames
    // a few ahead are fetched while this one is checked, at this frame's stride (the
    // stream's frames are alike; a wrong guess only costs the fetch).
    if (h->tp_next_offset != 0) {
      const std::size_t stride = h->tp_next_offset;
      // The first frame fetches the whole window ahead; each later one only the frame that
      // enters it.
      for (std::size_t k = i == 0 ? 1 : kPrefetchFrames; k <= kPrefetchFrames; ++k) {
        const std::size_t ahead = offset + k * stride;
        if (ahead + kFrameHeadBytes > blockSize_) break;
        for (std::size_t line = 0; line < kFrameHeadBytes; line += 64) __builtin_prefetch(base + ahead + line);
      }
    }
    const std::uint8_t* data = base + offset + h->tp_net;
    if (h->tp_net < sizeof(tpacket3_hdr) || data > end || h->tp_snaplen > static_cast<std::size_t>(end - data)) break;
    const bool vouched = (h->tp_status & (TP_STATUS_CSUM_VALID | TP_STATUS_CSUMNOTREADY)) != 0;
    Datagram d;
    if (datagramOf({data, h->tp_snaplen}, vouched && h->tp_snaplen == h->tp_len, d)) datagrams_.push_back(d);
    if (h->tp_next_offset == 0) break;
    offset += h->tp_next_offset;
  }
  return static_cast<int>(datagrams_.size());
}

bool PacketRing::datagramOf(std::span<const std::uint8_t> frame, bool checksumVouched, Datagram& out) {
  if (frame.size() < 20) return false;
  const std::size_t headerLength = std::size_t{frame[0] & 0x0Fu} * 4;
  if ((frame[0] >> 4) != 4 || headerLength < 20 || frame[9] != IPPROTO_UDP) return false;
  const std::size_t total = gvcp::readBe16(frame, 2);
  if (total < headerLength + 8 || total > frame.size()) return false;  // cut short on the way
  if ((gvcp::readBe16(frame, 6) & 0x3FFF) != 0) {  // more fragments, or an offset
    sawFragment_ = true;
    return false;
  }
  if (addSum(0, frame.first(headerLength)) != 0xFFFF) return false;
  const std::uint8_t* udp = &frame[headerLength];
  const std::size_t udpLength = gvcp::readBe16(frame, headerLength + 4);
  if (udpLength < 8 || udpLength > total - headerLength) return false;
  if (std::memcmp(udp + 2, &port_, 2) != 0) return false;
  const std::uint16_t checksum = gvcp::readBe16(frame, headerLength + 6);
  if (checksum != 0 && !checksumVouched) {
    // The pseudo header: addresses, protocol and UDP length.
    std::uint32_t sum = addSum(0, frame.subspan(12, 8));
    sum += IPPROTO_UDP + static_cast<std::uint32_t>(udpLength);
    if (addSum(sum, {udp, udpLength}) != 0xFFFF) return false;
  }
  out.got.length = udpLength - 8;
  out.got.from.sin_family = AF_INET;
  std::memcpy(&out.got.from.sin_addr.s_addr, &frame[12], 4);
  std::memcpy(&out.got.from.sin_port, udp, 2);
  out.bytes = {udp + 8, udpLength - 8};
  return true;
}

}  // namespace wek::gvlink
