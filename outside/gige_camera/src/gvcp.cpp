/*
 * Encodes and decodes GVCP control packets: command and acknowledge headers, discovery answers,
 * and FORCEIP, PACKETRESEND and event commands, plus readable names for command and status codes.
 * Parsers take either a whole datagram or a payload without its header, and return nullopt when it
 * is too short. Builders size the output vector, write the header through putGvcpCommandHeader or
 * putGvcpAckHeader, and copy the payload behind it. Header and standard fields are big-endian,
 * while the vendor fields of the discovery answer are little-endian.
 */
#include "wek/gige_camera/gvcp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

std::optional<GvcpCommandHeader> parseGvcpCommand(std::span<const uint8_t> d) {
  // A command needs a full header and the GVCP key in its first byte.
  if (d.size() < kGvcpHeaderSize || d[0] != kGvcpKey) return std::nullopt;
  GvcpCommandHeader h;
  h.flags = d[1];
  h.command = loadBe16(&d[2]);
  h.length = loadBe16(&d[4]);
  h.requestId = loadBe16(&d[6]);
  // The declared length may be shorter than what follows but not longer. The subtraction cannot
  // wrap because the size was checked first.
  if (h.length > d.size() - kGvcpHeaderSize) return std::nullopt;
  return h;
}

std::optional<GvcpAckHeader> parseGvcpAck(std::span<const uint8_t> d) {
  // Acknowledges carry no key, so only the size is checked, and the status is returned for the
  // caller to judge.
  if (d.size() < kGvcpHeaderSize) return std::nullopt;
  GvcpAckHeader h;
  h.status = loadBe16(&d[0]);
  h.acknowledge = loadBe16(&d[2]);
  h.length = loadBe16(&d[4]);
  h.ackId = loadBe16(&d[6]);
  if (h.length > d.size() - kGvcpHeaderSize) return std::nullopt;
  return h;
}

// out must hold at least kGvcpHeaderSize bytes.
void putGvcpCommandHeader(uint8_t* out, const GvcpCommandHeader& h) {
  out[0] = kGvcpKey;
  out[1] = h.flags;
  storeBe16(out + 2, h.command);
  storeBe16(out + 4, h.length);
  storeBe16(out + 6, h.requestId);
}

void putGvcpAckHeader(uint8_t* out, const GvcpAckHeader& h) {
  storeBe16(out, h.status);
  storeBe16(out + 2, h.acknowledge);
  storeBe16(out + 4, h.length);
  storeBe16(out + 6, h.ackId);
}

std::vector<uint8_t> buildGvcpCommand(const GvcpCommandHeader& hIn, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out(kGvcpHeaderSize + payload.size());
  GvcpCommandHeader h = hIn;
  // The length always comes from the payload, cast to 16 bits, whatever hIn holds; callers pass 0
  // as a placeholder.
  h.length = static_cast<uint16_t>(payload.size());
  putGvcpCommandHeader(out.data(), h);
  std::copy(payload.begin(), payload.end(), out.begin() + kGvcpHeaderSize);
  return out;
}

std::vector<uint8_t> buildGvcpAck(uint16_t status, uint16_t acknowledge, uint16_t ackId,
                                  std::span<const uint8_t> payload) {
  std::vector<uint8_t> out(kGvcpHeaderSize + payload.size());
  putGvcpAckHeader(out.data(), {status, acknowledge, static_cast<uint16_t>(payload.size()), ackId});
  std::copy(payload.begin(), payload.end(), out.begin() + kGvcpHeaderSize);
  return out;
}

namespace {
// Zero-fills the field, then copies at most size bytes, so a text as long as the field or longer
// fills it with no closing zero.
void putText(uint8_t* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}
std::string getText(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}
}  // namespace

std::vector<uint8_t> buildDiscoveryAck(const DiscoveryInfo& info, uint16_t ackId) {
  namespace o = discovery_ack;
  // The payload starts zeroed, so every byte not written below stays 0, including the padding
  // after each text.
  std::vector<uint8_t> out(kGvcpHeaderSize + o::kPayloadSize, 0);
  putGvcpAckHeader(out.data(), {gvcp_status::kSuccess, gvcp_cmd::kDiscoveryAck,
                                static_cast<uint16_t>(o::kPayloadSize), ackId});
  uint8_t* p = out.data() + kGvcpHeaderSize;
  storeBe16(p + o::kSpecVersion, info.versionMajor);
  storeBe16(p + o::kSpecVersion + 2, info.versionMinor);
  storeBe32(p + o::kDeviceMode, info.deviceMode);
  // The MAC is split: its first two bytes go in the high field and the other four in the low
  // field.
  p[o::kMacHigh] = info.mac[0];
  p[o::kMacHigh + 1] = info.mac[1];
  std::memcpy(p + o::kMacLow, info.mac.data() + 2, 4);
  storeBe32(p + o::kIpConfigOptions, info.ipConfigOptions);
  storeBe32(p + o::kIpConfigCurrent, info.ipConfigCurrent);
  // Vendor fields are little-endian and the standard ones big-endian; parseDiscoveryAck mirrors
  // the same choice field by field.
  storeLe32(p + o::kVendorValid, info.vendorValid);
  storeBe32(p + o::kCurrentIp, info.ip);
  storeLe32(p + o::kVendorType, info.vendorType);
  storeLe32(p + o::kVendorSubType, info.vendorSubType);
  storeBe32(p + o::kCurrentMask, info.mask);
  storeLe32(p + o::kVendorSerial, info.vendorSerial);
  storeBe32(p + o::kDefaultGateway, info.gateway);
  putText(p + o::kManufacturerName, 32, info.manufacturerName);
  putText(p + o::kModelName, 32, info.modelName);
  putText(p + o::kDeviceVersion, 32, info.deviceVersion);
  putText(p + o::kManufacturerInfo, 48, info.manufacturerInfo);
  putText(p + o::kSerialNumber, 16, info.serialNumber);
  putText(p + o::kUserDefinedName, 16, info.userDefinedName);
  return out;
}

std::optional<DiscoveryInfo> parseDiscoveryAck(std::span<const uint8_t> d) {
  namespace o = discovery_ack;
  auto h = parseGvcpAck(d);
  // Only the acknowledge code and payload length are checked, not the status. parseGvcpAck already
  // ensured the declared payload fits in d, so reading kPayloadSize bytes stays inside it.
  if (!h || h->acknowledge != gvcp_cmd::kDiscoveryAck || h->length < o::kPayloadSize) return std::nullopt;
  const uint8_t* p = d.data() + kGvcpHeaderSize;
  DiscoveryInfo info;
  info.versionMajor = loadBe16(p + o::kSpecVersion);
  info.versionMinor = loadBe16(p + o::kSpecVersion + 2);
  info.deviceMode = loadBe32(p + o::kDeviceMode);
  info.mac = {p[o::kMacHigh], p[o::kMacHigh + 1], p[o::kMacLow], p[o::kMacLow + 1], p[o::kMacLow + 2],
              p[o::kMacLow + 3]};
  info.ipConfigOptions = loadBe32(p + o::kIpConfigOptions);
  info.ipConfigCurrent = loadBe32(p + o::kIpConfigCurrent);
  info.vendorValid = loadLe32(p + o::kVendorValid);
  info.ip = loadBe32(p + o::kCurrentIp);
  info.vendorType = loadLe32(p + o::kVendorType);
  info.vendorSubType = loadLe32(p + o::kVendorSubType);
  info.mask = loadBe32(p + o::kCurrentMask);
  info.vendorSerial = loadLe32(p + o::kVendorSerial);
  info.gateway = loadBe32(p + o::kDefaultGateway);
  info.manufacturerName = getText(p + o::kManufacturerName, 32);
  info.modelName = getText(p + o::kModelName, 32);
  info.deviceVersion = getText(p + o::kDeviceVersion, 32);
  info.manufacturerInfo = getText(p + o::kManufacturerInfo, 48);
  info.serialNumber = getText(p + o::kSerialNumber, 16);
  info.userDefinedName = getText(p + o::kUserDefinedName, 16);
  return info;
}

std::optional<ForceIpRequest> parseForceIp(std::span<const uint8_t> p) {
  if (p.size() < kForceIpPayloadSize) return std::nullopt;
  ForceIpRequest r;
  // p is the payload without the header: the MAC sits in bytes 2 to 7, and the address, mask and
  // gateway at 20, 36 and 52.
  r.mac = {p[2], p[3], p[4], p[5], p[6], p[7]};
  r.ip = loadBe32(&p[20]);
  r.mask = loadBe32(&p[36]);
  r.gateway = loadBe32(&p[52]);
  return r;
}

std::vector<uint8_t> buildForceIp(const ForceIpRequest& r, uint16_t requestId) {
  std::vector<uint8_t> payload(kForceIpPayloadSize, 0);
  std::copy(r.mac.begin(), r.mac.end(), payload.begin() + 2);
  storeBe32(&payload[20], r.ip);
  storeBe32(&payload[36], r.mask);
  storeBe32(&payload[52], r.gateway);
  // Sets the ack-required and broadcast-ack flags; buildGvcpCommand replaces the 0 length.
  return buildGvcpCommand({gvcp_flag::kAckRequired | gvcp_flag::kBroadcastAck, gvcp_cmd::kForceIp, 0, requestId},
                          payload);
}

std::optional<ResendRequest> parsePacketResend(uint8_t flags, std::span<const uint8_t> p) {
  ResendRequest r;
  r.extendedIds = (flags & gvcp_flag::kExtendedIds) != 0;
  // Extended ids need 20 bytes and standard ones 12.
  if (p.size() < (r.extendedIds ? 20u : 12u)) return std::nullopt;
  r.streamChannel = loadBe16(&p[0]);
  r.blockId = loadBe16(&p[2]);
  r.firstPacketId = loadBe32(&p[4]);
  r.lastPacketId = loadBe32(&p[8]);
  if (r.extendedIds) {
    // With extended ids, the 64-bit block id at 12 replaces the 16-bit one read at 2.
    r.blockId = loadBe64(&p[12]);
  } else {
    // Standard ids are 24 bits wide; the top byte is reserved.
    r.firstPacketId &= 0x00FFFFFF;
    r.lastPacketId &= 0x00FFFFFF;
  }
  return r;
}

std::vector<uint8_t> buildPacketResend(const ResendRequest& r, uint16_t requestId) {
  std::vector<uint8_t> payload(r.extendedIds ? 20 : 12, 0);
  storeBe16(&payload[0], r.streamChannel);
  // The 16-bit block-id field is 0 in the extended form, and in the standard form only the low 16
  // bits of blockId are sent. Packet ids are written as given, without the 24-bit mask the parser
  // applies.
  storeBe16(&payload[2], r.extendedIds ? 0 : static_cast<uint16_t>(r.blockId));
  storeBe32(&payload[4], r.firstPacketId);
  storeBe32(&payload[8], r.lastPacketId);
  if (r.extendedIds) storeBe64(&payload[12], r.blockId);
  return buildGvcpCommand({r.extendedIds ? gvcp_flag::kExtendedIds : uint8_t{0}, gvcp_cmd::kPacketResend, 0, requestId},
                          payload);
}

std::vector<uint8_t> buildEvent(uint16_t eventId, uint16_t streamChannel, uint64_t blockId, uint64_t timestamp,
                                uint16_t requestId, bool ackRequired) {
  // The 16-byte event payload leaves bytes 0 and 1 zero, carries only the low 16 bits of blockId
  // at 6, and puts the 64-bit timestamp at 8.
  std::vector<uint8_t> payload(16, 0);
  storeBe16(&payload[2], eventId);
  storeBe16(&payload[4], streamChannel);
  storeBe16(&payload[6], static_cast<uint16_t>(blockId));
  storeBe64(&payload[8], timestamp);
  return buildGvcpCommand(
      {ackRequired ? gvcp_flag::kEventAckRequired : uint8_t{0}, gvcp_cmd::kEvent, 0, requestId}, payload);
}

std::vector<uint8_t> buildEventData(uint16_t eventId, uint16_t streamChannel, uint64_t blockId, uint64_t timestamp,
                                    std::span<const uint8_t> data, uint16_t requestId, bool ackRequired) {
  std::vector<uint8_t> out = buildEvent(eventId, streamChannel, blockId, timestamp, requestId, ackRequired);
  // The data is cut so that the 16-byte event part plus the data stays within kGvcpMaxPayload.
  const size_t n = std::min(data.size(), kGvcpMaxPayload - 16);
  out.insert(out.end(), data.begin(), data.begin() + n);
  // Reuses the event's header: the command at 2 becomes EVENTDATA and the length at 4 grows to
  // cover the appended data, while the flags and request id stay.
  storeBe16(&out[2], gvcp_cmd::kEventData);
  storeBe16(&out[4], static_cast<uint16_t>(16 + n));
  return out;
}

std::string gvcpCommandName(uint16_t command) {
  switch (command) {
    case gvcp_cmd::kDiscovery: return "DISCOVERY_CMD";
    case gvcp_cmd::kDiscoveryAck: return "DISCOVERY_ACK";
    case gvcp_cmd::kForceIp: return "FORCEIP_CMD";
    case gvcp_cmd::kForceIpAck: return "FORCEIP_ACK";
    case gvcp_cmd::kPacketResend: return "PACKETRESEND_CMD";
    case gvcp_cmd::kPacketResendAck: return "PACKETRESEND_ACK";
    case gvcp_cmd::kReadReg: return "READREG_CMD";
    case gvcp_cmd::kReadRegAck: return "READREG_ACK";
    case gvcp_cmd::kWriteReg: return "WRITEREG_CMD";
    case gvcp_cmd::kWriteRegAck: return "WRITEREG_ACK";
    case gvcp_cmd::kReadMem: return "READMEM_CMD";
    case gvcp_cmd::kReadMemAck: return "READMEM_ACK";
    case gvcp_cmd::kWriteMem: return "WRITEMEM_CMD";
    case gvcp_cmd::kWriteMemAck: return "WRITEMEM_ACK";
    case gvcp_cmd::kEvent: return "EVENT_CMD";
    case gvcp_cmd::kEventAck: return "EVENT_ACK";
    case gvcp_cmd::kEventData: return "EVENTDATA_CMD";
    case gvcp_cmd::kEventDataAck: return "EVENTDATA_ACK";
    default: {
      char text[32];
      // Unknown codes become their hex value, so 0x1234 gives GVCP_0x1234.
      std::snprintf(text, sizeof text, "GVCP_0x%04X", command);
      return text;
    }
  }
}

std::string gvcpStatusName(uint16_t status) {
  switch (status) {
    case gvcp_status::kSuccess: return "SUCCESS";
    case gvcp_status::kNotImplemented: return "NOT_IMPLEMENTED";
    case gvcp_status::kInvalidParameter: return "INVALID_PARAMETER";
    case gvcp_status::kInvalidAddress: return "INVALID_ADDRESS";
    case gvcp_status::kWriteProtect: return "WRITE_PROTECT";
    case gvcp_status::kBadAlignment: return "BAD_ALIGNMENT";
    case gvcp_status::kAccessDenied: return "ACCESS_DENIED";
    case gvcp_status::kBusy: return "BUSY";
    case gvcp_status::kPacketUnavailable: return "PACKET_UNAVAILABLE";
    case gvcp_status::kInvalidHeader: return "INVALID_HEADER";
    case gvcp_status::kError: return "ERROR";
    default: {
      char text[32];
      // Unknown status codes are formatted the same way, so 0x1234 gives STATUS_0x1234.
      std::snprintf(text, sizeof text, "STATUS_0x%04X", status);
      return text;
    }
  }
}

}  // namespace wek::gige
