// Camera command telegrams as the library sends them through an interface driver: the command
// codes it uses, the answer size of each, and the building and checking of the records.
//
// A telegram, little-endian: u16 code (low byte the group 0x10..0x1F, high byte the command),
// u16 size of the whole telegram, the fields, and a last byte holding the sum of all bytes
// before it. The answer repeats the code with 0x0080 set; an error answer sets 0x00C0 and may
// carry a u32 error code at byte 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wek::tq5::telegram {

inline constexpr std::size_t kMinSize = 5;
inline constexpr std::size_t kMaxSize = 512;
inline constexpr std::uint16_t kAnswerBit = 0x0080;
inline constexpr std::uint16_t kErrorBits = 0x00C0;

// A command with the size of its answer.
struct Command {
  std::uint16_t code;
  std::uint16_t answer_size;
};

inline constexpr Command kGetCameraType{0x0110, 23};
inline constexpr Command kGetHealthStatus{0x0210, 17};
inline constexpr Command kGetTemperature{0x0610, 11};
inline constexpr Command kGetCameraName{0x0910, 45};
inline constexpr Command kGetCameraDescription{0x0111, 153};
inline constexpr Command kGetRoi{0x0211, 13};
inline constexpr Command kSetRoi{0x0311, 13};
inline constexpr Command kGetBinning{0x0411, 9};
inline constexpr Command kSetBinning{0x0511, 9};
inline constexpr Command kGetCoolingSetpoint{0x1011, 7};
inline constexpr Command kSetCoolingSetpoint{0x1111, 7};
inline constexpr Command kGetSensorFormat{0x1411, 7};
inline constexpr Command kSetSensorFormat{0x1511, 7};
inline constexpr Command kGetDelayExposure{0x0112, 13};
inline constexpr Command kSetDelayExposure{0x0212, 13};
inline constexpr Command kGetTriggerMode{0x0312, 7};
inline constexpr Command kSetTriggerMode{0x0412, 7};
inline constexpr Command kGetTimebase{0x0C12, 9};
inline constexpr Command kSetTimebase{0x0D12, 9};
inline constexpr Command kGetRecordingState{0x0514, 7};
inline constexpr Command kSetRecordingState{0x0614, 7};
inline constexpr Command kArmCamera{0x0A14, 5};
inline constexpr Command kGetTimestampMode{0x0C14, 7};
inline constexpr Command kSetTimestampMode{0x0D14, 7};
inline constexpr Command kGetBitAlignment{0x0915, 7};
inline constexpr Command kSetBitAlignment{0x0A15, 7};
inline constexpr Command kGetMetadataMode{0x0E15, 15};

std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
std::uint8_t checksum(std::span<const std::uint8_t> bytes);

// A request of `fields_size` zero bytes of fields; set them with put_u16 / put_u32 at offsets
// from 4, then seal() writes the checksum.
std::vector<std::uint8_t> request(std::uint16_t code, std::size_t fields_size);
void seal(std::vector<std::uint8_t>& telegram);

// Checks an answer to `command`: its code (with the answer bit), its size field equal to the
// command's answer size and to what arrived, and its checksum. 0 when good; the camera's own
// error code (or the library's "not supported" when it carries none) for an error answer;
// WEK_ERROR_SDK_INTERNAL for an answer that is not well formed.
std::uint32_t check_answer(const Command& command, std::span<const std::uint8_t> answer);

}  // namespace wek::tq5::telegram
