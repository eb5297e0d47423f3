// The messages the custom controls send to their parent window, with their default numbers.
// A page may give a control another number where the control has a member for it.
#pragma once

#include "window/messages.h"

namespace wek::campanel::controls {

// Up/Down in a time edit: wParam the address of an NMUPDOWN, lParam the address of an LRESULT.
inline constexpr win::UINT WM_TIMEEDIT_STEP = 0x8000;
// The unit mark-up of a time edit: wParam the label id, lParam a NUL-terminated wchar_t text
// valid only during the call.
inline constexpr win::UINT WM_TIMEEDIT_TEXT = 0x800E;
// A control's action: wParam the control id or a value, lParam 0 while dragging, 1 on release.
inline constexpr win::UINT WM_CONTROL_ACTION = 0x8001;
// The end of an auto-repeat, or a drag step / release of the timing diagram.
inline constexpr win::UINT WM_REPEAT_DONE = 0x464;

}  // namespace wek::campanel::controls
