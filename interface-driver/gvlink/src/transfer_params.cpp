/*
 * Reads and writes a device's stream settings. For a camera that gvcp::olderGeneration reports as
 * older, values go to the camera as telegrams built by telegram32. For other cameras they go
 * through node-map features (PixelFormat, Width, Height). In both cases the StreamChannel in
 * Channels keeps the host's copy of packet delay, resend, synchronised streaming, packet size and
 * image sizes, and getTransferParameter reads these back into the record. Each setter returns 0 on
 * success, kWrongParameter when a needed channel is missing or a record filter doesn't match, or
 * else the failing call's own code.
 */
#include "transfer_params.h"

#include <arpa/inet.h>

#include "gvcp.h"
#include "telegram.h"
#include "telegram_channel.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

namespace {

// Returned when a channel the call needs is missing or a filter field doesn't match the device.
// setImageTransferMode also returns it when the camera's readback differs from the request.
constexpr std::uint32_t kWrongParameter = 0xA0320001;

// Decided afresh on each call from the version text in the device info.
bool olderCamera(const Device& device) { return gvcp::olderGeneration(device.info()->version); }

// A camera telegram with a 32-bit argument (or none) and an answer of `answerSize` bytes.
std::uint32_t telegram32(TelegramChannel& t, std::uint16_t code, const std::uint32_t* value, std::uint8_t* answer,
                         std::uint32_t answerSize) {
  // With value null the telegram carries an empty payload (a span of length 0); otherwise it
  // carries the 4 bytes telegram::putU32 writes. The call gets kCommandTries tries and returns
  // controlCommand's status, 0 on success.
  std::uint8_t payload[4] = {};
  if (value) telegram::putU32(payload, *value);
  const auto request = telegram::build(code, std::span<const std::uint8_t>(payload, value ? 4 : 0));
  return t.controlCommand(request.data(), static_cast<std::uint32_t>(request.size()), answer, answerSize, kCommandTries);
}

}  // namespace

std::uint32_t getPixelFormat(Device& device, const Channels& c) {
  if (!olderCamera(device)) {
    std::int64_t value = 0;
    // With no node map, value stays 0. setTransferParameter then treats any non-zero dataFormat
    // filter as a mismatch.
    if (c.nodeMap) getEnum(*c.nodeMap, "PixelFormat", false, &value);
    return static_cast<std::uint32_t>(value);
  }
  // The answer buffer holds 9 bytes, and the format is read from bytes 4 to 7.
  std::uint8_t answer[9] = {};
  const std::uint32_t r = c.telegram ? telegram32(*c.telegram, 0x191F, nullptr, answer, sizeof answer) : kWrongParameter;
  // A failed or impossible telegram is only logged and replaced by telegram::kMono16, so callers
  // never see this error; getTransferParameter then reports that format.
  if (r != 0) {
    log_printf(0x1, device.key(), "Device::setTransferParameter: Set_WEKPixelFormat failed: 0x%x", r);
    return telegram::kMono16;
  }
  return telegram::getU32(answer + 4);
}

std::uint32_t setTransferParameter(Device& device, const Channels& c, const TransferParam& p) {
  const std::uint64_t lh = device.key();
  log_printf(0x8, lh, "Device::setTransferParameter: PD: %d, RP: %d, R?: %d, S?: %d, DF: %d, PS: %d",
             static_cast<int>(p.packetDelay), static_cast<int>(p.resendPercent), static_cast<int>(p.flags & 1),
             static_cast<int>((p.flags >> 4) & 1), static_cast<int>(p.dataFormat), static_cast<int>(p.packetSize));
  const auto info = device.info();
  // With no stream channel nothing is changed, not even the filters are checked.
  if (!c.stream) return kWrongParameter;
  // Each filter field left 0 matches any device. A non-zero deviceIp (host order) is compared with
  // the stored network-order address through ntohl. A non-zero adapterMac is compared with the
  // adapter's MAC, and a non-zero dataFormat with getPixelFormat, which costs a telegram on an
  // older camera.
  if ((p.deviceIp != 0 && p.deviceIp != ntohl(info->deviceAddress)) || (p.adapterMac != 0 && p.adapterMac != info->nic.mac) ||
      (p.dataFormat != 0 && p.dataFormat != getPixelFormat(device, c)))
    return kWrongParameter;
  StreamChannel& s = *c.stream;
  // Resend and sync are stored before any camera exchange, so a later failure returns with them
  // already applied. setPacketResend gets the whole flags word, while bit 4 (kTransferFlagSync) is
  // also tested on its own.
  s.setResendPercent(p.resendPercent);
  s.setPacketResend(p.flags);
  s.setSynchronisedStreaming((p.flags & kTransferFlagSync) != 0);
  // An older camera must accept the delay by telegram first. Only when it does is the delay stored
  // in the stream channel, so on failure the stream channel keeps its previous delay.
  if (olderCamera(device)) {
    std::uint8_t answer[5] = {};
    const std::uint32_t r = c.telegram ? telegram32(*c.telegram, 0x0E1F, &p.packetDelay, answer, sizeof answer) : kWrongParameter;
    if (r != 0) {
      log_printf(0x1, lh, "Device::setTransferParameter failed on Set_WEKPacketDelay: 0x%x", r);
      return r;
    }
  }
  // On a newer camera this is the only step that sets the delay.
  s.setPacketDelay(p.packetDelay);
  // Packet size comes last. The older path gets the telegram channel, which may be null here.
  const std::uint32_t r = olderCamera(device) ? s.setUdpPacketSizeOld(p.packetSize, c.telegram) : s.setUdpPacketSize(p.packetSize);
  if (r != 0) {
    log_printf(0x1, lh, "Device::setTransferParameter failed: 0x%x", r);
    return r;
  }
  return 0;
}

void getTransferParameter(Device& device, const Channels& c, TransferParam& p) {
  // Reset first, so a missing stream channel yields an all-zero record.
  p = {};
  if (!c.stream) return;
  StreamChannel& s = *c.stream;
  // On an older camera the delay the camera reports wins. A value that differs from the stream
  // channel's stored one is logged and then stored, before the record is filled. A failed telegram
  // leaves the stored value as it was.
  if (olderCamera(device) && c.telegram) {
    std::uint8_t answer[9] = {};
    if (telegram32(*c.telegram, 0x181F, nullptr, answer, sizeof answer) == 0) {
      const std::uint32_t camera = telegram::getU32(answer + 4);
      if (camera != s.storedPacketDelay()) {
        log_printf(0x1, device.key(), "Device::getTransferParameter: wrong packet delay was set in stream channel: %d",
                   static_cast<int>(s.storedPacketDelay()));
        s.setPacketDelay(camera);
      }
    }
  }
  const auto info = device.info();
  p.packetDelay = s.getPacketDelay();
  p.resendPercent = s.resendPercent();
  // Only the two known flag bits are rebuilt; for example, resend on and sync off gives 0x01.
  p.flags = (s.packetResendActive() ? kTransferFlagResend : 0) | (s.synchronisedStreaming() ? kTransferFlagSync : 0);
  // On an older camera this costs a second telegram.
  p.dataFormat = getPixelFormat(device, c);
  // Turned into host order, the form setTransferParameter compares against.
  p.deviceIp = ntohl(info->deviceAddress);
  p.packetSize = s.packetPayload();
  p.adapterMac = info->nic.mac;
  log_printf(0x8, device.key(), "Device::getTransferParameter: PD: %d, RP: %d, R?: %d, S?: %d, DF: %d, PS: %d, FL: 0x%x",
             static_cast<int>(p.packetDelay), static_cast<int>(p.resendPercent), static_cast<int>(p.flags & 1),
             static_cast<int>((p.flags >> 4) & 1), static_cast<int>(p.dataFormat), static_cast<int>(p.packetSize), p.flags);
}

std::uint32_t setImageTransferMode(Device& device, const Channels& c, const driver::IMAGE_TRANSFER_MODE_PARAM& p) {
  const std::uint64_t lh = device.key();
  // Both channels are required: the camera is set and read by telegram, and the readback sizes are
  // stored in the stream channel.
  if (!c.telegram || !c.stream) return kWrongParameter;
  // The width in words depends on the mode. Mode 0 and unknown modes keep wTxWidth; mode 3 gives 3
  // × ceil(wTxWidth/2); modes 1, 2, 4 and 5 give ceil(wTxWidth/2). Example: wTxWidth 1001 gives
  // 1503 in mode 3 and 501 in mode 1.
  std::uint32_t words = p.wTxWidth;
  switch (p.wMode) {
    case 0: break;
    case 3: words = 3 * ((p.wTxWidth + 1u) / 2); break;
    case 1: case 2: case 4: case 5: words = (p.wTxWidth + 1u) / 2; break;
    default: break;
  }
  // Clamped to 16 bits: mode 3 with wTxWidth 65535 computes 98304 and sends 65535.
  const auto w = static_cast<std::uint16_t>(std::min<std::uint32_t>(words, 0xFFFF));
  if (const std::uint32_t r = c.telegram->setImageTransferMode(p, w)) {
    log_printf(0x1, lh, "Device::setImageTransferMode: failed: 0x%x", r);
    return r;
  }
  // The camera's readback, not the request, decides the sizes stored below.
  driver::IMAGE_TRANSFER_MODE_PARAM back{};
  std::uint16_t backWords = 0;
  if (const std::uint32_t r = c.telegram->getImageTransferMode(back, backWords)) {
    log_printf(0x1, lh, "Get_Image_Transfer_Mode returned error 0x%x", r);
    log_printf(0x1, lh, "Device::setImageTransferMode: readback failed: 0x%x", r);
    return r;
  }
  log_printf(0x8, lh, "Device::setImageTransferMode: Image (%d x %d), Mode 0x%x (%d x %d), width_words: %d, param0: %d, param1: %d",
             p.wImageWidth, p.wImageHeight, p.wMode, p.wTxWidth, p.wTxHeight, w, p.wParam[0], p.wParam[1]);
  log_printf(0x8, lh,
             "Device::setImageTransferMode: Readback Image (%d x %d), Mode 0x%x (%d x %d), width_words: %d, param0: %d, param1: %d",
             back.wImageWidth, back.wImageHeight, back.wMode, back.wTxWidth, back.wTxHeight, backWords, back.wParam[0],
             back.wParam[1]);
  // Stored even when the readback differs from the request, so the stream channel follows the
  // camera.
  c.stream->setImageSizes(back.wImageWidth, back.wImageHeight, backWords, back.wTxHeight);
  // Success needs both the transfer height and the width in words to match. The image width and
  // height read back are not compared.
  return back.wTxHeight == p.wTxHeight && backWords == w ? 0 : kWrongParameter;
}

std::uint32_t setImageParameter(Device& device, const Channels& c, std::uint32_t width, std::uint32_t height) {
  if (!c.stream) return kWrongParameter;
  // Only a newer camera with a node map is written. The camera may adjust the values, so they are
  // read back and the adjusted ones are used. An older camera keeps the caller's values unchanged.
  if (!olderCamera(device) && c.nodeMap) {
    setInteger(*c.nodeMap, "Width", width);
    setInteger(*c.nodeMap, "Height", height);
    width = static_cast<std::uint32_t>(getInteger(*c.nodeMap, "Width", nullptr, nullptr, nullptr, true));
    height = static_cast<std::uint32_t>(getInteger(*c.nodeMap, "Height", nullptr, nullptr, nullptr, true));
  }
  // The log reads OffsetX and OffsetY from the node map whenever one exists, also for an older
  // camera.
  if (c.nodeMap)
    log_printf(0x8, device.key(), "Device::setImageParameter: OffsetX: %d, OffsetY: %d, Width: %d, Height %d.",
               static_cast<int>(getInteger(*c.nodeMap, "OffsetX")), static_cast<int>(getInteger(*c.nodeMap, "OffsetY")),
               static_cast<int>(width), static_cast<int>(height));
  // The same width and height fill both the image slots and the transfer slots of setImageSizes,
  // and its result is returned.
  return c.stream->setImageSizes(width, height, width, height);
}

}  // namespace wek::gvlink
