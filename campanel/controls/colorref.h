// Colours as the pages pass them: 0x00BBGGRR, red in the low byte.
#pragma once

#include <QColor>
#include <cstdint>

namespace wek::campanel::controls {

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline QColor to_qcolor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline COLORREF from_qcolor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

}  // namespace wek::campanel::controls
