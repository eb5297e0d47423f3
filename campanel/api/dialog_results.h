// Result codes of the settings dialog library (component 0x0A, library layer).
#pragma once

#include <cstdint>

namespace wek::campanel {

inline constexpr std::uint32_t WEK_ERROR_DLG_INVALID_HANDLE = 0xA00A3002;
inline constexpr std::uint32_t WEK_ERROR_DLG_WRONG_RECORD = 0x800A3002;
inline constexpr std::uint32_t WEK_ERROR_DLG_ALREADY_OPEN = 0x800A3009;
inline constexpr std::uint32_t WEK_ERROR_DLG_TIMEOUT = 0xA00A3005;

}  // namespace wek::campanel
