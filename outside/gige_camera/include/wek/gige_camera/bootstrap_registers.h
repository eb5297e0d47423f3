// Register addresses of the emulated camera: the GigE Vision bootstrap registers it keeps
// and the camera's own feature registers, which its description maps to features.
#pragma once

#include <cstdint>

namespace wek::gige::reg {

// Bootstrap registers (big-endian).
constexpr uint32_t kVersion = 0x0000;  // major << 16 | minor
constexpr uint32_t kDeviceMode = 0x0004;
constexpr uint32_t kMacHigh = 0x0008;
constexpr uint32_t kMacLow = 0x000C;
constexpr uint32_t kIpConfigOptions = 0x0010;
constexpr uint32_t kIpConfigCurrent = 0x0014;
constexpr uint32_t kCurrentIp = 0x0024;
constexpr uint32_t kCurrentMask = 0x0034;
constexpr uint32_t kCurrentGateway = 0x0044;
constexpr uint32_t kManufacturerName = 0x0048;  // 32 bytes
constexpr uint32_t kModelName = 0x0068;         // 32 bytes
constexpr uint32_t kDeviceVersion = 0x0088;     // 32 bytes
constexpr uint32_t kManufacturerInfo = 0x00A8;  // 48 bytes
constexpr uint32_t kSerialNumber = 0x00D8;      // 16 bytes
constexpr uint32_t kUserDefinedName = 0x00E8;   // 16 bytes
constexpr uint32_t kFirstUrl = 0x0200;          // 512 bytes
constexpr uint32_t kSecondUrl = 0x0400;         // 512 bytes
constexpr uint32_t kUrlSize = 512;
constexpr uint32_t kNumberOfInterfaces = 0x0600;
constexpr uint32_t kPersistentIp = 0x064C;
constexpr uint32_t kPersistentMask = 0x065C;
constexpr uint32_t kPersistentGateway = 0x066C;
constexpr uint32_t kNumberOfMessageChannels = 0x0900;
constexpr uint32_t kNumberOfStreamChannels = 0x0904;
constexpr uint32_t kGvcpCapability = 0x0934;
constexpr uint32_t kHeartbeatTimeout = 0x0938;
constexpr uint32_t kTimestampFrequencyHigh = 0x093C;
constexpr uint32_t kTimestampFrequencyLow = 0x0940;
constexpr uint32_t kTimestampControl = 0x0944;
constexpr uint32_t kTimestampValueHigh = 0x0948;
constexpr uint32_t kTimestampValueLow = 0x094C;
constexpr uint32_t kGvcpConfiguration = 0x0954;
constexpr uint32_t kControlChannelPrivilege = 0x0A00;
constexpr uint32_t kMessageChannelPort = 0x0B00;
constexpr uint32_t kMessageChannelDestination = 0x0B10;
constexpr uint32_t kMessageChannelTimeout = 0x0B14;
constexpr uint32_t kMessageChannelRetryCount = 0x0B18;
constexpr uint32_t kMessageChannelSourcePort = 0x0B1C;
constexpr uint32_t kStreamChannelBase = 0x0D00;  // channel n at + 0x40 * n
constexpr uint32_t kStreamChannelStride = 0x40;
constexpr uint32_t kScPort = 0x00;           // low 16 bits: host port
constexpr uint32_t kScPacketSize = 0x04;     // bit 31 fire test packet, bit 30 do not fragment
constexpr uint32_t kScPacketDelay = 0x08;
constexpr uint32_t kScDestination = 0x18;
constexpr uint32_t kScSourcePort = 0x1C;
constexpr uint32_t kScCapability = 0x20;
constexpr uint32_t kScConfiguration = 0x24;
constexpr uint32_t kBootstrapEnd = 0x0E00;

// Control channel privilege bits.
constexpr uint32_t kCcpExclusive = 0x1;
constexpr uint32_t kCcpControl = 0x2;

// GVCP capability bits (counted from the least significant bit).
constexpr uint32_t kCapUserDefinedName = 1u << 31;
constexpr uint32_t kCapSerialNumber = 1u << 30;
constexpr uint32_t kCapHeartbeatDisable = 1u << 29;
constexpr uint32_t kCapTestData = 1u << 25;
constexpr uint32_t kCapEventData = 1u << 4;
constexpr uint32_t kCapEvent = 1u << 3;
constexpr uint32_t kCapPacketResend = 1u << 2;
constexpr uint32_t kCapWriteMem = 1u << 1;

constexpr uint32_t kScpsFireTestPacket = 1u << 31;
constexpr uint32_t kScpsDoNotFragment = 1u << 30;
constexpr uint32_t kScpsSizeMask = 0xFFFF;
constexpr uint32_t kScCapSourcePort = 1u << 29;

// The camera's own feature registers.
constexpr uint32_t kFeatureBase = 0xA000;
constexpr uint32_t kWidth = 0xA000;
constexpr uint32_t kHeight = 0xA004;
constexpr uint32_t kOffsetX = 0xA008;
constexpr uint32_t kOffsetY = 0xA00C;
constexpr uint32_t kPixelFormat = 0xA010;
constexpr uint32_t kPayloadSize = 0xA014;
constexpr uint32_t kTlParamsLocked = 0xA018;
constexpr uint32_t kAcquisitionStart = 0xA01C;
constexpr uint32_t kAcquisitionStop = 0xA020;
constexpr uint32_t kSupportedOptionSelector = 0xA024;
constexpr uint32_t kSupportedOptions = 0xA028;  // bit n: option with selector value n
constexpr uint32_t kWidthMax = 0xA02C;
constexpr uint32_t kHeightMax = 0xA030;
constexpr uint32_t kAcquisitionMode = 0xA034;
constexpr uint32_t kPacketSizeIncrement = 0xA038;  // the grid the description states
constexpr uint32_t kFeatureEnd = 0xA040;

// Where the description lives in the camera's memory.
constexpr uint32_t kDescriptionBase = 0x00100000;

// Values of the supported-option selector (the bit numbers of kSupportedOptions).
namespace option {
constexpr uint32_t kPacketResend = 0;
constexpr uint32_t kMessageChannelSourceSocket = 1;
constexpr uint32_t kStreamChannelSourceSocket = 2;
constexpr uint32_t kTestData = 3;
constexpr uint32_t kEvent = 4;
constexpr uint32_t kHeartbeatDisable = 5;
}  // namespace option

}  // namespace wek::gige::reg
