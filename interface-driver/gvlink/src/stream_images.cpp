// The stream channel's image side: the image size the camera sends, the start and stop of
// streaming (transport parameters locked and acquisition running while it streams), and
// the caller's buffers.
#include <thread>

#include <algorithm>

#include "control_channel.h"
#include "stream_channel.h"
#include "telegram.h"
#include "telegram_channel.h"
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
  if (images_.retired()) return false;  // the camera has let this channel go: not ours to start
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
  setup.packetRing = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  images_.start(setup, std::move(requester), std::move(resender));
  if (images_.running()) return true;
  // Retired meanwhile (the camera is letting this channel go): nothing streams, and the
  // camera's acquisition goes back to how it was. The retire waits for this under the
  // settings lock, so the camera is still held while it is told.
  if (!older() && nodeMap_) {
    callCommand(*nodeMap_, "AcquisitionStop");
    setInteger(*nodeMap_, "TLParamsLocked", 0);
  }
  return false;
}

void StreamChannel::stopStreaming() {
  // The run is stopped and the camera told under one hold of the settings lock, which starts
  // take as well: a start that comes meanwhile waits, so a stop never sends AcquisitionStop
  // (and unlocks the transport parameters) for a run that began after it stopped its own.
  // The image and resend threads it joins never take this lock.
  std::lock_guard<std::recursive_mutex> guard(settings_);
  if (!images_.stop()) return;
  if (!older() && nodeMap_) {
    callCommand(*nodeMap_, "AcquisitionStop");
    setInteger(*nodeMap_, "TLParamsLocked", 0);
  }
  log_printf(0x8, info_->key, "StreamChannel::stopStreaming: @%d done.", static_cast<int>(images_.imageCounter()));
  log_printf(0x8, info_->key, "%s", "");  // an empty line between runs
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StreamChannel::retire() {
  images_.retire();
  // A start under way holds the settings lock until it has either started its run (the stop
  // below ends it) or put the camera's acquisition back; one that comes later finds the
  // channel retired before it touches the camera. So when this returns nothing of this
  // channel writes to the camera any more, and its close may give the camera up.
  { std::lock_guard<std::recursive_mutex> guard(settings_); }
  stopStreaming();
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

namespace {

// Images are asked for through the telegram channel's request thread.
class TelegramRequester : public ImageRequester {
 public:
  explicit TelegramRequester(std::shared_ptr<TelegramChannel> telegram) : telegram_(std::move(telegram)) {}
  void post(const ImageRequest& r) override {
    posted_ = telegram_->postImageRequest(r.segment, static_cast<std::uint32_t>(r.first),
                                          static_cast<std::uint32_t>(r.last), r.blockId);
  }
  RequestState state(std::uint32_t& error) override {
    if (!posted_) {
      error = 0;
      return RequestState::Failed;
    }
    return telegram_->imageRequestState(error);
  }
  std::uint32_t takeResult(std::chrono::milliseconds limit, std::uint32_t timeoutError) override {
    if (!posted_) return 0;
    posted_ = false;
    std::uint32_t error = 0;
    const RequestState s = telegram_->waitImageAnswer(static_cast<int>(limit.count()), error);
    if (s != RequestState::Answered && s != RequestState::Failed) return timeoutError;
    return error;
  }

 private:
  std::shared_ptr<TelegramChannel> telegram_;
  bool posted_ = false;  // only the image thread uses it
};

// One set-up read of the camera: a 5-byte telegram (or 7 with a 16-bit argument) and its
// answer of `answerSize` bytes; false when it failed.
bool readSetting(TelegramChannel& t, std::uint16_t code, std::uint8_t* answer, std::uint32_t answerSize,
                 const std::uint16_t* argument = nullptr) {
  std::uint8_t payload[2] = {};
  if (argument) telegram::putU16(payload, *argument);
  const auto request = telegram::build(code, std::span<const std::uint8_t>(payload, argument ? 2 : 0));
  std::fill(answer, answer + answerSize, std::uint8_t{0});
  return t.controlCommand(request.data(), static_cast<std::uint32_t>(request.size()), answer, answerSize,
                          kCommandTries) == 0;
}

}  // namespace

std::shared_ptr<ImageRequester> makeTelegramRequester(std::shared_ptr<TelegramChannel> telegram) {
  return std::make_shared<TelegramRequester>(std::move(telegram));
}

bool StreamChannel::startStreaming(const std::shared_ptr<TelegramChannel>& telegramChannel,
                                   const std::shared_ptr<ControlChannel>& control) {
  if (!telegramChannel || !control || images_.retired()) return false;
  std::lock_guard<std::recursive_mutex> guard(settings_);
  const std::uint64_t lh = info_->key;
  TelegramChannel& t = *telegramChannel;
  log_printf(0x8, lh, "%s", "");  // an empty line between runs
  log_printf(0x8, lh, "StreamChannel::startStreaming: start threads");

  driver::IMAGE_TRANSFER_MODE_PARAM mode{};
  std::uint16_t widthWords = 0;
  if (t.getImageTransferMode(mode, widthWords) != 0) {
    log_printf(0x1, lh, "StreamChannel::startStreaming: getImageTransferMode failed.");
    mode = {};
    widthWords = 0;
  }
  log_printf(0x8, lh, "StreamChannel::startStreaming: GET h: %d, w: %d, tx_h: %d, tx_w: %d, width_words: %d, mode: %d",
             mode.wImageHeight, mode.wImageWidth, mode.wTxHeight, mode.wTxWidth, widthWords, mode.wMode);

  if (mode.wMode != 0) {
    if (older()) {
      if (t.setImageTransferMode(mode, widthWords) != 0)
        log_printf(0x1, lh, "StreamChannel::startStreaming: setImageTransferMode failed.");
      log_printf(0x8, lh, "StreamChannel::startStreaming: SET h: %d, w: %d, tx_h: %d, tx_w: %d, width_words: %d, mode: %d",
                 mode.wImageHeight, mode.wImageWidth, mode.wTxHeight, mode.wTxWidth, widthWords, mode.wMode);
    }
    if (2ull * widthWords * mode.wTxHeight != imageSize())
      setImageSizes(mode.wImageWidth, mode.wImageHeight, widthWords, mode.wTxHeight);
  } else {
    std::uint8_t meta[15], dbl[7], seg[7], sizes[23];
    const bool metaOk = readSetting(t, 0x0E15, meta, sizeof meta);
    const bool dblOk = readSetting(t, 0x0A11, dbl, sizeof dbl);
    const bool segOk = readSetting(t, 0x0513, seg, sizeof seg);
    const std::uint16_t segment = segOk ? telegram::getU16(seg + 4) : 0xFFFF;
    const bool sizesOk = readSetting(t, 0x0115, sizes, sizeof sizes, &segment);
    const std::uint32_t metaMode = metaOk ? telegram::getU16(meta + 4) : 0;
    const std::uint32_t metaSize = metaOk ? telegram::getU16(meta + 10) : 0;
    const std::uint32_t doubleMode = dblOk ? telegram::getU16(dbl + 4) : 0xFFFF;
    const std::uint32_t x0 = telegram::getU16(sizes + 14), y0 = telegram::getU16(sizes + 16);
    const std::uint32_t x1 = telegram::getU16(sizes + 18), y1 = telegram::getU16(sizes + 20);
    log_printf(0x8, lh,
               "StreamChannel::startStreaming: read old settings: meta data: %d, meta size: %d, double img mode: 0x%x, segment: %d, wek status: 0x%x",
               static_cast<int>(metaMode), static_cast<int>(metaSize), doubleMode, segment,
               static_cast<unsigned>((metaOk ? 0 : 1) | (dblOk ? 0 : 2) | (segOk ? 0 : 4) | (sizesOk ? 0 : 8)));
    // Only a region the camera really reported becomes the image size: a failed read or a
    // region whose corners are swapped leaves the camera's size as it is.
    if (!sizesOk || !segOk || x1 < x0 || y1 < y0) {
      log_printf(0x1, lh, "StreamChannel::startStreaming: region of the camera not read, sizes unchanged.");
    } else {
      const std::uint32_t width = x1 - x0 + 1;
      const std::uint32_t metaLines = metaMode != 0 ? (metaSize + width - 1) / width : 0;
      const std::uint32_t height = (y1 - y0 + 1) * (doubleMode == 1 ? 2 : 1) + metaLines;
      if (!older() && nodeMap_) {
        const NodeMap& map = *nodeMap_;
        if (getInteger(map, "Width", nullptr, nullptr, nullptr, true) != width ||
            getInteger(map, "Height", nullptr, nullptr, nullptr, true) != height) {
          setInteger(map, "Width", width);
          setInteger(map, "Height", height);
        }
        const auto w = static_cast<std::uint32_t>(getInteger(map, "Width", nullptr, nullptr, nullptr, true));
        const auto h = static_cast<std::uint32_t>(getInteger(map, "Height", nullptr, nullptr, nullptr, true));
        if (2ull * w * h != imageSize()) setImageSizes(w, h, w, h);
      } else if (older()) {
        driver::IMAGE_TRANSFER_MODE_PARAM m{};
        m.wSize = sizeof m;
        m.wMode = 1;
        m.wImageWidth = m.wTxWidth = static_cast<std::uint16_t>(width);
        m.wImageHeight = m.wTxHeight = static_cast<std::uint16_t>(height);
        for (std::uint16_t setMode : {std::uint16_t{1}, std::uint16_t{0}}) {
          m.wMode = setMode;
          if (t.setImageTransferMode(m, static_cast<std::uint16_t>(width)) != 0)
            log_printf(0x1, lh, "StreamChannel::startStreaming: setImageTransferMode failed.");
          log_printf(0x8, lh, "StreamChannel::startStreaming: SET h: %d, w: %d, tx_h: %d, tx_w: %d, width_words: %d, mode: %d",
                     m.wImageHeight, m.wImageWidth, m.wTxHeight, m.wTxWidth, static_cast<int>(width), m.wMode);
        }
        setImageSizes(width, height, width, height);
      }
    }
  }
  return startImages(makeTelegramRequester(telegramChannel), makeControlResender(control, extendedIds_));
}

}  // namespace wek::gvlink
