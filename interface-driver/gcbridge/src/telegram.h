// Camera command telegrams: the record format, its size and checksum rules, the response a
// handler builds, and the dispatch table from command code to handler.
//
// A telegram (request or response), little-endian:
//   0  u16 code   low byte the command group (0x10 to 0x1F), high byte the command
//   2  u16 size   of the whole telegram, checksum included
//   4  ...        command fields
//   size-1  u8    checksum: sum of all preceding bytes modulo 256
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace gcbridge {

class Device;

namespace telegram {

inline constexpr std::uint32_t kMinSize = 5;          // code, size, checksum
inline constexpr std::uint32_t kMaxRequestSize = 511;
inline constexpr std::uint32_t kMaxResponseSize = 512;
inline constexpr std::uint16_t kResponseBit = 0x0080;
inline constexpr std::uint16_t kErrorResponseBits = 0x00C0;
inline constexpr std::size_t kCodeOffset = 0;
inline constexpr std::size_t kSizeOffset = 2;
inline constexpr std::size_t kPayloadOffset = 4;

std::uint16_t getU16(const std::uint8_t* p);
std::uint32_t getU32(const std::uint8_t* p);
void putU16(std::uint8_t* p, std::uint16_t v);
void putU32(std::uint8_t* p, std::uint32_t v);

// Sum of the bytes modulo 256.
std::uint8_t checksum(std::span<const std::uint8_t> bytes);

// The request as the dispatcher hands it to a handler.
struct Request {
  const std::uint8_t* data;
  std::uint32_t sizeIn;   // bytes the caller passed
  std::uint16_t code() const { return getU16(data + kCodeOffset); }
  std::uint16_t msgSize() const { return getU16(data + kSizeOffset); }
};

struct Output {
  std::uint8_t* data;
  std::uint32_t sizeOut;
};

// A handler's response of a fixed size: the request's code and the response size in front,
// everything not set 0. send() sets the response bits and the checksum and copies what fits.
class Response {
 public:
  Response(std::uint16_t requestCode, std::uint16_t size);
  std::uint8_t* payload() { return bytes_; }
  std::uint16_t size() const { return size_; }
  void putU16(std::size_t offset, std::uint16_t v);
  void putU32(std::size_t offset, std::uint32_t v);
  void putS16(std::size_t offset, std::int16_t v);
  // Copies at most fieldSize - 1 characters and a terminating 0.
  void putText(std::size_t offset, const std::string& text, std::size_t fieldSize);
  // Completes the response (0x0080, or 0x00C0 when `error`) and copies it to the caller:
  // all of it, or the first sizeOut bytes with a log line when the caller's buffer is smaller.
  void send(const char* prefix, const Output& out, bool error = false);

 private:
  std::uint16_t size_;
  std::uint8_t bytes_[kMaxResponseSize] = {};
};

using Handler = std::uint32_t (*)(Device& device, const Request& request, const Output& out);

struct Command {
  std::uint16_t code;
  const char* name;             // "GET_CAMERA_TYPE"
  std::uint16_t responseSize;   // 0: the command answers nothing
  std::uint16_t minRequestSize; // shorter requests are refused before the handler runs
  Handler handler;
  const char* prefix;           // the handler's log prefix
};

// The table of every served command code (46 entries), built once.
std::span<const Command> commands();
// The entry for a code, or null.
const Command* findCommand(std::uint16_t code);

// Checks the sizes of a request and its response buffer; 0 or 0xA0360001 (logged).
std::uint32_t checkSizes(const std::uint8_t* request, std::uint32_t sizeIn, std::uint32_t sizeOut);

// Looks the code up and runs its handler on the caller's thread; a code not in the table
// gets the error response (code with 0x00C0, size out, nothing else) and 0x80031020.
std::uint32_t callTeleJumpFnc(Device& device, const Request& request, const Output& out);

// The error response to a code that is not served: the code with 0x00C0 set at offset 0
// and the caller's output size at offset 2, nothing else; returns 0x80031020.
std::uint32_t answerUnknownCommand(const char* prefix, const Request& request, const Output& out);

}  // namespace telegram
}  // namespace gcbridge
