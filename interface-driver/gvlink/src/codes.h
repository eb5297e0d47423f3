// Result codes of the GigE Vision interface driver (component 0x32) and the few codes of
// other components it answers with.
#pragma once

#include <cstdint>

namespace wek::gvlink {

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kErrWrongParameter = 0xA0320001;
inline constexpr std::uint32_t kErrNullHandle = 0xA0320002;
inline constexpr std::uint32_t kErrInUse = 0x80322001;
inline constexpr std::uint32_t kErrNoDriver = 0x80322006;
inline constexpr std::uint32_t kErrWrongSize = 0x80322007;
inline constexpr std::uint32_t kErrCreateEvent = 0x80322020;
inline constexpr std::uint32_t kErrDeviceOpen = 0x80322032;
inline constexpr std::uint32_t kErrPendingBuffers = 0x80322033;
inline constexpr std::uint32_t kErrImageTimeout = 0xA0322005;
inline constexpr std::uint32_t kErrNoAccess = 0x80002006;
inline constexpr std::uint32_t kErrBufferTooSmall = 0xA0000006;

inline constexpr std::uint32_t kNoDeviceNumber = 0xFFFFFFFF;
inline constexpr std::uint32_t kDefaultImageTimeoutMs = 2666;
inline constexpr std::uint32_t kDefaultTransferTimeoutMs = 1000;
// Log handle of the short-lived discovery and FORCEIP sockets.
inline constexpr std::uint64_t kDiscoveryLogHandle = 8;

}  // namespace wek::gvlink
