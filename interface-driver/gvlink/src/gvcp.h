// The GigE Vision control protocol as far as discovery and address assignment need it:
// the vocabulary as named constants and pure builders and parsers over byte spans. GVCP is
// big-endian on the wire; the camera-specific words of the discovery payload are
// little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <cstring>
#include <string>
#include <string_view>

#include "wek/gvlink/device_info.h"

namespace wek::gvlink::gvcp {

inline constexpr std::uint16_t kPort = 3956;
inline constexpr std::uint8_t kKey = 0x42;
inline constexpr std::uint8_t kFlagAckRequired = 0x01;
inline constexpr std::uint8_t kFlagBroadcastAck = 0x10;

inline constexpr std::uint16_t kCmdDiscovery = 0x0002;
inline constexpr std::uint16_t kAckDiscovery = 0x0003;
inline constexpr std::uint16_t kCmdForceIp = 0x0004;
inline constexpr std::uint16_t kAckForceIp = 0x0005;
inline constexpr std::uint16_t kCmdPacketResend = 0x0040;
inline constexpr std::uint16_t kCmdReadReg = 0x0080;
inline constexpr std::uint16_t kAckReadReg = 0x0081;
inline constexpr std::uint16_t kCmdWriteReg = 0x0082;
inline constexpr std::uint16_t kAckWriteReg = 0x0083;
inline constexpr std::uint16_t kCmdReadMem = 0x0084;
inline constexpr std::uint16_t kAckReadMem = 0x0085;
inline constexpr std::uint16_t kCmdWriteMem = 0x0086;
inline constexpr std::uint16_t kAckWriteMem = 0x0087;
inline constexpr std::uint16_t kCmdEvent = 0x00C0;
inline constexpr std::uint16_t kAckEvent = 0x00C1;
inline constexpr std::uint16_t kCmdEventData = 0x00C2;
inline constexpr std::uint16_t kAckEventData = 0x00C3;
inline constexpr std::uint8_t kFlagExtendedIds = 0x10;

// Bootstrap registers the driver reads directly.
inline constexpr std::uint32_t kRegFirstUrl = 0x0200;
inline constexpr std::uint32_t kRegSecondUrl = 0x0400;
inline constexpr std::uint32_t kUrlSize = 512;
inline constexpr std::uint32_t kRegControlChannelPrivilege = 0x0A00;
inline constexpr std::uint32_t kRegMessageSourcePort = 0x0B1C;
inline constexpr std::uint32_t kCcpExclusive = 1;

inline constexpr std::uint16_t kStatusSuccess = 0x0000;
// Results of the driver's own waits, in the status-code space.
inline constexpr std::uint16_t kStatusReceiveError = 0xC005;
inline constexpr std::uint16_t kStatusTimeout = 0xC008;
inline constexpr std::uint16_t kStatusSocketError = 0xC009;
inline constexpr std::uint16_t kStatusNotTestPacket = 0xC02C;

inline constexpr std::uint16_t kDiscoveryRequestId = 1;
inline constexpr std::uint16_t kForceIpRequestId = 2;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kDiscoveryAckSize = 256;
inline constexpr std::size_t kForceIpSize = 64;
inline constexpr std::size_t kForceIpAckSize = 8;

// Offsets in the discovery acknowledge's payload (after the 8-byte header).
namespace disc {
inline constexpr std::size_t kMacHigh = 0x0A;
inline constexpr std::size_t kMacLow = 0x0C;
inline constexpr std::size_t kValid = 0x18;
inline constexpr std::size_t kCurrentIp = 0x24;
inline constexpr std::size_t kType = 0x28;
inline constexpr std::size_t kSubtype = 0x2C;
inline constexpr std::size_t kCurrentMask = 0x34;
inline constexpr std::size_t kSerial = 0x40;
inline constexpr std::size_t kVersion = 0x88;
inline constexpr std::size_t kVersionSize = 32;
inline constexpr std::size_t kManufacturerInfo = 0xA8;
inline constexpr std::size_t kManufacturerInfoSize = 48;
}  // namespace disc

// The camera type codes this driver serves.
inline constexpr std::uint32_t kAcceptedTypes[] = {0x0100, 0x0220, 0x0240, 0x0260,
                                                   0x1000, 0x1010, 0x1020};
inline constexpr char kAcceptedVersionPrefix[] = "GigE Gen2";

inline std::uint16_t readBe16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t readBe32(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at);

struct AckHeader {
  std::uint16_t status;
  std::uint16_t command;
  std::uint16_t length;
  std::uint16_t requestId;
};
// The acknowledge header, or none for fewer than 8 bytes.
std::optional<AckHeader> parseAckHeader(std::span<const std::uint8_t> datagram);

std::array<std::uint8_t, kHeaderSize> buildDiscovery();
// Address, mask and gateway are placed as given (network byte order).
std::array<std::uint8_t, kForceIpSize> buildForceIp(std::uint16_t macHigh, std::uint32_t macLow,
                                                    std::uint32_t address, std::uint32_t mask,
                                                    std::uint32_t gateway);
// An 8-byte READREG header without acknowledge request, to keep a firewall path open.
std::array<std::uint8_t, kHeaderSize> buildDummy();

// A fixed-size text field up to its first zero; a text that fills its field has none.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

// What a discovery acknowledge says about a camera. Texts are copied as received: each
// fills at most its field, zero-terminated only when shorter (read them with fieldText).
struct DiscoveryAck {
  std::uint16_t macHigh = 0;
  std::uint32_t macLow = 0;
  std::uint32_t valid = 0;
  std::uint32_t address = 0;  // network byte order, as received
  std::uint32_t mask = 0;     // network byte order, as received
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint32_t serial = 0;
  char version[disc::kVersionSize] = {};
  char manufacturerInfo[disc::kManufacturerInfoSize] = {};
};

// A successful discovery acknowledge to our request: exactly 256 bytes, command 0x0003,
// status success and request id 1; none otherwise. `length` is the datagram's real length.
std::optional<DiscoveryAck> parseDiscoveryAck(std::span<const std::uint8_t> datagram,
                                              std::size_t length);
// True when the camera is one of this driver's (version prefix and type code).
bool accepted(const DiscoveryAck& ack);
// True for the older firmware generation.
bool olderGeneration(const char (&version)[disc::kVersionSize]);
// The device key: the MAC's low 32 bits.
inline std::uint64_t deviceKey(const DiscoveryAck& ack) { return ack.macLow; }
// A zeroed record filled from the acknowledge and the adapter that received it.
DeviceInfo makeDeviceInfo(const DiscoveryAck& ack, std::uint32_t adapterAddress,
                          std::uint32_t adapterMask, const NicInfo& nic);

// A successful FORCEIP acknowledge to our request (8 bytes, command 0x0005, status success,
// request id 2).
bool isForceIpAck(std::span<const std::uint8_t> datagram, std::size_t length);

std::string ipText(std::uint32_t networkOrder);

void writeBe16(std::uint8_t* at, std::uint16_t value);
void writeBe32(std::uint8_t* at, std::uint32_t value);

// The log text of a GVCP status: the camera's 0x8xxx codes and the driver's own 0xCxxx
// results; any other status is an "Unknown Error" with its number.
std::string statusText(std::uint16_t status);

}  // namespace wek::gvlink::gvcp
