/*
 * Builds and parses GVCP datagrams as plain byte arrays and spans, with no socket or shared state.
 * Builders write the 8-byte command header (key, flags, command, payload length, request id) and
 * then any payload at fixed offsets. Parsers check the length, command, status and request id
 * before they read fields. Multi-byte protocol words are handled big-endian. Addresses and masks
 * are copied raw so that they stay in network byte order.
 */
#include "gvcp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace wek::gvlink::gvcp {
namespace {

// Writes the high byte first, so 0x0102 becomes the bytes 01 02.
void putBe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
  // The shift goes 24, 16, 8, 0, so 0x0A0B0C0D is stored as 0A 0B 0C 0D.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The header layout is: byte 0 is the key, byte 1 the flags, bytes 2-3 the command, bytes 4-5 the
// payload length and bytes 6-7 the request id, all big-endian. The caller must provide at least 8
// writable bytes.
void putHeader(std::uint8_t* p, std::uint8_t flags, std::uint16_t command, std::uint16_t length,
               std::uint16_t requestId) {
  p[0] = kKey;
  p[1] = flags;
  putBe16(p + 2, command);
  putBe16(p + 4, length);
  putBe16(p + 6, requestId);
}

// Copies a fixed-size text field as received: a text that fills its field has no zero.
template <std::size_t N>
void copyText(char (&field)[N], std::span<const std::uint8_t> from) {
  static_assert(N > 0);
  // Copies min(source size, N) bytes and adds no terminator; bytes past the copied length keep
  // whatever the field held before, which is zero for a default DiscoveryAck.
  std::memcpy(field, from.data(), std::min(from.size(), N));
}

}  // namespace

// The caller must ensure that at + 3 is inside the span. For example, the bytes 00 00 01 02 give
// 0x00000102.
std::uint32_t readBe32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The byte at `at` is the least significant, so 02 01 00 00 gives 0x00000102.
std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at + 3]} << 24) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 1]} << 8) | b[at];
}

std::optional<AckHeader> parseAckHeader(std::span<const std::uint8_t> d) {
  if (d.size() < kHeaderSize) return std::nullopt;
  // The acknowledge header order is status, command, length, request id, each a big-endian word.
  return AckHeader{readBe16(d, 0), readBe16(d, 2), readBe16(d, 4), readBe16(d, 6)};
}

std::array<std::uint8_t, kHeaderSize> buildDiscovery() {
  std::array<std::uint8_t, kHeaderSize> p{};
  // The payload length is 0, so the datagram is the bare 8-byte header, sent with the ack-required
  // and broadcast-ack flags.
  putHeader(p.data(), kFlagAckRequired | kFlagBroadcastAck, kCmdDiscovery, 0, kDiscoveryRequestId);
  return p;
}

std::array<std::uint8_t, kForceIpSize> buildForceIp(std::uint16_t macHigh, std::uint32_t macLow,
                                                    std::uint32_t address, std::uint32_t mask,
                                                    std::uint32_t gateway) {
  std::array<std::uint8_t, kForceIpSize> p{};
  // The length field is 64 - 8 = 56, the bytes of payload after the header.
  putHeader(p.data(), kFlagAckRequired | kFlagBroadcastAck, kCmdForceIp,
            static_cast<std::uint16_t>(kForceIpSize - kHeaderSize), kForceIpRequestId);
  std::uint8_t* payload = p.data() + kHeaderSize;
  // The MAC goes at payload offsets 2 (high 16 bits) and 4 (low 32 bits). The bytes the code does
  // not write stay zero from the value-initialised array.
  putBe16(payload + 2, macHigh);
  putBe32(payload + 4, macLow);
  // Network byte order already: the bytes are copied as they lie in memory.
  std::memcpy(payload + 20, &address, 4);
  std::memcpy(payload + 36, &mask, 4);
  std::memcpy(payload + 52, &gateway, 4);
  return p;
}

std::array<std::uint8_t, kHeaderSize> buildDummy() {
  std::array<std::uint8_t, kHeaderSize> p{};
  // With flags 0 no acknowledge is requested. The request id is fixed at 1.
  putHeader(p.data(), 0, kCmdReadReg, 0, 1);
  return p;
}

std::optional<DiscoveryAck> parseDiscoveryAck(std::span<const std::uint8_t> d, std::size_t length) {
  // Both the reported length and the span must be exactly 256 bytes; a longer datagram is rejected
  // as well as a shorter one.
  if (length != kDiscoveryAckSize || d.size() < kDiscoveryAckSize) return std::nullopt;
  const auto h = parseAckHeader(d);
  if (!h || h->command != kAckDiscovery || h->status != kStatusSuccess ||
      h->requestId != kDiscoveryRequestId)
    return std::nullopt;
  // The payload is the 248 bytes after the header; every disc:: offset is relative to this
  // payload.
  const auto p = d.subspan(kHeaderSize, kDiscoveryAckSize - kHeaderSize);
  DiscoveryAck a;
  a.macHigh = readBe16(p, disc::kMacHigh);
  a.macLow = readBe32(p, disc::kMacLow);
  // The valid, type, subtype and serial words are read little-endian. The MAC words are read
  // big-endian.
  a.valid = readLe32(p, disc::kValid);
  std::memcpy(&a.address, p.data() + disc::kCurrentIp, 4);
  std::memcpy(&a.mask, p.data() + disc::kCurrentMask, 4);
  a.type = readLe32(p, disc::kType);
  a.subtype = readLe32(p, disc::kSubtype);
  a.serial = readLe32(p, disc::kSerial);
  copyText(a.version, p.subspan(disc::kVersion, disc::kVersionSize));
  copyText(a.manufacturerInfo, p.subspan(disc::kManufacturerInfo, disc::kManufacturerInfoSize));
  return a;
}

bool accepted(const DiscoveryAck& ack) {
  // Compares only the prefix's 9 characters (sizeof counts the terminator), so any version text
  // that begins with them passes this check.
  if (std::strncmp(ack.version, kAcceptedVersionPrefix, sizeof kAcceptedVersionPrefix - 1) != 0)
    return false;
  // The type must also match one of the listed codes exactly; the subtype is not checked.
  return std::find(std::begin(kAcceptedTypes), std::end(kAcceptedTypes), ack.type) !=
         std::end(kAcceptedTypes);
}

bool olderGeneration(const char (&version)[disc::kVersionSize]) {
  // The field is compared up to its first zero, or whole when it has none, and must equal the
  // constant exactly.
  return fieldText(version) == kOlderGenerationVersion;
}

DeviceInfo makeDeviceInfo(const DiscoveryAck& ack, std::uint32_t adapterAddress,
                          std::uint32_t adapterMask, const NicInfo& nic) {
  DeviceInfo info;
  // Zeroing the whole record first means padding and every field not assigned below read as zero.
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.key = deviceKey(ack);
  info.adapterAddress = adapterAddress;
  info.adapterMask = adapterMask;
  info.deviceAddress = ack.address;
  info.deviceMask = ack.mask;
  info.nic = nic;
  static_assert(sizeof info.version == sizeof ack.version);
  std::memcpy(info.version, ack.version, sizeof info.version);
  info.macHigh = ack.macHigh;
  info.macLow = ack.macLow;
  static_assert(sizeof info.manufacturerInfo == sizeof ack.manufacturerInfo);
  std::memcpy(info.manufacturerInfo, ack.manufacturerInfo, sizeof info.manufacturerInfo);
  info.serial = ack.serial;
  info.type = ack.type;
  info.subtype = ack.subtype;
  return info;
}

bool isForceIpAck(std::span<const std::uint8_t> d, std::size_t length) {
  // Only the reported length is compared to 8; parseAckHeader separately requires the span to hold
  // 8 bytes.
  if (length != kForceIpAckSize) return false;
  const auto h = parseAckHeader(d);
  return h && h->command == kAckForceIp && h->status == kStatusSuccess &&
         h->requestId == kForceIpRequestId;
}

std::string ipText(std::uint32_t networkOrder) {
  // The buffer starts zeroed, so the result is an empty string if inet_ntop fails.
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = networkOrder;
  // The address is used exactly as stored, so it must already be in network byte order.
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

void writeBe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void writeBe32(std::uint8_t* at, std::uint32_t value) {
  // Writes the high half and then the low half, so 0x11223344 becomes the bytes 11 22 33 44.
  writeBe16(at, static_cast<std::uint16_t>(value >> 16));
  writeBe16(at + 2, static_cast<std::uint16_t>(value));
}

}  // namespace wek::gvlink::gvcp
