/*
 * Reads GVSP stream headers into Packet values and computes how many image bytes one packet
 * carries. parse picks the standard or the extended layout from each datagram's own flag.
 */
#include "gvsp_packet.h"

namespace wek::gvlink::gvsp {
namespace {

std::uint64_t readBe(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  // Accumulates `bytes` bytes big-endian, up to 8, from position `at`.
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

std::optional<Packet> parse(std::span<const std::uint8_t> d) {
  if (d.size() < kStandardHeaderSize) return std::nullopt;
  Packet p;
  p.status = static_cast<std::uint16_t>(readBe(d, 0, 2));
  p.extendedIds = (d[4] & kExtendedIdFlag) != 0;
  p.format = d[4] & 0x0F;
  if (p.extendedIds) {
    if (d.size() < kExtendedHeaderSize) return std::nullopt;
    p.blockId = readBe(d, 8, 8);
    p.packetId = static_cast<std::uint32_t>(readBe(d, 16, 4));
    p.payload = d.subspan(kExtendedHeaderSize);
  } else {
    p.blockId = readBe(d, 2, 2);
    p.packetId = static_cast<std::uint32_t>(readBe(d, 5, 3));
    p.payload = d.subspan(kStandardHeaderSize);
  }
  return p;
}

std::uint32_t payloadPerPacket(std::uint32_t packetSize, bool extendedIds) {
  const std::uint32_t overhead =
      kIpUdpHeaderSize + (extendedIds ? kExtendedHeaderSize : kStandardHeaderSize);
  // For example, a packet size of 1500 gives 1500 - 28 - 8 = 1464 bytes with standard ids, or 1452
  // with extended ids.
  return packetSize > overhead ? packetSize - overhead : 0;
}

}  // namespace wek::gvlink::gvsp
