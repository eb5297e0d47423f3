// Dialog templates: a window's controls with their ids, texts, places and sizes in dialog
// units, made into widgets. Each control tells the window it belongs to what the user did
// with WM_COMMAND (wParam: id and notification code, lParam: the control), as the pages
// expect of standard controls.
#pragma once

#include <QRect>
#include <cstdint>
#include <span>

#include "message_window.h"

namespace wek::win {

enum class ControlType {
  push_button,
  default_push_button,
  check_box,
  radio_button,  // radio buttons from one with kGroup to the next form one group
  group_box,
  text,
  edit,
  combo_box,  // a drop-down list
  spin,       // a SpinButton (spin_button.h)
  tab,
  picture,    // a bitmap or a place a control of our own takes later
};

// Style bits of a control.
inline constexpr std::uint32_t kGroup = 0x1;     // starts a group (radio buttons)
inline constexpr std::uint32_t kDisabled = 0x2;
inline constexpr std::uint32_t kHidden = 0x4;
inline constexpr std::uint32_t kReadOnly = 0x8;  // edit
inline constexpr std::uint32_t kHorizontal = 0x10;  // spin: left and right arrows

struct ControlTemplate {
  int id;
  ControlType type;
  const char* text;  // caption, or null
  int x, y, cx, cy;  // dialog units
  std::uint32_t style = 0;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy;  // dialog units
  std::span<const ControlTemplate> controls;
};

// The one conversion from dialog units to pixels: the templates were laid out for an 8-point
// font whose average character is 6 x 13 pixels; a horizontal unit is a quarter of the width,
// a vertical unit an eighth of the height, rounded to the nearest pixel.
int dialog_units_to_pixels_x(int units);
int dialog_units_to_pixels_y(int units);
QRect dialog_units_to_pixels(int x, int y, int cx, int cy);

// Gives `window` the template's caption and size and makes its controls as direct children.
void create_controls(MessageWindow& window, const DialogTemplate& dialog);

}  // namespace wek::win
