// GigE Vision stream protocol (GVSP): packet headers with standard (16-bit block, 24-bit
// packet) or extended (64-bit block, 32-bit packet) ids, image leader and trailer payloads,
// and the test packet's data pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wek::gige {

namespace gvsp_format {
constexpr uint8_t kLeader = 1;
constexpr uint8_t kTrailer = 2;
constexpr uint8_t kPayload = 3;
constexpr uint8_t kExtendedIdFlag = 0x80;  // in byte 4
}  // namespace gvsp_format

constexpr uint16_t kGvspPayloadTypeImage = 0x0001;
constexpr size_t kIpUdpHeaderSize = 28;
constexpr size_t kGvspStandardHeaderSize = 8;
constexpr size_t kGvspExtendedHeaderSize = 20;
constexpr size_t kGvspImageLeaderSize = 36;   // payload bytes after the header
constexpr size_t kGvspImageTrailerSize = 8;

struct GvspHeader {
  uint16_t status = 0;
  uint64_t blockId = 0;
  uint8_t format = 0;
  uint32_t packetId = 0;
  bool extendedIds = false;
};

inline size_t gvspHeaderSize(bool extendedIds) {
  return extendedIds ? kGvspExtendedHeaderSize : kGvspStandardHeaderSize;
}

void putGvspHeader(uint8_t* out, const GvspHeader& h);
std::optional<GvspHeader> parseGvspHeader(std::span<const uint8_t> datagram);

struct ImageLeader {
  uint64_t timestamp = 0;
  uint32_t pixelFormat = 0;
  uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  uint16_t paddingX = 0, paddingY = 0;
};
void putImageLeader(uint8_t* out, const ImageLeader& l);  // kGvspImageLeaderSize bytes
void putImageTrailer(uint8_t* out, uint32_t height);      // kGvspImageTrailerSize bytes

// The test packet's data: a 16-bit generator that starts at 0xFFFF; each byte is its low
// byte, then it shifts right and, when the bit shifted out was 1, takes xor 0x8016.
void fillTestPattern(std::span<uint8_t> data);

std::string gvspFormatName(uint8_t format);

}  // namespace wek::gige
