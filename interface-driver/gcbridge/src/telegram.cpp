/*
 * Checks, dispatches and answers camera command telegrams. A caller runs checkSizes on the raw
 * request and output buffer, then callTeleJumpFnc, which finds the Command for the request's code
 * in a hash table built once from kCommands, refuses requests shorter than that command's minimum,
 * and otherwise runs its handler. Handlers build a Response, fill it through its bounded put
 * methods and finish with send. A code with no entry gets answerUnknownCommand's short error reply
 * instead.
 */
#include "telegram.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "codes.h"
#include "handlers.h"
#include "wek/logging/logging.h"

namespace gcbridge::telegram {

// Little-endian: the bytes 0x10, 0x01 read as 0x0110.
std::uint16_t getU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The sum runs in an unsigned and only its low byte is returned, so 0xFF + 0x02 gives 0x01.
std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// The size is clamped to 5..512 before it is stored, so a size of 0 builds a 5-byte response of
// code, size and checksum, and bytes_ is never overrun.
Response::Response(std::uint16_t requestCode, std::uint16_t size)
    : size_(static_cast<std::uint16_t>(std::clamp<std::uint32_t>(size, kMinSize, kMaxResponseSize))) {
  telegram::putU16(bytes_ + kCodeOffset, requestCode);
  telegram::putU16(bytes_ + kSizeOffset, size_);
}

// A field is written only if it ends before the last byte, which send fills with the checksum; a
// u16 at offset 3 of a 5-byte response is silently dropped.
void Response::putU16(std::size_t offset, std::uint16_t v) {
  if (offset + 2 < size_) telegram::putU16(bytes_ + offset, v);
}
void Response::putU32(std::size_t offset, std::uint32_t v) {
  if (offset + 4 < size_) telegram::putU32(bytes_ + offset, v);
}
void Response::putS16(std::size_t offset, std::int16_t v) {
  putU16(offset, static_cast<std::uint16_t>(v));
}
// The whole field must end before the checksum byte; the rest of the field after the text is
// zeroed, so the text always ends in a 0 byte.
void Response::putText(std::size_t offset, const std::string& text, std::size_t fieldSize) {
  if (fieldSize == 0 || offset + fieldSize >= size_) return;
  const std::size_t n = std::min(text.size(), fieldSize - 1);
  std::memcpy(bytes_ + offset, text.data(), n);
  std::memset(bytes_ + offset + n, 0, fieldSize - n);
}

// 0x00C0 already contains 0x0080. The checksum covers bytes 0 to size_ - 2, so it must follow
// every put; a copy cut to a smaller caller buffer leaves the checksum byte out.
void Response::send(const char* prefix, const Output& out, bool error) {
  const std::uint16_t code = getU16(bytes_ + kCodeOffset);
  telegram::putU16(bytes_ + kCodeOffset,
                   static_cast<std::uint16_t>(code | (error ? kErrorResponseBits : kResponseBit)));
  bytes_[size_ - 1] = checksum({bytes_, static_cast<std::size_t>(size_ - 1)});
  std::uint32_t n = size_;
  if (out.sizeOut < size_) {
    log_printf(0x1, 0, "%s: size_out %d smaller than size of response: %d.", prefix,
               static_cast<int>(out.sizeOut), static_cast<int>(size_));
    n = out.sizeOut;
  }
  std::memcpy(out.data, bytes_, n);
}

std::uint32_t answerUnknownCommand(const char* prefix, const Request& request, const Output& out) {
  log_printf(0x20, 0, "%s: Unknown command code: 0x%04X, size: %d", prefix,
             static_cast<unsigned>(request.code()), static_cast<int>(request.msgSize()));
  // Written only when the caller's buffer holds both header fields; the size is the output size
  // cut to 16 bits, and no checksum is written.
  if (out.sizeOut >= kPayloadOffset) {
    putU16(out.data + kCodeOffset, static_cast<std::uint16_t>(request.code() | kErrorResponseBits));
    putU16(out.data + kSizeOffset, static_cast<std::uint16_t>(out.sizeOut));
  }
  return kErrUnknownCommand;
}

namespace {

// One name gives the handler handlers::do_<name> and the log prefix "WEK_TELEGRAM::do_<name>"; the
// last entry is spelled out because its prefix differs. A minimum of 0 accepts any request that
// passed checkSizes; a response size of 0 marks a command that answers nothing.
#define TELE(code, name, response, minimum) \
  Command { code, #name, response, minimum, &handlers::do_##name, "WEK_TELEGRAM::do_" #name }

// Minimum request sizes cover every field a handler reads: a request must hold the field
// and the checksum behind it.
const Command kCommands[] = {
    TELE(0x0110, GET_CAMERA_TYPE, 23, 0),
    TELE(0x0210, GET_CAMERA_HEALTH_STATUS, 17, 0),
    TELE(0x0610, GET_TEMPERATURE, 11, 0),
    TELE(0x0710, GET_HARDWARE_VERSIONS, 227, 0),
    TELE(0x0810, GET_FIRMWARE_VERSIONS, 207, 0),
    TELE(0x0910, GET_CAMERA_NAME, 45, 0),
    TELE(0x0A10, GET_INFO_STRING, 45, 9),
    TELE(0x0111, GET_CAMERA_DESCRIPTION, 153, 0),
    TELE(0x0211, GET_ROI, 13, 0),
    TELE(0x0311, SET_ROI, 13, 13),
    TELE(0x0411, GET_BINNING, 9, 0),
    TELE(0x0511, SET_BINNING, 9, 7),
    TELE(0x1011, GET_COOLING_SETPOINT_TEMPERATURE, 7, 0),
    TELE(0x1111, SET_COOLING_SETPOINT_TEMPERATURE, 7, 7),
    TELE(0x1411, GET_SENSOR_FORMAT, 7, 0),
    TELE(0x1511, SET_SENSOR_FORMAT, 7, 7),
    TELE(0x2511, GET_NUMBER_HW_IO_SIGNALS, 7, 0),
    TELE(0x2611, GET_HW_IO_SIGNAL_DESCRIPTION, 109, 7),
    TELE(0x0112, GET_DELAY_EXPOSURE_TIME, 13, 0),
    TELE(0x0212, SET_DELAY_EXPOSURE_TIME, 13, 13),
    TELE(0x0312, GET_TRIGGER_MODE, 7, 0),
    TELE(0x0412, SET_TRIGGER_MODE, 7, 7),
    TELE(0x0512, FORCE_TRIGGER, 7, 0),
    TELE(0x0612, GET_CAMERA_BUSY_STATUS, 7, 0),
    TELE(0x0912, GET_EXP_TRIG_SIGNAL_STATUS, 7, 0),
    TELE(0x0C12, GET_TIMEBASE, 9, 0),
    TELE(0x0D12, SET_TIMEBASE, 9, 9),
    TELE(0x1012, GET_COC_RUNTIME, 13, 0),
    TELE(0x1712, GET_FRAMERATE, 15, 0),
    TELE(0x1912, GET_HW_IO_SIGNAL, 0, 7),
    TELE(0x1A12, SET_HW_IO_SIGNAL, 0, 17),
    TELE(0x0514, GET_RECORDING_STATE, 7, 0),
    TELE(0x0614, SET_RECORDING_STATE, 7, 7),
    TELE(0x0714, GET_ACQUIRE_MODE, 7, 0),
    TELE(0x0814, SET_ACQUIRE_MODE, 7, 7),
    TELE(0x0A14, ARM_CAMERA, 5, 0),
    TELE(0x0B14, SET_DATE_TIME, 13, 13),
    TELE(0x0C14, GET_TIMESTAMP_MODE, 7, 0),
    TELE(0x0D14, SET_TIMESTAMP_MODE, 7, 7),
    TELE(0x1614, GET_ACQUIRE_MODE_EX, 27, 0),
    TELE(0x1714, SET_ACQUIRE_MODE_EX, 27, 27),
    TELE(0x0915, GET_BIT_ALIGNMENT, 7, 0),
    TELE(0x0A15, SET_BIT_ALIGNMENT, 7, 7),
    TELE(0x0E15, GET_METADATA_MODE, 15, 0),
    TELE(0x0F15, SET_METADATA_MODE, 15, 0),
    Command{0x301F, "SWIR_GENERATE_CORRECTION_DATA", 8, 7, &handlers::do_SWIR_GENERATE_CORRECTION_DATA,
            "Device::do_SWIR_GENERATE_CORRECTION_DATA"},
};
#undef TELE

static_assert(std::size(kCommands) == 46);

const std::unordered_map<std::uint16_t, const Command*>& teleJumpTable() {
  // A function-local static, built once on first use with thread-safe initialisation; if a code
  // appeared twice, emplace would keep the first entry.
  static const auto table = [] {
    std::unordered_map<std::uint16_t, const Command*> t;
    for (const Command& c : kCommands) t.emplace(c.code, &c);
    return t;
  }();
  return table;
}

// Built at load, before the first call.
[[maybe_unused]] const bool kTableBuilt = !teleJumpTable().empty();

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* findCommand(std::uint16_t code) {
  const auto& table = teleJumpTable();
  auto it = table.find(code);
  return it == table.end() ? nullptr : it->second;
}

// The first failing check returns; code and size are read only once sizeIn is known to be at least
// 5, so those four bytes exist. Example: sizeIn 10 with a size field of 12 fails, since the
// telegram claims more than was passed.
std::uint32_t checkSizes(const std::uint8_t* request, std::uint32_t sizeIn, std::uint32_t sizeOut) {
  if (sizeIn < kMinSize || sizeIn > kMaxRequestSize) {
    log_printf(0x1, 0, "Control_Command: wrong value size_in %d", static_cast<int>(sizeIn));
    return kErrWrongParameter;
  }
  const std::uint16_t code = getU16(request + kCodeOffset);
  if (code == 0) {
    log_printf(0x1, 0, "Control_Command: wrong value command in %d", 0);
    return kErrWrongParameter;
  }
  const std::uint16_t msgSize = getU16(request + kSizeOffset);
  if (msgSize < kMinSize || msgSize > kMaxRequestSize || msgSize > sizeIn) {
    log_printf(0x1, 0, "Control_Command: wrong value command size in %d", static_cast<int>(msgSize));
    return kErrWrongParameter;
  }
  if (sizeOut < kMinSize || sizeOut > kMaxResponseSize) {
    log_printf(0x1, 0, "Control_Command: wrong value size_out %d", static_cast<int>(sizeOut));
    return kErrWrongParameter;
  }
  return kOk;
}

std::uint32_t callTeleJumpFnc(Device& device, const Request& request, const Output& out) {
  const Command* command = findCommand(request.code());
  if (!command)
    return answerUnknownCommand("WEK_TELEGRAM::callTeleJumpFnc", request, out);
  // The minimum is compared with the bytes the caller passed, not the telegram's size field; a
  // SET_ROI request with sizeIn 12 never reaches its handler.
  if (request.sizeIn < command->minRequestSize) {
    log_printf(0x1, 0, "%s: size_in %d smaller than expected: %d.", command->prefix,
               static_cast<int>(request.sizeIn), static_cast<int>(command->minRequestSize));
    return kErrWrongParameter;
  }
  return command->handler(device, request, out);
}

}  // namespace gcbridge::telegram
