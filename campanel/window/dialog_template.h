// Dialog templates: a window's controls with their ids, texts, places and sizes in dialog
// units, made into widgets. Each control tells the window it belongs to what the user did
// with WM_COMMAND (wParam: id and notification code, lParam: the control), as the pages
// expect of standard controls.
#pragma once

#include <QFont>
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
// Edit of an integer: the user can type digits only (accept_integer_input).
inline constexpr std::uint32_t kNumber = 0x20;
// With kNumber: the integer may be negative, a '-' in front of the digits is taken too.
inline constexpr std::uint32_t kSigned = 0x40;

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

// The one font of the library's dialogs, whatever the application's own font is: texts are
// measured in it and dialog units come from it.
QFont dialog_font();

// Dialog units of a font: a horizontal unit is a quarter of the font's average character
// width (that of "A".."Z" and "a".."z", rounded), a vertical unit an eighth of its height;
// conversions round to the nearest pixel, a rectangle's edges each on its own.
struct DialogUnits {
  int base_x = 0, base_y = 0;
  static DialogUnits of(const QFont& font);
  int x(int units) const;
  int y(int units) const;
  QRect rect(int x, int y, int cx, int cy) const;
};

// Conversions in the units of dialog_font().
int dialog_units_to_pixels_x(int units);
int dialog_units_to_pixels_y(int units);
QRect dialog_units_to_pixels(int x, int y, int cx, int cy);

// Gives `window` the dialog font, the template's caption and size, and makes its controls as
// direct children.
void create_controls(MessageWindow& window, const DialogTemplate& dialog);

}  // namespace wek::win
