// The camera's identity, settings and recording telegrams, answered by the telegram server
// without a network: the answer lengths a camera library checks, and what the camera keeps.
#include <gtest/gtest.h>

#include "telegram_server.h"
#include "wek/gige_camera/telegram.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {
namespace {

namespace tc = telegram_code;

// Each value is packed low byte first, so `{2, 2}` becomes 02 00 02 00.
std::vector<uint8_t> le16s(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return out;
}

// The telegram server is fed datagrams directly. Each test starts from a fresh server built on the
// default `CameraConfig`, so settings persist only within one test.
class SettingsTelegrams : public ::testing::Test {
 protected:
  // The single answer to one telegram, parsed; fails the test when there is not exactly one.
  Telegram exchange(uint16_t code, std::vector<uint8_t> payload = {}) {
    TelegramOutcome out = server.handle(buildTelegram(code, payload), ctx);
    // The raw outcome is kept because error answers and the width and height the server requests
    // are read from `last`.
    last = out;
    EXPECT_EQ(out.answers.size(), 1u);
    // With no answer, an empty telegram lets the test go on and report its own failures after the
    // count mismatch.
    if (out.answers.empty()) return {};
    lastSize = out.answers[0].size();
    auto t = parseTelegram(out.answers[0]);
    EXPECT_TRUE(t.has_value());
    return t.value_or(Telegram{});
  }
  // Offsets count from the telegram's start, while the payload starts after the 2-byte code and
  // 2-byte length, hence the minus 4. For example, `word(t, 4)` reads payload bytes 0 and 1, and
  // `at` throws when the offset lies past the payload.
  uint16_t word(const Telegram& t, size_t telegramOffset) { return loadLe16(&t.payload.at(telegramOffset - 4)); }
  uint32_t dword(const Telegram& t, size_t telegramOffset) { return loadLe32(&t.payload.at(telegramOffset - 4)); }

  CameraConfig config;
  TelegramServer server{config};
  TelegramContext ctx{{}, 640, 480, 0x01100007, 0};
  TelegramOutcome last;
  size_t lastSize = 0;
};

// Each length counts the 4-byte header and the 1-byte checksum, so arming's 5 bytes carry no
// payload.
TEST_F(SettingsTelegrams, EveryTelegramIsAnsweredWithItsLength) {
  const struct {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> payload;
    size_t length;
  } cases[] = {
      {"camera type", tc::kGetCameraType, {}, 23},
      {"health", tc::kGetHealthStatus, {}, 17},
      {"temperatures", tc::kGetTemperature, {}, 11},
      {"name", tc::kGetCameraName, {}, 45},
      {"description", tc::kGetCameraDescription, {}, 153},
      {"region", tc::kGetRoi, {}, 13},
      {"binning", tc::kGetBinning, {}, 9},
      {"set binning", tc::kSetBinning, le16s({2, 2}), 9},
      {"sensor format", tc::kGetSensorFormat, {}, 7},
      {"time bases", tc::kGetTimebase, {}, 9},
      {"delay and exposure", tc::kGetDelayExposure, {}, 13},
      {"trigger mode", tc::kGetTriggerMode, {}, 7},
      {"recording state", tc::kGetRecordingState, {}, 7},
      {"arm", tc::kArmCamera, {}, 5},
      {"time stamp", tc::kGetTimestampMode, {}, 7},
      {"bit alignment", tc::kGetBitAlignment, {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Telegram t = exchange(c.code, c.payload);
    // An answer repeats the request code with the answer flag added.
    EXPECT_EQ(t.code, c.code | kTelegramAnswerFlag);
    EXPECT_EQ(lastSize, c.length);
  }
}

TEST_F(SettingsTelegrams, IdentityAndDescriptionComeFromTheCamerasConfiguration) {
  Telegram t = exchange(tc::kGetCameraType);
  EXPECT_EQ(word(t, 4), config.typeCode);
  EXPECT_EQ(dword(t, 8), config.serial);
  t = exchange(tc::kGetCameraDescription);
  EXPECT_EQ(word(t, 8), config.widthMax);
  EXPECT_EQ(word(t, 10), config.heightMax);
  EXPECT_EQ(word(t, 16), 16);  // Mono16
  EXPECT_EQ(dword(t, 70), kMinExposureNs);
  // What it lacks: no extended sensor format; no time stamp, acquire mode fixed, no camera RAM.
  EXPECT_EQ(word(t, 12), 0);
  EXPECT_EQ(word(t, 14), 0);
  // This dword of the description is compared with a fixed mask rather than with a configuration
  // field.
  EXPECT_EQ(dword(t, 118), 0x1300u);
}

TEST_F(SettingsTelegrams, ATimeStampIsRefusedAndTheSensorFormatAnsweredAsStandard) {
  exchange(tc::kSetTimestampMode, le16s({1}));
  // An error answer carries its 32-bit little-endian error code right after the header.
  EXPECT_EQ(loadLe32(&last.answers[0][4]), telegram_error::kWrongParameter);
  Telegram t = exchange(tc::kSetTimestampMode, le16s({0}));
  // After the refused 1, a request for 0 is accepted and echoed.
  EXPECT_EQ(word(t, 4), 0);
  t = exchange(tc::kSetSensorFormat, le16s({1}));
  // A request for format 1 is still answered with 0.
  EXPECT_EQ(word(t, 4), 0);
}

TEST_F(SettingsTelegrams, RegionIsCutToTheSensorAndSetsTheImageSize) {
  // The region is x0 = 11, y0 = 21, x1 = 4000, y1 = 120. The end x1 is cut to `widthMax`, and the
  // bounds are inclusive, so the height is 120 - 21 + 1 = 100 and the width is `widthMax` - 11 +
  // 1.
  Telegram t = exchange(tc::kSetRoi, le16s({11, 21, 4000, 120}));
  EXPECT_EQ(word(t, 4), 11);
  EXPECT_EQ(word(t, 8), config.widthMax);
  EXPECT_EQ(word(t, 10), 120);
  ASSERT_TRUE(last.setWidth && last.setHeight);
  EXPECT_EQ(*last.setWidth, config.widthMax - 10);
  EXPECT_EQ(*last.setHeight, 100u);

  exchange(tc::kSetRoi, le16s({5, 1, 4, 10}));  // x1 before x0
  // The error answer's code, read little-endian, carries the error flag in place of the answer
  // flag.
  EXPECT_EQ(last.answers[0][0] | (last.answers[0][1] << 8), tc::kSetRoi | kTelegramErrorFlag);
}

TEST_F(SettingsTelegrams, ExposureIsKeptInItsTimeBaseAndLimits) {
  exchange(tc::kSetTimebase, le16s({1, 1}));
  // The delay and exposure are two little-endian dwords. The exposure is 0x07D0 in the time base
  // set just before.
  Telegram t = exchange(tc::kSetDelayExposure, {0, 0, 0, 0, 0xD0, 0x07, 0, 0});  // 2000 us
  EXPECT_EQ(dword(t, 8), 2000u);
  t = exchange(tc::kSetDelayExposure, {0, 0, 0, 0, 0, 0, 0, 0});  // below the minimum
  // A zero exposure is raised to the minimum, which is given in nanoseconds and converted here to
  // the microsecond base.
  EXPECT_EQ(dword(t, 8), kMinExposureNs / 1000);
}

TEST_F(SettingsTelegrams, RecordingNeedsArmingAndRefusesArmingMeanwhile) {
  Telegram t = exchange(tc::kSetRecordingState, le16s({1}));
  EXPECT_EQ(word(t, 4), 0);  // not armed: the camera stays stopped
  exchange(tc::kArmCamera);
  t = exchange(tc::kSetRecordingState, le16s({1}));
  EXPECT_EQ(word(t, 4), 1);
  exchange(tc::kArmCamera);
  EXPECT_EQ(loadLe32(&last.answers[0][4]), telegram_error::kArmWhileRecording);
  exchange(tc::kSetRoi, le16s({1, 1, 64, 64}));
  // While recording, a region change is refused with a busy error rather than applied.
  EXPECT_EQ(loadLe32(&last.answers[0][4]), telegram_error::kBusyRecording);
}

}  // namespace
}  // namespace wek::gige
