/*
 * Answers the camera-library telegrams for identity, settings and recording. serve switches on the
 * telegram code, checks each setter's payload, stores what it accepts in the members, and answers
 * with the payload the matching getter would give; most setters fall through into that getter.
 * Answers are built with Payload, whose offsets count from the start of the whole telegram. The
 * region's origin is kept here, but its size goes back to the caller through TelegramOutcome and
 * comes in again through TelegramContext. Region and trigger changes clear the armed state, and
 * kSetRecordingState can only turn recording on while armed.
 */
#include "camera_settings_telegrams.h"

#include <algorithm>

#include "telegram_server.h"
#include "wek/gige_camera/telegram.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {
namespace {

namespace tc = telegram_code;

// Nanoseconds per unit of a time base: 0 gives 1, 1 gives 1000, and 2 or any larger value gives
// 1000000. kSetTimebase lets only 0 to 2 through.
uint64_t perBase(uint16_t base) { return base == 0 ? 1 : base == 1 ? 1000 : 1000000; }

// Builds an answer's payload as zeroed bytes. Each setter writes at an absolute telegram offset
// and returns the builder so calls chain, ending with .bytes. Every offset must lie inside the
// payload, since nothing checks it.
struct Payload {
  std::vector<uint8_t> bytes;
  // The vector holds answerSize minus kTelegramMinSize bytes, so answerSize must be at least
  // kTelegramMinSize.
  explicit Payload(size_t answerSize) : bytes(answerSize - kTelegramMinSize, 0) {}
  // Offsets as in the whole telegram (the payload starts at byte 4).
  Payload& u16(size_t offset, uint16_t v) {
    storeLe16(&bytes[offset - 4], v);
    return *this;
  }
  Payload& u32(size_t offset, uint32_t v) {
    storeLe32(&bytes[offset - 4], v);
    return *this;
  }
  // Copies at most field - 1 characters, so the field's last byte keeps the zero from the
  // constructor and the text always ends in a zero. A 45-character name in a 40-byte field keeps
  // its first 39.
  Payload& text(size_t offset, const std::string& t, size_t field) {
    std::copy_n(t.begin(), std::min(t.size(), field - 1), bytes.begin() + static_cast<std::ptrdiff_t>(offset - 4));
    return *this;
  }
};

// Capability flags of the description (general capabilities, offset 118).
constexpr uint32_t kCapsNoTimestamp = 0x100, kCapsAcquireModeFixed = 0x200, kCapsNoCameraRam = 0x1000;

// Takes bits 16 to 23 of the pixel format as the bit depth. For 0x01080001 that is (0x01080001 >>
// 16) & 0xFF = 8, and for 0x01100005 it is 16.
uint16_t pixelBits(uint32_t pixelFormat) { return static_cast<uint16_t>((pixelFormat >> 16) & 0xFF); }

}  // namespace

// Gives the region as 1-based inclusive corners from the stored origin and a size, each cut to 16
// bits. With x0_ = 1 and width 640, the right edge is 640.
std::vector<uint8_t> CameraSettingsTelegrams::roi(uint32_t width, uint32_t height) const {
  return Payload(13)
      .u16(4, x0_)
      .u16(6, y0_)
      .u16(8, static_cast<uint16_t>(x0_ + width - 1))
      .u16(10, static_cast<uint16_t>(y0_ + height - 1))
      .bytes;
}

// The description names only what the camera does: no extended sensor format (sizes 0), and
// the capabilities it lacks: time stamps in the image, acquire modes other than auto, camera RAM.
std::vector<uint8_t> CameraSettingsTelegrams::description() const {
  // The sensor sizes are truncated to 16 bits. The delay range runs from 0 to kMaxDelayMs and the
  // exposure range from kMinExposureNs to kMaxExposureMs, each followed by kTimeStep as its step.
  const uint16_t wmax = static_cast<uint16_t>(config_.widthMax), hmax = static_cast<uint16_t>(config_.heightMax);
  const bool extended = config_.describeExtendedFormat;
  return Payload(153)
      .u16(8, wmax)
      .u16(10, hmax)
      .u16(12, extended ? wmax : 0)
      .u16(14, extended ? hmax : 0)
      .u16(16, pixelBits(config_.pixelFormat))
      .u16(18, 1)   // binning: none
      .u16(20, 1)
      .u16(22, 1)
      .u16(24, 1)
      .u16(26, 1)   // region steps
      .u16(28, 1)
      .u16(30, 1)   // AD converters
      .u32(32, kPixelRate)
      .u16(48, 100)  // conversion factor 1.00
      .u32(58, 0)
      .u32(62, kMaxDelayMs)
      .u32(66, kTimeStep)
      .u32(70, kMinExposureNs)
      .u32(74, kMaxExposureMs)
      .u32(78, kTimeStep)
      .u32(118, kCapsNoTimestamp | kCapsAcquireModeFixed | kCapsNoCameraRam)
      .bytes;
}

std::optional<std::vector<uint8_t>> CameraSettingsTelegrams::serve(uint16_t code, std::span<const uint8_t> p,
                                                                   const TelegramContext& ctx, TelegramOutcome& out,
                                                                   uint32_t& error) {
  // Sets the error and answers nothing. Each case checks everything before storing, so a refused
  // setter leaves the settings as they were.
  auto refuse = [&](uint32_t e) -> std::optional<std::vector<uint8_t>> {
    error = e;
    return std::nullopt;
  };
  // True when the payload has at least n bytes; extra bytes are ignored.
  auto need = [&](size_t n) { return p.size() >= n; };
  switch (code) {
    case tc::kGetCameraType:
      return Payload(23)
          .u16(4, static_cast<uint16_t>(config_.typeCode))
          .u16(6, static_cast<uint16_t>(config_.subTypeCode))
          .u32(8, config_.serial)
          .u32(12, 1)
          .u32(16, 1)
          .u16(20, 5)  // GigE
          .bytes;
    // Offset 12 reads 2 while armed and 0 otherwise.
    case tc::kGetHealthStatus: return Payload(17).u32(12, armed_ ? 2u : 0u).bytes;
    case tc::kGetTemperature: return Payload(11).u16(4, 250).u16(6, 35).u16(8, 40).bytes;
    case tc::kGetCameraName: return Payload(45).text(4, config_.model, 40).bytes;
    case tc::kGetCameraDescription: return description();
    // The region's size comes from the caller's context, not from this object.
    case tc::kGetRoi: return roi(ctx.width, ctx.height);
    case tc::kSetRoi: {
      if (!need(8)) return refuse(telegram_error::kWrongParameter);
      if (recording_) return refuse(telegram_error::kBusyRecording);
      const uint16_t x0 = loadLe16(&p[0]), y0 = loadLe16(&p[2]), x1 = loadLe16(&p[4]), y1 = loadLe16(&p[6]);
      // Corners are 1-based and inclusive, so a zero corner or a reversed pair is refused.
      if (x0 < 1 || y0 < 1 || x1 < x0 || y1 < y0) return refuse(telegram_error::kWrongParameter);
      // Cut to the sensor.
      const uint32_t right = std::min<uint32_t>(x1, config_.widthMax), bottom = std::min<uint32_t>(y1, config_.heightMax);
      // After the cut, the origin must still lie on the sensor. With widthMax 1280, x0 = 100 and
      // x1 = 2000 give right = 1280 and a width of 1181, while x0 = 1300 is refused.
      if (x0 > right || y0 > bottom) return refuse(telegram_error::kWrongParameter);
      x0_ = x0;
      y0_ = y0;
      armed_ = false;
      // The size is not stored here: the caller gets it through out, and kGetRoi answers with
      // whatever ctx carries.
      out.setWidth = right - x0 + 1;
      out.setHeight = bottom - y0 + 1;
      return roi(*out.setWidth, *out.setHeight);
    }
    case tc::kGetBinning:
    case tc::kSetBinning: return Payload(9).u16(4, 1).u16(6, 1).bytes;  // no binning: every request gives 1
    case tc::kGetSensorFormat:
    case tc::kSetSensorFormat: return Payload(7).bytes;  // the standard format only
    case tc::kSetTimebase:
      if (!need(4)) return refuse(telegram_error::kWrongParameter);
      // Both time bases must be 0, 1 or 2. The stored delay and exposure keep their numbers, so
      // their length in time changes with the base.
      if (loadLe16(&p[0]) > 2 || loadLe16(&p[2]) > 2) return refuse(telegram_error::kWrongParameter);
      delayBase_ = loadLe16(&p[0]);
      exposureBase_ = loadLe16(&p[2]);
      [[fallthrough]];
    case tc::kGetTimebase: return Payload(9).u16(4, delayBase_).u16(6, exposureBase_).bytes;
    case tc::kSetDelayExposure: {
      if (!need(8)) return refuse(telegram_error::kWrongParameter);
      // Converts to nanoseconds in 64 bits and clamps instead of refusing. With delay base 2, a
      // value of 5000 gives 5000000000 ns, which is cut to 1000000000 and stored as 1000.
      const uint64_t delayNs = std::min<uint64_t>(loadLe32(&p[0]) * perBase(delayBase_), kMaxDelayMs * 1000000ull);
      const uint64_t exposureNs = std::clamp<uint64_t>(loadLe32(&p[4]) * perBase(exposureBase_), kMinExposureNs,
                                                       kMaxExposureMs * 1000000ull);
      delay_ = static_cast<uint32_t>(delayNs / perBase(delayBase_));
      // Exposure rounds up, so the stored value never falls below kMinExposureNs, while delay
      // rounds down. With base 2, a request of 0 ms clamps to 1000 ns and becomes (1000 + 999999)
      // / 1000000 = 1 ms.
      exposure_ = static_cast<uint32_t>((exposureNs + perBase(exposureBase_) - 1) / perBase(exposureBase_));
      [[fallthrough]];
    }
    case tc::kGetDelayExposure: return Payload(13).u32(4, delay_).u32(8, exposure_).bytes;
    case tc::kSetTriggerMode:
      if (!need(2)) return refuse(telegram_error::kWrongParameter);
      // Trigger modes 0 to 3 are accepted. A change is refused while recording and clears armed_,
      // so the camera must be armed again.
      if (loadLe16(&p[0]) > 3) return refuse(telegram_error::kWrongParameter);
      if (recording_) return refuse(telegram_error::kBusyRecording);
      trigger_ = loadLe16(&p[0]);
      armed_ = false;
      [[fallthrough]];
    case tc::kGetTriggerMode: return Payload(7).u16(4, trigger_).bytes;
    case tc::kArmCamera:
      // Arming while recording is refused; arming again while already armed is allowed.
      if (recording_) return refuse(telegram_error::kArmWhileRecording);
      armed_ = true;
      return Payload(5).bytes;
    case tc::kSetRecordingState:
      if (!need(2)) return refuse(telegram_error::kWrongParameter);
      // Recording starts only armed; the answer tells the state the camera is in.
      recording_ = loadLe16(&p[0]) != 0 && armed_;
      [[fallthrough]];
    case tc::kGetRecordingState: return Payload(7).u16(4, recording_ ? 1 : 0).bytes;
    case tc::kSetTimestampMode:
      if (!need(2)) return refuse(telegram_error::kWrongParameter);
      if (loadLe16(&p[0]) != 0) return refuse(telegram_error::kWrongParameter);  // no stamp in the image
      timestamp_ = loadLe16(&p[0]);
      [[fallthrough]];
    case tc::kGetTimestampMode: return Payload(7).u16(4, timestamp_).bytes;
    case tc::kSetBitAlignment:
      if (!need(2)) return refuse(telegram_error::kWrongParameter);
      // Only 0 and 1 are accepted.
      if (loadLe16(&p[0]) > 1) return refuse(telegram_error::kWrongParameter);
      alignment_ = loadLe16(&p[0]);
      [[fallthrough]];
    case tc::kGetBitAlignment: return Payload(7).u16(4, alignment_).bytes;
    default: return std::nullopt;  // error stays 0: not one of these
  }
}

}  // namespace wek::gige
