// Camera command telegrams over UDP port 1111: a little-endian 16-bit code, a 16-bit length
// that counts every byte including the checksum, the payload, and a last byte holding the
// 8-bit sum of all bytes before it. An answer repeats the code plus 0x80; an error answer
// carries the code plus 0xC0 and a 32-bit error code at byte 4.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wek::gige {

constexpr uint16_t kTelegramPort = 1111;
constexpr size_t kTelegramMinSize = 5;
constexpr size_t kTelegramMaxSize = 512;
constexpr uint16_t kTelegramAnswerFlag = 0x0080;
constexpr uint16_t kTelegramErrorFlag = 0x00C0;

namespace telegram_code {
constexpr uint16_t kSetAccessTime = 0x091F;
constexpr uint16_t kSetStreamPort = 0x0C1F;
constexpr uint16_t kSetPacketSize = 0x0D1F;
constexpr uint16_t kSetPacketDelay = 0x0E1F;
constexpr uint16_t kSetPixelFormat = 0x0F1F;
constexpr uint16_t kSetBurstMode = 0x131F;
constexpr uint16_t kGetPacketDelay = 0x181F;
constexpr uint16_t kGetPixelFormat = 0x191F;
constexpr uint16_t kSetHeartbeat = 0x251F;
constexpr uint16_t kGetLinkConfig = 0x3416;
constexpr uint16_t kSetLinkConfig = 0x3516;
constexpr uint16_t kGetTransferMode = 0x1216;
constexpr uint16_t kSetTransferMode = 0x1316;
constexpr uint16_t kGetSizes = 0x0115;
constexpr uint16_t kReadImages = 0x0515;
constexpr uint16_t kRequestImage = 0x0615;
constexpr uint16_t kGetMetadataMode = 0x0E15;
constexpr uint16_t kGetDoubleImageMode = 0x0A11;
constexpr uint16_t kGetActiveSegment = 0x0513;
constexpr uint16_t kImageTransferDone = 0x0797;
constexpr uint16_t kImageTransferFailed = 0x07D7;
// Identity, settings and recording (camera_settings_telegrams.h).
constexpr uint16_t kGetCameraType = 0x0110;
constexpr uint16_t kGetHealthStatus = 0x0210;
constexpr uint16_t kGetTemperature = 0x0610;
constexpr uint16_t kGetCameraName = 0x0910;
constexpr uint16_t kGetCameraDescription = 0x0111;
constexpr uint16_t kGetRoi = 0x0211;
constexpr uint16_t kSetRoi = 0x0311;
constexpr uint16_t kGetBinning = 0x0411;
constexpr uint16_t kSetBinning = 0x0511;
constexpr uint16_t kGetSensorFormat = 0x1411;
constexpr uint16_t kSetSensorFormat = 0x1511;
constexpr uint16_t kGetDelayExposure = 0x0112;
constexpr uint16_t kSetDelayExposure = 0x0212;
constexpr uint16_t kGetTriggerMode = 0x0312;
constexpr uint16_t kSetTriggerMode = 0x0412;
constexpr uint16_t kGetTimebase = 0x0C12;
constexpr uint16_t kSetTimebase = 0x0D12;
constexpr uint16_t kGetRecordingState = 0x0514;
constexpr uint16_t kSetRecordingState = 0x0614;
constexpr uint16_t kArmCamera = 0x0A14;
constexpr uint16_t kGetTimestampMode = 0x0C14;
constexpr uint16_t kSetTimestampMode = 0x0D14;
constexpr uint16_t kGetBitAlignment = 0x0915;
constexpr uint16_t kSetBitAlignment = 0x0A15;
}  // namespace telegram_code

// Error codes the emulated camera answers with.
namespace telegram_error {
constexpr uint32_t kUnknownCommand = 0x80001021;  // has every bit of 0x80001020: "not supported"
constexpr uint32_t kWrongParameter = 0x80002001;
constexpr uint32_t kNoImage = 0x80002018;
constexpr uint32_t kArmWhileRecording = 0x80001022;
constexpr uint32_t kBusyRecording = 0x80001023;  // a setting that cannot change while recording
}  // namespace telegram_error

uint8_t telegramChecksum(std::span<const uint8_t> bytesBeforeChecksum);

struct Telegram {
  uint16_t code = 0;
  std::vector<uint8_t> payload;  // bytes between the 4-byte head and the checksum
};

// A telegram whose length field is 5..512, fits the datagram and whose checksum is right.
std::optional<Telegram> parseTelegram(std::span<const uint8_t> datagram);
std::vector<uint8_t> buildTelegram(uint16_t code, std::span<const uint8_t> payload);
std::vector<uint8_t> buildTelegramError(uint16_t code, uint32_t error);
// The error answer with its code's bytes swapped, as firmware that does not know a
// telegram in its byte order answers.
std::vector<uint8_t> buildSwappedTelegramError(uint16_t code, uint32_t error);

std::string telegramCodeName(uint16_t code);

}  // namespace wek::gige
