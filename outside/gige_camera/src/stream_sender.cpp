/*
 * Turns one image into a block of packets stored by packet id: leader 0, payloads 1 to n, trailer
 * n + 1. It sends them in a possibly faulted order and keeps the block in a bounded history so
 * that resend can replay packets by index. Each send goes through transmit, which paces the next
 * one from the target's packet delay and the fault rate limit. Block ids come from a single
 * counter. In standard mode the wire id is the counter's low 16 bits, and the counter never lets
 * those bits be 0.
 */
#include "stream_sender.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace wek::gige {

StreamSender::StreamSender(const StreamFaults& faults, uint32_t historyBlocks)
    : faults_(faults), historyBlocks_(std::max<uint32_t>(historyBlocks, 1)) {}

std::vector<uint8_t> StreamSender::packet(const StreamTarget& t, uint16_t status, uint64_t blockId, uint8_t format,
                                          uint32_t packetId, std::span<const uint8_t> data) {
  size_t header = gvspHeaderSize(t.extendedIds);
  std::vector<uint8_t> out(header + data.size());
  putGvspHeader(out.data(), {status, blockId, format, packetId, t.extendedIds});
  std::copy(data.begin(), data.end(), out.begin() + header);
  return out;
}

// Spaces packets by the larger of the packet delay and the rate limit. The schedule runs
// ahead by short bursts (a sleep is far coarser than one packet's spacing) and is kept on
// average.
void StreamSender::pace(const StreamTarget& t, size_t bytes) {
  int64_t ns = t.packetDelayNs;
  // Time per packet in ns is bits × 1000 / Mbit/s: a 1500-byte packet at 100 Mbit/s gives 12000 ×
  // 1000 / 100 = 120000 ns.
  if (faults_.rateLimitMbit != 0) ns = std::max<int64_t>(ns, static_cast<int64_t>(bytes) * 8 * 1000 / faults_.rateLimitMbit);
  if (ns == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // A schedule that has fallen behind restarts from now, so idle time is never spent later as a
  // burst.
  if (nextSend_ < now) nextSend_ = now;
  nextSend_ += std::chrono::nanoseconds(ns);
  if (nextSend_ - now > std::chrono::microseconds(200)) std::this_thread::sleep_until(nextSend_);
}

void StreamSender::transmit(const StreamTarget& t, const std::vector<uint8_t>& bytes, bool useOtherSocket) {
  int s = useOtherSocket && t.otherSocket >= 0 ? t.otherSocket : t.socket;
  // A full socket buffer or a packet above the path MTU loses the packet, as on a wire.
  (void)sendto(s, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&t.destination),
               sizeof t.destination);
  // Pacing counts the IP and UDP header, so it follows the IP packet size that packetSize also
  // uses.
  pace(t, bytes.size() + kIpUdpHeaderSize);
}

uint64_t StreamSender::sendImage(const StreamTarget& t, const ImageDescription& image, std::span<const uint8_t> pixels) {
  size_t header = gvspHeaderSize(t.extendedIds);
  if (t.socket < 0 || t.destination.sin_port == 0 || t.packetSize <= kIpUdpHeaderSize + header + kGvspImageLeaderSize)
    return 0;
  // Example: with 1000 payload bytes per packet, 2500 pixel bytes make n = 3 packets of 1000, 1000
  // and 500 bytes.
  const size_t payload = t.packetSize - kIpUdpHeaderSize - header;
  const size_t n = (pixels.size() + payload - 1) / payload;
  // The trailer id n + 1 must fit the 24-bit or 32-bit packet id field.
  if (n + 1 > (t.extendedIds ? 0xFFFFFFFFu : 0xFFFFFFu)) return 0;

  uint64_t blockId = nextBlockId_;
  ++nextBlockId_;
  // Example: a counter at 0xFFFF becomes 0x10000, whose low 16 bits are 0, so it moves on to
  // 0x10001 and the next wire id is 1.
  if (!t.extendedIds && (nextBlockId_ & 0xFFFF) == 0) nextBlockId_ += 1;  // 16-bit ids skip 0
  const uint64_t wireBlock = t.extendedIds ? blockId : (blockId & 0xFFFF);

  Block block;
  block.blockId = wireBlock;
  uint8_t leader[kGvspImageLeaderSize];
  putImageLeader(leader, {image.timestamp, image.pixelFormat, image.width, image.height, image.offsetX, image.offsetY, 0, 0});
  block.packets.push_back(packet(t, 0, wireBlock, gvsp_format::kLeader, 0, leader));
  // The fault ids (shifted payload ids, a trailer id one too high) exist only in the headers;
  // vector indexes stay 0 to n + 1, which is what resend looks up.
  const uint32_t idShift = faults_.tooHighIds ? 2 : 0;
  for (size_t i = 0; i < n; ++i) {
    size_t offset = i * payload;
    size_t size = std::min(payload, pixels.size() - offset);
    // The bytes are cut from the end of each chunk, so every payload packet is missing its last
    // bytes.
    if (faults_.shortPayloadBytes > 0) size -= std::min<size_t>(size, faults_.shortPayloadBytes);
    // Only the first payload packet carries the next block id.
    uint64_t b = (faults_.newerBlock && i == 0) ? wireBlock + 1 : wireBlock;
    block.packets.push_back(packet(t, faults_.packetStatus, b, gvsp_format::kPayload,
                                   static_cast<uint32_t>(i + 1 + idShift), pixels.subspan(offset, size)));
    // Zero padding behind the image's last bytes, as cameras that send whole packets do.
    if (faults_.padLastPacket && size < payload) block.packets.back().resize(header + payload, 0);
  }
  uint8_t trailer[kGvspImageTrailerSize];
  putImageTrailer(trailer, image.height);
  uint32_t trailerId = static_cast<uint32_t>(n + 1 + (faults_.badTrailer ? 1 : 0));
  block.packets.push_back(packet(t, 0, wireBlock, gvsp_format::kTrailer, trailerId, trailer));

  // The wire order, with the faults applied to first sends only.
  std::vector<uint32_t> order;
  for (uint32_t id = 0; id <= n + 1; ++id) order.push_back(id);
  for (size_t i = 0; i + 1 < order.size(); ++i)
    if (faults_.reorderPacketIds.count(order[i])) std::swap(order[i], order[i + 1]), ++i;
  uint32_t payloadSent = 0;
  for (uint32_t id : order) {
    if (id == 0 && faults_.missingLeader) continue;
    bool isPayload = id >= 1 && id <= n;
    // The limit counts payload packets before drop and loss are applied, and once it is reached
    // the trailer is held back as well.
    if (isPayload && faults_.stopAfterPackets > 0 && payloadSent >= faults_.stopAfterPackets) continue;
    if (id == n + 1 && faults_.stopAfterPackets > 0 && payloadSent >= faults_.stopAfterPackets) continue;
    if (isPayload) ++payloadSent;
    if (faults_.dropPacketIds.count(id)) continue;
    // The generator has a fixed seed, so the same settings lose the same packets on every run.
    if (faults_.lossPercent > 0 && std::uniform_int_distribution<uint32_t>(0, 99)(random_) < faults_.lossPercent) continue;
    transmit(t, block.packets[id], faults_.wrongSourcePort);
    if (faults_.duplicatePacketIds.count(id)) transmit(t, block.packets[id], faults_.wrongSourcePort);
  }

  history_.push_back(std::move(block));
  while (history_.size() > historyBlocks_) history_.pop_front();
  return blockId;
}

void StreamSender::resend(const StreamTarget& t, const ResendRequest& r) {
  // In standard mode only the low 16 bits are compared, matching the wire ids stored in the
  // history.
  const uint64_t wanted = t.extendedIds ? r.blockId : (r.blockId & 0xFFFF);
  auto it = std::find_if(history_.begin(), history_.end(), [&](const Block& b) { return b.blockId == wanted; });
  // Bound the work one request may cause to the image's own packets.
  uint32_t last = r.lastPacketId;
  if (it != history_.end() && !it->packets.empty())
    last = std::min<uint32_t>(last, static_cast<uint32_t>(it->packets.size() - 1));
  else
    last = std::min<uint32_t>(last, r.firstPacketId + 64);
  // The id >= first test and the break at 0xFFFFFFFF stop the loop when the packet id wraps past
  // the top of its range.
  for (uint32_t id = r.firstPacketId; id <= last && id >= r.firstPacketId; ++id) {
    if (it != history_.end() && id < it->packets.size()) {
      // Resent packets ignore the wrong-source fault and come from the main socket.
      transmit(t, it->packets[id], false);
    } else {
      transmit(t, packet(t, gvcp_status::kPacketUnavailable, wanted, gvsp_format::kPayload, id, {}), false);
    }
    if (id == 0xFFFFFFFFu) break;
  }
}

void StreamSender::sendTestPacket(const StreamTarget& t) {
  if (t.socket < 0 || t.destination.sin_port == 0 || t.packetSize <= kIpUdpHeaderSize + kGvspStandardHeaderSize) return;
  // The GVSP header stays all zeros; the packet is sent right away without pacing and is not kept
  // in the history.
  std::vector<uint8_t> bytes(t.packetSize - kIpUdpHeaderSize, 0);
  fillTestPattern(std::span<uint8_t>(bytes).subspan(kGvspStandardHeaderSize));
  (void)sendto(t.socket, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&t.destination),
               sizeof t.destination);
}

}  // namespace wek::gige
