/*
 * Converts between 0x00BBGGRR values and QColor, and maps the system colour indexes to roles of
 * the application palette.
 */
#include "colorref.h"

#include <QApplication>
#include <QPalette>

namespace wek::campanel::controls {

// The alpha is dropped.
COLORREF from_qcolor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

QColor system_color(int index) {
  // The palette is read at each call, so the colours follow palette changes.
  const QPalette palette = QApplication::palette();
  switch (index) {
    case COLOR_MENU: return palette.color(QPalette::Window);
    case COLOR_WINDOW: return palette.color(QPalette::Base);
    case COLOR_BTNFACE: return palette.color(QPalette::Button);
    case COLOR_BTNSHADOW: return palette.color(QPalette::Mid);
    case COLOR_BTNTEXT: return palette.color(QPalette::ButtonText);
    case COLOR_BTNHIGHLIGHT: return palette.color(QPalette::Light);
    case COLOR_3DDKSHADOW: return palette.color(QPalette::Shadow);
    case COLOR_3DLIGHT: return palette.color(QPalette::Midlight);
    case COLOR_WINDOWTEXT: return palette.color(QPalette::WindowText);
    case COLOR_INFOTEXT: return palette.color(QPalette::ToolTipText);
    case COLOR_INFOBK: return palette.color(QPalette::ToolTipBase);
    default: return Qt::black;
  }
}

}  // namespace wek::campanel::controls
