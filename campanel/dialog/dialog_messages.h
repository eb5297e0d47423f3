// The private window messages through which the dialog library's exports reach a dialog.
#pragma once

#include "window/messages.h"

namespace wek::campanel {

inline constexpr win::UINT WM_DLG_ENABLE = 0x80C8;          // wParam: enable flag
inline constexpr win::UINT WM_DLG_RELOAD = 0x80C9;          // the record copy changed
inline constexpr win::UINT WM_DLG_GETSTATUS = 0x80CA;       // lParam: address of a 32-bit status
inline constexpr win::UINT WM_DLG_NEXTSTATUSLINE = 0x80CB;  // a click on the status line

}  // namespace wek::campanel
