// The stream channel's packet size and packet delay: limits, test packets, the search for
// the largest size that reaches the host, and the caller's settings.
#include <algorithm>

#include "stream_channel.h"
#include "telegram.h"
#include "telegram_channel.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

using namespace wek::ifdrv;

namespace {
// Returned by both packet-size setters when a request cannot be carried out: a size whose test
// packet never arrives, or a missing telegram channel for an older camera.
constexpr std::uint32_t kWrongParameter = 0xA0320001;
}

// Limits come from the GevSCPSPacketSize node's minimum, maximum and increment and are handed,
// with the adapter's MTU, to packetSizeLimits. An older camera, or one without a node map, gets
// one fixed size with a step of 4.
PacketSizeLimits StreamChannel::getPacketSizeLimits() {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint64_t lh = info_->key;
  if (older() || !nodeMap_) {
    log_printf(0x1, lh, "StreamChannel::getPacketSizeLimits should not be called by old device!");
    // The step of 4 matches the rounding that setUdpPacketSizeOld applies to older cameras.
    return {kOlderGenerationPacketSize, kOlderGenerationPacketSize, 4};
  }
  std::int64_t minimum = 0, maximum = 0, increment = 0;
  getInteger(*nodeMap_, "GevSCPSPacketSize", &minimum, &maximum, &increment, true);
  // increment starts at 0, so an increment that getInteger leaves unset also lands here.
  if (increment <= 0) {
    // The description gives no grid: the camera's own answers show it, once per channel.
    if (probedIncrement_ == 0) {
      const NodeMap& map = *nodeMap_;
      // The probe writes trial sizes into GevSCPSPacketSize and reads back what the camera kept.
      // The grid it finds is cached in probedIncrement_, where 0 means not yet probed.
      probedIncrement_ = probePacketSizeIncrement(minimum, maximum, [&](std::int64_t size) {
        setInteger(map, "GevSCPSPacketSize", size);
        return getInteger(map, "GevSCPSPacketSize", nullptr, nullptr, nullptr, true);
      });
      log_printf(0x1, lh, "StreamChannel::getPacketSizeLimits: increment %d, the camera's grid: %d",
                 static_cast<int>(increment), static_cast<int>(probedIncrement_));
    }
    increment = probedIncrement_;
  }
  const PacketSizeLimits l = packetSizeLimits(minimum, maximum, increment, info_->nic.mtu);
  log_printf(0x8, lh, "StreamChannel::getPacketSizeLimits min %d, max %d, inc %d, mtu %d", static_cast<int>(l.min),
             static_cast<int>(l.max), static_cast<int>(l.inc), static_cast<int>(info_->nic.mtu));
  return l;
}

// Returns true only when a test packet sent at this size reaches the host. The camera's
// GevSCPSPacketSize is left at the tested size, so a caller that keeps another size must write it
// back, as setUdpPacketSize does on failure.
bool StreamChannel::isPacketSizeValid(std::uint32_t size) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint64_t lh = info_->key;
  if (older() || !nodeMap_) {
    log_printf(0x1, lh, "StreamChannel::isPacketSizeValid should not be called by old device!");
    return false;
  }
  const NodeMap& map = *nodeMap_;
  setInteger(map, "GevSCPSPacketSize", size);
  // With do-not-fragment set, the test packet cannot arrive in fragments, so only a size that fits
  // one unfragmented datagram passes.
  setBoolean(map, "GevSCPSDoNotFragment", true);
  // Setting and then clearing the fire bit asks for one test packet and leaves the bit cleared for
  // the next test.
  setBoolean(map, "GevSCPSFireTestPacket", true);
  setBoolean(map, "GevSCPSFireTestPacket", false);
  // The 28 bytes are the IP and UDP headers, as the log below reports. A size of 1500 expects 1472
  // bytes of UDP payload; sizes of 28 or less expect 0.
  const std::size_t expected = size > 28 ? size - 28 : 0;
  const TestPacket got = receiveTestPacket(*this, info_->deviceAddress, expected);
  if (got.result == TestPacketResult::Received) {
    log_printf(0x4, lh, "Received test paket with size: %d + IP_HEADER + UDP_HEADER = %d", static_cast<int>(got.length),
               static_cast<int>(got.length + 28));
    // The data pattern is checked only when the camera reports TestData support, and a wrong
    // pattern is only logged: arrival alone decides the result.
    if (setEnum(map, "GevSupportedOptionSelector", "TestData") && getBoolean(map, "GevSupportedOption") &&
        !got.patternGood)
      log_printf(0x1, lh, "StreamChannel::isPacketSizeValid: LFSR generator supported, but wrong values.");
    return true;
  }
  if (got.result == TestPacketResult::Timeout) {
    log_printf(0x4, lh, "StreamChannel::isPacketSizeValid : Timeout Test Packet (size: %d) --> decrease packet size ...",
               static_cast<int>(expected));
  } else {
    log_printf(0x1, lh, "StreamChannel::isPacketSizeValid : GEV_STATUS_TEST_PACKET_DATA_ERROR.");
  }
  return false;
}

// Older cameras get the fixed size without any test.
std::uint16_t StreamChannel::determineOptimalPacketSize() {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  if (older()) return kOlderGenerationPacketSize;
  const PacketSizeLimits l = getPacketSizeLimits();
  // This test of the minimum only produces a log line; the search below runs whatever it finds.
  if (!isPacketSizeValid(l.min))
    log_printf(0x1, info_->key,
               "StreamChannel::determineOptimalPacketSize : Could not receive test packet even on smallest possible packet size: %d Bytes",
               static_cast<int>(l.min));
  // Each candidate searchPacketSize tries is a full test-packet round trip through
  // isPacketSizeValid. The recursive settings lock lets these nested calls take it again.
  const std::uint32_t size = searchPacketSize(l, [&](std::uint32_t s) { return isPacketSizeValid(s); });
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
}

// The caller gives payload bytes. The packet size adds the stream headers (kStreamHeadersExtended
// with extended ids), is clamped to the limits, snapped to the grid, tested and written, and only
// then becomes packetSize_. An older camera returns 0 with nothing changed.
std::uint32_t StreamChannel::setUdpPacketSize(std::uint32_t payload) {
  const std::uint64_t lh = info_->key;
  if (older()) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize should not be called by old device!");
    return 0;
  }
  // The image thread receives with the packet size it started with: a new size takes
  // effect with the next start.
  stopStreaming();
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const PacketSizeLimits l = getPacketSizeLimits();
  // The sum is formed in 64 bits so that a payload near the 32-bit limit cannot wrap, and is then
  // capped to 32 bits.
  const std::uint64_t wanted = std::uint64_t{payload} + (extendedIds_ ? kStreamHeadersExtended : kStreamHeaders);
  std::uint32_t s = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 0xFFFFFFFFu));
  if (s < l.min) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: set: %d -> %d < min: %d", static_cast<int>(payload),
               static_cast<int>(s), static_cast<int>(l.min));
    s = l.min;
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: adapt silently to min: %d bytes", static_cast<int>(s));
  } else if (s > l.max) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: set: %d -> %d > max: %d", static_cast<int>(payload),
               static_cast<int>(s), static_cast<int>(l.max));
    s = l.max;
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: adapt silently to max: %d bytes", static_cast<int>(s));
  }
  // The grid starts at the minimum. With min 576 and inc 8, a size of 1500 leaves (1500 - 576) % 8
  // = 4, so fitPacketSize picks another size.
  if ((s - l.min) % l.inc != 0) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: steps for packet size for new version must be %d",
               static_cast<int>(l.inc));
    s = fitPacketSize(l, s);
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: adapt silently to: %d bytes", static_cast<int>(s));
  }
  // The failed test left the rejected size in the camera, so packetSize_ is written back to it and
  // itself stays unchanged.
  if (!isPacketSizeValid(s)) {
    setInteger(*nodeMap_, "GevSCPSPacketSize", packetSize_);
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: failed. set %d size not valid for GVSP", static_cast<int>(s));
    return kWrongParameter;
  }
  // The camera may round the written size; packetSize_ and the receive buffer follow the size it
  // took.
  s = writePacketSize(*nodeMap_, s);
  log_printf(0x8, lh, "StreamChannel::setUdpPacketSize: set new UDP packet size: %d (= rounded from %d), before: %d",
             static_cast<int>(s), static_cast<int>(wanted), static_cast<int>(packetSize_));
  packetSize_ = static_cast<std::uint16_t>(s);
  // s is at most 0xFFFF here, so s * 1024 fits an int. The buffer holds 1024 packets unless
  // kMaxRecvBuffer is smaller.
  setRecvBufferSize(std::min<int>(static_cast<int>(s) * 1024, kMaxRecvBuffer));
  return 0;
}

// Older cameras get the payload size as a telegram instead of through the node map. The payload is
// cut so that payload plus headers fits the adapter's MTU and is rounded down to a multiple of 4.
// packetSize_ stores payload plus headers only after the camera accepts the telegram.
std::uint32_t StreamChannel::setUdpPacketSizeOld(std::uint32_t payload, const std::shared_ptr<TelegramChannel>& t) {
  const std::uint64_t lh = info_->key;
  if (!older()) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize should not be called by new device!");
    return 0;
  }
  if (!t) return kWrongParameter;
  stopStreaming();
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint32_t headers = extendedIds_ ? kStreamHeadersExtended : kStreamHeaders;
  const std::uint32_t mtu = info_->nic.mtu;
  if (std::uint64_t{payload} + headers > mtu) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: set: %d -> udp packet size %d > adapter MTU %d",
               static_cast<int>(payload), static_cast<int>(payload + headers), static_cast<int>(mtu));
    // An MTU no larger than the headers leaves a payload of 0.
    payload = (mtu > headers ? mtu - headers : 0) / 4 * 4;
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: adapt silently to max: %d bytes", static_cast<int>(payload));
  }
  // Rounding is always down: 1001 becomes 1000.
  if (payload % 4 != 0) {
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: steps for packet size for old version must be %d", 4);
    payload = payload / 4 * 4;
    log_printf(0x1, lh, "StreamChannel::setUdpPacketSize: adapt silently to: %d bytes", static_cast<int>(payload));
  }
  std::uint8_t argument[2];
  telegram::putU16(argument, static_cast<std::uint16_t>(std::min<std::uint32_t>(payload, 0xFFFF)));
  const auto request = telegram::build(telegram::code::kSetPacketSize, argument);
  // The answer is expected to be bare (code, length, checksum); a longer answer makes
  // controlCommand report the output as too small.
  std::uint8_t answer[5] = {};
  const std::uint32_t r =
      t->controlCommand(request.data(), static_cast<std::uint32_t>(request.size()), answer, sizeof answer, kCommandTries);
  if (r != 0) {
    log_printf(0x1, lh, "Device::setTransferParameter failed on Set_WEKPacketSize: 0x%x", r);
    return r;
  }
  packetSize_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(payload + headers, 0xFFFF));
  return 0;
}

// Returns the size the camera reports after the write. A read-back outside 1..0xFFFF falls back to
// the written size, capped to 16 bits.
std::uint16_t StreamChannel::writePacketSize(const NodeMap& map, std::uint32_t size) {
  setInteger(map, "GevSCPSPacketSize", size);
  const std::int64_t back = getInteger(map, "GevSCPSPacketSize", nullptr, nullptr, nullptr, true);
  // The camera streams with the size it took (one that rounds to its grid takes another):
  // the image's packet count follows that one.
  if (back <= 0 || back > 0xFFFF) return static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF));
  if (back != size)
    log_printf(0x1, info_->key, "StreamChannel: GevSCPSPacketSize written %d, the camera took %d",
               static_cast<int>(size), static_cast<int>(back));
  return static_cast<std::uint16_t>(back);
}

// packetDelay_ is copied into the receive setup at the next start of images. On a camera with a
// node map it holds the value read back from GevSCPD, so any rounding by the camera shows in it.
void StreamChannel::setPacketDelay(std::uint32_t delay) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  if (older() || !nodeMap_) {
    packetDelay_ = delay;
    return;
  }
  setInteger(*nodeMap_, "GevSCPD", delay);
  packetDelay_ = static_cast<std::uint32_t>(getInteger(*nodeMap_, "GevSCPD", nullptr, nullptr, nullptr, true));
}

// Returns the cached delay; the camera's GevSCPD is read only to log a mismatch.
std::uint32_t StreamChannel::getPacketDelay() {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  if (older() || !nodeMap_) return packetDelay_;
  const auto camera = static_cast<std::uint32_t>(getInteger(*nodeMap_, "GevSCPD", nullptr, nullptr, nullptr, true));
  if (camera != packetDelay_)
    log_printf(0x1, info_->key, "StreamChannel::getPacketDelay: packet_delay_<%d> does not match GEV value <%d>",
               static_cast<int>(packetDelay_), static_cast<int>(camera));
  return packetDelay_;
}

// Takes effect at the next start of images, which copies it into the receive setup.
void StreamChannel::setSynchronisedStreaming(bool on) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  synchronised_ = on;
}

}  // namespace wek::gvlink
