// The device's stream settings as the caller sees them: the transfer-parameter record,
// image parameters and transfer modes, and the camera's pixel format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device.h"
#include "wek/ifdrv/interface_driver.h"

namespace wek::gvlink {

// WEK_GIGE_TRANSFER_PARAM: 32 bytes, little-endian.
struct TransferParam {
  std::uint32_t packetDelay;
  std::uint32_t resendPercent;
  std::uint32_t flags;        // bit 0 packet resend, bit 4 synchronised streaming
  std::uint32_t dataFormat;   // 0: any
  std::uint32_t deviceIp;     // host byte order; 0: any
  std::uint32_t packetSize;   // packet payload
  std::uint64_t adapterMac;   // 0: any
};
static_assert(sizeof(TransferParam) == 32);
static_assert(offsetof(TransferParam, adapterMac) == 24);

inline constexpr std::uint32_t kTransferFlagResend = 0x01;
inline constexpr std::uint32_t kTransferFlagSync = 0x10;

std::uint32_t getPixelFormat(Device& device, const Channels& c);
std::uint32_t setTransferParameter(Device& device, const Channels& c, const TransferParam& p);
void getTransferParameter(Device& device, const Channels& c, TransferParam& p);
std::uint32_t setImageTransferMode(Device& device, const Channels& c, const driver::IMAGE_TRANSFER_MODE_PARAM& p);
std::uint32_t setImageParameter(Device& device, const Channels& c, std::uint32_t width, std::uint32_t height);

}  // namespace wek::gvlink
