// The camera's identity, settings and recording telegrams, as a camera library sends them to
// open a camera, set it up and record: type, health, temperatures, name, description, region,
// binning, sensor format, time bases, delay and exposure, trigger mode, arming, recording
// state, time-stamp mode and bit alignment. The camera keeps the settings and answers each
// setter with what it took (a region cut to the sensor, an exposure in its limits).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wek/gige_camera/camera_config.h"

namespace wek::gige {

struct TelegramContext;
struct TelegramOutcome;

// Limits the camera describes and keeps to.
inline constexpr uint32_t kMinExposureNs = 1000;
inline constexpr uint32_t kMaxExposureMs = 10000;
inline constexpr uint32_t kMaxDelayMs = 1000;
inline constexpr uint32_t kTimeStep = 1000;       // ns, for delay and exposure
inline constexpr uint32_t kPixelRate = 100000000;

class CameraSettingsTelegrams {
 public:
  explicit CameraSettingsTelegrams(const CameraConfig& config) : config_(config) {}
  // The answer's payload; nullopt with `error` set for a refusal, or with `error` 0 when the
  // code is not one of these.
  std::optional<std::vector<uint8_t>> serve(uint16_t code, std::span<const uint8_t> payload,
                                            const TelegramContext& ctx, TelegramOutcome& out, uint32_t& error);

 private:
  std::vector<uint8_t> roi(uint32_t width, uint32_t height) const;
  std::vector<uint8_t> description() const;

  const CameraConfig& config_;
  uint16_t x0_ = 1, y0_ = 1;  // the region's first pixel, 1-based
  uint16_t delayBase_ = 2, exposureBase_ = 2;  // 0 ns, 1 us, 2 ms
  uint32_t delay_ = 0, exposure_ = 10;
  uint16_t trigger_ = 0, timestamp_ = 0, alignment_ = 1;
  bool armed_ = false, recording_ = false;
};

}  // namespace wek::gige
