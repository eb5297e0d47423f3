// The camera's side of the telegram exchange on UDP 1111: checks each telegram, answers it
// (or, as told by the faults, answers late, wrongly or not at all) and reports what the
// camera must change or send.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "camera_settings_telegrams.h"
#include "wek/gige_camera/camera_config.h"
#include "wek/gige_camera/telegram.h"

namespace wek::gige {

struct TelegramContext {
  sockaddr_in from{};
  uint32_t width = 0, height = 0, pixelFormat = 0, packetDelay = 0;
};

struct TelegramOutcome {
  std::vector<std::vector<uint8_t>> answers;  // datagrams back to the sender, in order
  uint32_t answerDelayMs = 0;
  std::optional<uint16_t> setStreamPort;
  std::optional<uint32_t> setPixelFormat, setPacketDelay, setPacketPayload, setWidth, setHeight;
  std::vector<uint64_t> images;  // images to stream after the answer (seeds)
};

class TelegramServer {
 public:
  explicit TelegramServer(const CameraConfig& config);
  TelegramOutcome handle(std::span<const uint8_t> datagram, const TelegramContext& context);
  uint32_t accessTimeMs() const { return accessTimeMs_; }

 private:
  // Spoils an answer as the telegram faults ask (see TelegramFaults::malformed).
  static void spoil(std::vector<uint8_t>& answer, uint32_t how);
  // The camera's own answer to a telegram, spoiled as `malformed` says.
  TelegramOutcome answer(const Telegram& t, const TelegramContext& ctx, TelegramOutcome& out, uint32_t malformed);
  struct TransferMode {
    uint16_t mode = 0, width = 0, height = 0, txWidth = 0, txHeight = 0, widthWords = 0;
    std::array<uint8_t, 16> params{};
  };
  // The answer payload, or an error code.
  std::optional<std::vector<uint8_t>> serve(uint16_t code, std::span<const uint8_t> payload,
                                            const TelegramContext& ctx, TelegramOutcome& out, uint32_t& error);
  std::vector<uint8_t> transferModeBytes(const TelegramContext& ctx) const;

  const CameraConfig& config_;
  uint32_t accessTimeMs_ = 0;
  uint16_t hostControlPort_ = 0;
  uint32_t heartbeatMs_ = 0;
  uint32_t linkClock_ = 80000000;
  uint8_t linkL_ = 0x03, linkD_ = 0, linkT_ = 0x10;
  uint8_t burstMode_ = 0;
  TransferMode mode_;
  uint64_t liveSeed_ = 1;
  CameraSettingsTelegrams settings_;
};

}  // namespace wek::gige
