// GigE Vision control protocol (GVCP, UDP port 3956): the vocabulary and pure builders and
// parsers over byte spans. Every packet is big-endian; every parser checks the lengths a
// packet claims against the bytes really received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wek::gige {

constexpr uint16_t kGvcpPort = 3956;
constexpr uint8_t kGvcpKey = 0x42;
constexpr size_t kGvcpHeaderSize = 8;
// Largest GVCP payload a device answers with (a 576-byte datagram less IP, UDP and GVCP headers).
constexpr size_t kGvcpMaxPayload = 540;
// Largest READMEM / WRITEMEM data block: the payload less the 4-byte address.
constexpr size_t kGvcpMaxMemBlock = 536;

namespace gvcp_flag {
constexpr uint8_t kAckRequired = 0x01;
constexpr uint8_t kBroadcastAck = 0x10;     // DISCOVERY: the acknowledge may be broadcast
constexpr uint8_t kExtendedIds = 0x10;      // PACKETRESEND: 64-bit block id follows
constexpr uint8_t kEventAckRequired = 0x80; // EVENT / EVENTDATA from the device
}  // namespace gvcp_flag

namespace gvcp_cmd {
constexpr uint16_t kDiscovery = 0x0002;
constexpr uint16_t kDiscoveryAck = 0x0003;
constexpr uint16_t kForceIp = 0x0004;
constexpr uint16_t kForceIpAck = 0x0005;
constexpr uint16_t kPacketResend = 0x0040;
constexpr uint16_t kPacketResendAck = 0x0041;
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kReadRegAck = 0x0081;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kWriteRegAck = 0x0083;
constexpr uint16_t kReadMem = 0x0084;
constexpr uint16_t kReadMemAck = 0x0085;
constexpr uint16_t kWriteMem = 0x0086;
constexpr uint16_t kWriteMemAck = 0x0087;
constexpr uint16_t kEvent = 0x00C0;
constexpr uint16_t kEventAck = 0x00C1;
constexpr uint16_t kEventData = 0x00C2;
constexpr uint16_t kEventDataAck = 0x00C3;
}  // namespace gvcp_cmd

namespace gvcp_status {
constexpr uint16_t kSuccess = 0x0000;
constexpr uint16_t kNotImplemented = 0x8001;
constexpr uint16_t kInvalidParameter = 0x8002;
constexpr uint16_t kInvalidAddress = 0x8003;
constexpr uint16_t kWriteProtect = 0x8004;
constexpr uint16_t kBadAlignment = 0x8005;
constexpr uint16_t kAccessDenied = 0x8006;
constexpr uint16_t kBusy = 0x8007;
constexpr uint16_t kPacketUnavailable = 0x800C;
constexpr uint16_t kInvalidHeader = 0x800E;
constexpr uint16_t kError = 0x8FFF;
}  // namespace gvcp_status

struct GvcpCommandHeader {
  uint8_t flags = 0;
  uint16_t command = 0;
  uint16_t length = 0;  // payload bytes
  uint16_t requestId = 0;
};

struct GvcpAckHeader {
  uint16_t status = 0;
  uint16_t acknowledge = 0;
  uint16_t length = 0;
  uint16_t ackId = 0;
};

// A command: key 0x42 and a payload length that the datagram really holds. Extra bytes
// after the claimed payload are tolerated (as devices do); a shorter datagram is refused.
std::optional<GvcpCommandHeader> parseGvcpCommand(std::span<const uint8_t> datagram);
std::optional<GvcpAckHeader> parseGvcpAck(std::span<const uint8_t> datagram);

void putGvcpCommandHeader(uint8_t* out, const GvcpCommandHeader& h);
void putGvcpAckHeader(uint8_t* out, const GvcpAckHeader& h);
std::vector<uint8_t> buildGvcpCommand(const GvcpCommandHeader& h, std::span<const uint8_t> payload);
std::vector<uint8_t> buildGvcpAck(uint16_t status, uint16_t acknowledge, uint16_t ackId,
                                  std::span<const uint8_t> payload);

// ---- DISCOVERY acknowledge (248-byte payload) --------------------------------------------
namespace discovery_ack {
constexpr size_t kPayloadSize = 248;
constexpr size_t kSpecVersion = 0x00;  // major (u16), minor (u16)
constexpr size_t kDeviceMode = 0x04;
constexpr size_t kMacHigh = 0x0A;
constexpr size_t kMacLow = 0x0C;
constexpr size_t kIpConfigOptions = 0x10;
constexpr size_t kIpConfigCurrent = 0x14;
// Reserved in the standard layout; the maker's cameras put their own values there
// (little-endian): the "valid" word, type and sub-type codes and the serial number.
constexpr size_t kVendorValid = 0x18;
constexpr size_t kCurrentIp = 0x24;
constexpr size_t kVendorType = 0x28;
constexpr size_t kVendorSubType = 0x2C;
constexpr size_t kCurrentMask = 0x34;
constexpr size_t kVendorSerial = 0x40;
constexpr size_t kDefaultGateway = 0x44;
constexpr size_t kManufacturerName = 0x48;  // 32 bytes
constexpr size_t kModelName = 0x68;         // 32 bytes
constexpr size_t kDeviceVersion = 0x88;     // 32 bytes
constexpr size_t kManufacturerInfo = 0xA8;  // 48 bytes
constexpr size_t kSerialNumber = 0xD8;      // 16 bytes
constexpr size_t kUserDefinedName = 0xE8;   // 16 bytes
}  // namespace discovery_ack

struct DiscoveryInfo {
  uint16_t versionMajor = 1;
  uint16_t versionMinor = 2;
  uint32_t deviceMode = 0x80000001;  // big-endian registers, transmitter class
  std::array<uint8_t, 6> mac{};
  uint32_t ipConfigOptions = 0x80000007;
  uint32_t ipConfigCurrent = 0x80000004;  // link-local
  uint32_t vendorValid = 1;
  uint32_t vendorType = 0;
  uint32_t vendorSubType = 0;
  uint32_t vendorSerial = 0;
  uint32_t ip = 0;  // host order
  uint32_t mask = 0;
  uint32_t gateway = 0;
  std::string manufacturerName, modelName, deviceVersion, manufacturerInfo, serialNumber, userDefinedName;
};

std::vector<uint8_t> buildDiscoveryAck(const DiscoveryInfo& info, uint16_t ackId);
std::optional<DiscoveryInfo> parseDiscoveryAck(std::span<const uint8_t> datagram);

// ---- FORCEIP (56-byte payload) ----------------------------------------------------------
struct ForceIpRequest {
  std::array<uint8_t, 6> mac{};
  uint32_t ip = 0, mask = 0, gateway = 0;  // host order
};
constexpr size_t kForceIpPayloadSize = 56;
std::optional<ForceIpRequest> parseForceIp(std::span<const uint8_t> payload);
std::vector<uint8_t> buildForceIp(const ForceIpRequest& r, uint16_t requestId);

// ---- PACKETRESEND -------------------------------------------------------------------------
struct ResendRequest {
  uint16_t streamChannel = 0;
  uint64_t blockId = 0;
  uint32_t firstPacketId = 0;
  uint32_t lastPacketId = 0;
  bool extendedIds = false;
};
std::optional<ResendRequest> parsePacketResend(uint8_t flags, std::span<const uint8_t> payload);
std::vector<uint8_t> buildPacketResend(const ResendRequest& r, uint16_t requestId);

// ---- EVENT ------------------------------------------------------------------------------
std::vector<uint8_t> buildEvent(uint16_t eventId, uint16_t streamChannel, uint64_t blockId,
                                uint64_t timestamp, uint16_t requestId, bool ackRequired);
// EVENTDATA: the same 16 bytes followed by the event's data (at most 524 bytes).
std::vector<uint8_t> buildEventData(uint16_t eventId, uint16_t streamChannel, uint64_t blockId, uint64_t timestamp,
                                    std::span<const uint8_t> data, uint16_t requestId, bool ackRequired);

// Texts for logs.
std::string gvcpCommandName(uint16_t command);
std::string gvcpStatusName(uint16_t status);

}  // namespace wek::gige
