/*
 * Little-endian field helpers and the builder for camera command telegrams laid out as telegram.h
 * describes; every multi-byte field is read and written low byte first.
 */
#include "telegram.h"

namespace wek::gvlink::telegram {

std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t getU32(const std::uint8_t* p) { return getU16(p) | (std::uint32_t{getU16(p + 2)} << 16); }

void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t v) {
  putU16(p, static_cast<std::uint16_t>(v));
  putU16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

std::uint16_t swapped(std::uint16_t code) { return static_cast<std::uint16_t>((code >> 8) | (code << 8)); }

// Example: code 0x0D1F with payload DC 05 gives the 7 bytes 1F 0D 07 00 DC 05 14, the last being
// 0x1F+0x0D+0x07+0xDC+0x05 = 276 mod 256 = 0x14. The length field is cut to 16 bits, and
// controlCommand rejects anything over kMaxRequestSize.
std::vector<std::uint8_t> build(std::uint16_t code, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out(4 + payload.size() + 1, 0);
  putU16(out.data(), code);
  putU16(out.data() + 2, static_cast<std::uint16_t>(out.size()));
  for (std::size_t i = 0; i < payload.size(); ++i) out[4 + i] = payload[i];
  out.back() = checksum(std::span<const std::uint8_t>(out).first(out.size() - 1));
  return out;
}

}  // namespace wek::gvlink::telegram
