/*
 * Frames and checks telegrams. Each one is a little-endian 16-bit code, a 16-bit total length that
 * counts the whole frame, the payload, and a final byte holding the 8-bit sum of every byte before
 * it. Error answers add kTelegramErrorFlag to the code and carry a 4-byte error value.
 */
#include "wek/gige_camera/telegram.h"

#include <cstdio>

#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

uint8_t telegramChecksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

std::optional<Telegram> parseTelegram(std::span<const uint8_t> d) {
  if (d.size() < kTelegramMinSize) return std::nullopt;
  uint16_t length = loadLe16(&d[2]);
  // The length field decides where the frame ends, and bytes after it in the datagram are ignored.
  if (length < kTelegramMinSize || length > kTelegramMaxSize || length > d.size()) return std::nullopt;
  if (telegramChecksum(d.first(length - 1)) != d[length - 1]) return std::nullopt;
  Telegram t;
  t.code = loadLe16(&d[0]);
  t.payload.assign(d.begin() + 4, d.begin() + (length - 1));
  return t;
}

std::vector<uint8_t> buildTelegram(uint16_t code, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out(4 + payload.size() + 1);
  storeLe16(&out[0], code);
  storeLe16(&out[2], static_cast<uint16_t>(out.size()));
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  // Example: code 0x0102 with payload {0x05} gives 02 01 06 00 05, whose checksum is 0x02 + 0x01 +
  // 0x06 + 0x05 = 0x0E.
  out.back() = telegramChecksum(std::span<const uint8_t>(out).first(out.size() - 1));
  return out;
}

std::vector<uint8_t> buildTelegramError(uint16_t code, uint32_t error) {
  uint8_t payload[4];
  storeLe32(payload, error);
  return buildTelegram(static_cast<uint16_t>(code + kTelegramErrorFlag), payload);
}

std::vector<uint8_t> buildSwappedTelegramError(uint16_t code, uint32_t error) {
  // The code's two bytes are exchanged before the error flag is added, so 0x1234 is sent as 0x3412
  // plus the flag.
  uint16_t swapped = static_cast<uint16_t>((code >> 8) | (code << 8));
  return buildTelegramError(swapped, error);
}

std::string telegramCodeName(uint16_t code) {
  char t[24];
  std::snprintf(t, sizeof t, "0x%04X", code);
  return t;
}

}  // namespace wek::gige
