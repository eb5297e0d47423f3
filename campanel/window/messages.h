// The window messages the controls, pages and dialogs exchange, with the numbers, wParam and
// lParam meanings of the desktop window API they were designed for, so that a control tells
// its parent what it has to say in the same words on every platform.
#pragma once

#include <cstdint>

#include "wek/platform/window_sink.h"

namespace wek::win {

using LRESULT = std::intptr_t;
using UINT = std::uint32_t;

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;

// Notification codes carried in the high word of WM_COMMAND's wParam, or in NMHDR::code.
inline constexpr std::uint16_t BN_CLICKED = 0;
inline constexpr std::uint16_t EN_SETFOCUS = 0x0100;
inline constexpr std::uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr std::uint16_t EN_CHANGE = 0x0300;
inline constexpr std::uint16_t CBN_SELCHANGE = 1;
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);

// Scroll codes in the low word of WM_HSCROLL / WM_VSCROLL; the high word holds the position.
inline constexpr std::uint16_t SB_THUMBPOSITION = 4;
inline constexpr std::uint16_t SB_ENDSCROLL = 8;

// Header of a WM_NOTIFY message: lParam is its address; wParam the sender's control id.
struct NMHDR {
  void* hwndFrom;  // the sending control
  std::uintptr_t idFrom;
  UINT code;
};

// UDN_DELTAPOS of a spin control: its position and the proposed change. A handler may change
// iDelta; a non-zero result refuses the step.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

constexpr WPARAM MAKEWPARAM(std::uint16_t low, std::uint16_t high) {
  return static_cast<WPARAM>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
}
constexpr std::uint16_t LOWORD(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t HIWORD(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }

}  // namespace wek::win
