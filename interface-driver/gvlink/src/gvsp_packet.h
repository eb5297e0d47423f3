// GigE Vision stream protocol packets as the receiver reads them. The header is big-endian:
// status (bytes 0-1), then with standard ids a 16-bit block id (2-3), the extended-id flag
// (bit 7 of byte 4) and the packet format (low four bits of byte 4) and a 24-bit packet id
// (5-7); with extended ids byte 4 keeps flag and format, the block id is 64 bits (8-15) and
// the packet id 32 bits (16-19). Every packet is read for itself: the flag in its own byte
// 4 says which layout it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace wek::gvlink::gvsp {

inline constexpr std::uint8_t kFormatLeader = 1;
inline constexpr std::uint8_t kFormatTrailer = 2;
inline constexpr std::uint8_t kFormatPayload = 3;
inline constexpr std::uint8_t kExtendedIdFlag = 0x80;

inline constexpr std::size_t kStandardHeaderSize = 8;
inline constexpr std::size_t kExtendedHeaderSize = 20;
// IP (20) and UDP (8) headers in front of every GVSP packet.
inline constexpr std::size_t kIpUdpHeaderSize = 28;
// Status bit a camera sets on a resent packet; it is no error.
inline constexpr std::uint16_t kStatusResendFlag = 0x1000;

struct Packet {
  std::uint16_t status = 0;
  std::uint64_t blockId = 0;
  std::uint8_t format = 0;
  std::uint32_t packetId = 0;
  bool extendedIds = false;
  std::span<const std::uint8_t> payload;  // the bytes after the header that really came
};

// The packet, or none when the datagram is shorter than the header its own flag announces.
std::optional<Packet> parse(std::span<const std::uint8_t> datagram);

// Bytes of image data one packet of `packetSize` (IP packet size) carries: packet size less
// IP, UDP and GVSP header; 0 when the packet cannot carry any.
std::uint32_t payloadPerPacket(std::uint32_t packetSize, bool extendedIds);

}  // namespace wek::gvlink::gvsp
