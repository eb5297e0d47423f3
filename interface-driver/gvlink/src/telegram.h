// Camera command telegrams as the GigE cameras take them on UDP port 1111, little-endian:
//   0  u16 code, 2  u16 length of the whole telegram (checksum included), 4  payload,
//   length-1  u8 checksum: the sum of every byte before it, modulo 256.
// An answer repeats the code plus 0x80; an error answer carries the code plus 0xC0 (or, from
// firmware that does not know the telegram, the byte-swapped code plus 0xC0) and a 32-bit
// error code at byte 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wek::gvlink::telegram {

inline constexpr std::uint16_t kPort = 1111;
inline constexpr std::size_t kMinSize = 5;
inline constexpr std::size_t kMaxRequestSize = 511;
inline constexpr std::size_t kMaxResponseSize = 512;
inline constexpr std::size_t kErrorSize = 9;
inline constexpr std::uint16_t kAnswer = 0x0080;
inline constexpr std::uint16_t kError = 0x00C0;

inline constexpr std::uint16_t kImageTransferDone = 0x0797;
inline constexpr std::uint16_t kImageTransferFailed = 0x07D7;

namespace code {
inline constexpr std::uint16_t kSetAccessTime = 0x091F;
inline constexpr std::uint16_t kSetStreamPort = 0x0C1F;
inline constexpr std::uint16_t kSetPixelFormat = 0x0F1F;
inline constexpr std::uint16_t kSetPacketSize = 0x0D1F;
inline constexpr std::uint16_t kSetPacketDelay = 0x0E1F;
inline constexpr std::uint16_t kSetBurstMode = 0x131F;
inline constexpr std::uint16_t kSetHeartbeat = 0x251F;
inline constexpr std::uint16_t kGetLinkConfig = 0x3416;
inline constexpr std::uint16_t kSetLinkConfig = 0x3516;
inline constexpr std::uint16_t kSetTransferMode = 0x1316;
inline constexpr std::uint16_t kGetTransferMode = 0x1216;
inline constexpr std::uint16_t kRequestImage = 0x0615;
inline constexpr std::uint16_t kReadImages = 0x0515;
}  // namespace code

inline constexpr std::uint32_t kMono16 = 0x01100007;

std::uint16_t getU16(const std::uint8_t* p);
std::uint32_t getU32(const std::uint8_t* p);
void putU16(std::uint8_t* p, std::uint16_t v);
void putU32(std::uint8_t* p, std::uint32_t v);
std::uint8_t checksum(std::span<const std::uint8_t> bytes);
std::uint16_t swapped(std::uint16_t code);

// A telegram of the code with the payload, its length and checksum filled in.
std::vector<std::uint8_t> build(std::uint16_t code, std::span<const std::uint8_t> payload);

}  // namespace wek::gvlink::telegram
