// Colours as the pages pass them: 0x00BBGGRR values, and the few system colours the controls
// paint with, taken from the application palette.
#pragma once

#include <QColor>
#include <cstdint>

namespace wek::campanel::controls {

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

inline QColor to_qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF from_qcolor(const QColor& c);

// System colour indexes the controls use.
inline constexpr int COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
                     COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21,
                     COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_WINDOWTEXT = 8;
// The colour of a system colour index in the application's palette (black for unknown ones).
QColor system_color(int index);

}  // namespace wek::campanel::controls
