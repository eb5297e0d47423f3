// Result codes of the GenICam interface driver (component 0x36, driver layer) and the few
// codes with other component or layer bits that it answers with.
#pragma once

#include <cstdint>

namespace gcbridge {

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kErrWrongParameter = 0xA0360001;   // bad value or size
inline constexpr std::uint32_t kErrNullHandle = 0xA0360002;       // HANDLE 0 / null pointer
inline constexpr std::uint32_t kErrWrongSize = 0xA0360006;        // record size
inline constexpr std::uint32_t kErrNullBuffer = 0xA0002001;
inline constexpr std::uint32_t kErrOpenFailed = 0x80362001;       // opened device not found
inline constexpr std::uint32_t kErrNoDriver = 0x80362006;         // unknown handle, no access
inline constexpr std::uint32_t kErrNoAccess = 0x80362009;         // availability check
inline constexpr std::uint32_t kErrCreateEvent = 0x80362020;
inline constexpr std::uint32_t kErrStreaming = 0x80362032;
inline constexpr std::uint32_t kErrAlreadyOpen = 0x80322001;
inline constexpr std::uint32_t kErrImageTimeout = 0xA0322005;
inline constexpr std::uint32_t kErrUnknownCommand = 0x80031020;

// Status words of a queued caller buffer.
inline constexpr std::uint32_t kStatusPending = 0x80362033;
inline constexpr std::uint32_t kStatusDelivered = 0;
inline constexpr std::uint32_t kStatusFailed = 0x80362018;
inline constexpr std::uint32_t kStatusCancelled = 0x80362010;

// GenTL device access status values that let a caller use a device.
inline constexpr std::int32_t kAccessReadWrite = 1;
inline constexpr std::int32_t kAccessOpenReadWrite = 5;
inline bool accessAllowed(std::int32_t status) {
  return status == kAccessReadWrite || status == kAccessOpenReadWrite;
}

inline constexpr std::uint32_t kNoDeviceNumber = 0xFFFFFFFF;
inline constexpr std::uint32_t kDefaultImageTimeoutMs = 200;

}  // namespace gcbridge
