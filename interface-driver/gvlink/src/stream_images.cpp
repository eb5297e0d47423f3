// The stream channel's image side: the image size the camera sends, the start and stop of
// streaming (transport parameters locked and acquisition running while it streams), and
// the caller's buffers.
#include <thread>

#include "control_channel.h"
#include "stream_channel.h"
#include "wek/logging/logging.h"

namespace wek::gvlink {

using namespace wek::ifdrv;

namespace {

constexpr std::uint32_t kNoPayload = 0xA0322006;

// Lost packets are asked for through the camera's control channel.
class ControlResender : public PacketResender {
 public:
  ControlResender(std::shared_ptr<ControlChannel> control, bool extendedIds)
      : control_(std::move(control)), extended_(extendedIds) {}
  void packetResend(std::uint64_t blockId, std::uint32_t first, std::uint32_t last) override {
    control_->resendPacket(blockId, first, last, extended_);
  }

 private:
  std::shared_ptr<ControlChannel> control_;
  bool extended_;
};

}  // namespace

std::shared_ptr<PacketResender> makeControlResender(std::shared_ptr<ControlChannel> control, bool extendedIds) {
  return std::make_shared<ControlResender>(std::move(control), extendedIds);
}

std::uint64_t StreamChannel::imageSize() const {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  return 2ull * widthWords_ * transferHeight_;
}

std::uint32_t StreamChannel::setImageSizes(std::uint32_t width, std::uint32_t height, std::uint32_t widthWords,
                                           std::uint32_t transferHeight) {
  stopStreaming();
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint64_t lh = info_->key;
  if (nodeMap_) {
    const std::int64_t payload = getInteger(*nodeMap_, "PayloadSize", nullptr, nullptr, nullptr, true);
    payloadSize_ = payload > 0 ? static_cast<std::uint64_t>(payload) : 0;
  }
  log_printf(0x8, lh, "StreamChannel::setImageSizes: width: %d, height: %d, payload size: %d Bytes", static_cast<int>(width),
             static_cast<int>(height), static_cast<int>(payloadSize_));
  widthWords_ = widthWords;
  transferHeight_ = transferHeight;
  log_printf(0x8, lh, "StreamChannel::setImageSizes: Transfer <%d x %d>: %llu Bytes", static_cast<int>(widthWords),
             static_cast<int>(transferHeight), static_cast<unsigned long long>(imageSize()));
  return payloadSize_ == 0 ? kNoPayload : 0;
}

bool StreamChannel::startImages(std::shared_ptr<ImageRequester> requester, std::shared_ptr<PacketResender> resender) {
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint64_t lh = info_->key;
  if (images_.running()) return true;
  if (!older() && nodeMap_) {
    setInteger(*nodeMap_, "TLParamsLocked", 1);
    if (!callCommand(*nodeMap_, "AcquisitionStart")) {
      log_printf(0x1, lh, "StreamChannel::startStreaming: AcquisitionStart failed.");
      setInteger(*nodeMap_, "TLParamsLocked", 0);
      return false;
    }
  }
  if (packetSize_ == 0 && nodeMap_) {
    log_printf(0x1, lh, "StreamChannel::getPacketSize: udp packet size not yet determined.");
    packetSize_ = static_cast<std::uint16_t>(getInteger(*nodeMap_, "GevSCPSPacketSize", nullptr, nullptr, nullptr, true));
  }
  // The image thread works with a copy of the settings, so that a settings call while it
  // streams never waits for the stream to end.
  ReceiveSetup setup;
  setup.packetSize = packetSize_;
  setup.extendedIds = extendedIds_;
  setup.imageSize = 2ull * widthWords_ * transferHeight_;
  setup.resendPercent = resendActive_ ? resendPercent_ : 0;
  setup.packetDelay = packetDelay_;
  setup.synchronised = synchronised_;
  setup.cameraAddress = info_->deviceAddress;
  setup.sourcePort = sourceKnown_ ? peerPort_ : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  images_.start(setup, std::move(requester), std::move(resender));
  return true;
}

void StreamChannel::stopStreaming() {
  if (!images_.stop()) return;
  std::lock_guard<std::recursive_mutex> guard(settings_);
  if (!older() && nodeMap_) {
    callCommand(*nodeMap_, "AcquisitionStop");
    setInteger(*nodeMap_, "TLParamsLocked", 0);
  }
  log_printf(0x8, info_->key, "StreamChannel::stopStreaming: @%d done.", static_cast<int>(images_.imageCounter()));
  log_printf(0x8, info_->key, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool StreamChannel::queueBuffer(const std::shared_ptr<ImageBuffer>& buffer) {
  if (!buffer) return false;
  auto entry = std::make_shared<GvBuffer>();
  entry->event = buffer->event;
  entry->data = buffer->data;
  entry->length = buffer->length;
  entry->status = buffer->status;
  entry->segment = buffer->segment;
  entry->first = buffer->first;
  entry->last = buffer->last;
  return images_.queue(std::move(entry));
}

std::size_t StreamChannel::pendingBuffers() const { return images_.pending(); }

bool StreamChannel::startStreaming(const std::shared_ptr<TelegramChannel>&, const std::shared_ptr<ControlChannel>&) {
  // Images are asked for through the telegram channel's request thread; without it no
  // image can be requested.
  log_printf(0x1, info_->key, "StreamChannel::startStreaming: image reception is not available.");
  return false;
}

}  // namespace wek::gvlink
