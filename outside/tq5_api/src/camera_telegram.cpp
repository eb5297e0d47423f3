/*
 * Builds and checks little-endian camera telegrams: request() makes a zeroed record that carries
 * its code and total length, the caller fills in the fields, and seal() writes the byte sum last.
 * check_answer validates a reply against the command it answers. The readers return 0, and the
 * writers do nothing, when the offset runs past the end.
 */
#include "camera_telegram.h"

#include "wek/tq5_api/tq5_api.h"

namespace wek::tq5::telegram {

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  // The low byte comes first: {0x10, 0x02} reads as 0x0210.
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  // The sum wraps modulo 256.
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

std::vector<std::uint8_t> request(std::uint16_t code, std::size_t fields_size) {
  // Four header bytes, the fields and one checksum byte: 2 field bytes give a 7-byte telegram.
  std::vector<std::uint8_t> t(4 + fields_size + 1, 0);
  put_u16(t, 0, code);
  put_u16(t, 2, static_cast<std::uint16_t>(t.size()));
  return t;
}

void seal(std::vector<std::uint8_t>& telegram) {
  if (telegram.empty()) return;
  // The empty check keeps first() from being asked for a negative length.
  telegram.back() = checksum(std::span<const std::uint8_t>(telegram).first(telegram.size() - 1));
}

std::uint32_t check_answer(const Command& command, std::span<const std::uint8_t> answer) {
  if (answer.size() < kMinSize) return WEK_ERROR_SDK_INTERNAL;
  const std::uint16_t code = get_u16(answer, 0);
  const std::uint16_t size = get_u16(answer, 2);
  // The size field must lie within what arrived before answer[size - 1] is read.
  if (size < kMinSize || size > answer.size()) return WEK_ERROR_SDK_INTERNAL;
  if (checksum(answer.first(size - 1u)) != answer[size - 1u]) return WEK_ERROR_SDK_INTERNAL;
  if (code == (command.code | kErrorBits)) {
    // An error code needs 9 bytes: 4 header bytes, 4 code bytes and the checksum. An absent or
    // zero code becomes "not supported".
    const std::uint32_t error = size >= 9 ? get_u32(answer, 4) : 0;
    return error != 0 ? error : WEK_ERROR_SDK_NOT_SUPPORTED;
  }
  if (code != (command.code | kAnswerBit) || size != command.answer_size) return WEK_ERROR_SDK_INTERNAL;
  return 0;
}

}  // namespace wek::tq5::telegram
