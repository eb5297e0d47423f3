/*
 * Reads and writes the dialog corner in the settings store under a key made from the camera's
 * serial number, and pulls a corner back inside a screen rectangle.
 */
#include "dialog_position.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <string>

#include "wek/platform/registry.h"

namespace wek::campanel {
namespace {

platform::RegistryKey position_key(std::uint32_t serial) {
  char key[64];
  // The serial goes into the key path in lowercase hexadecimal.
  std::snprintf(key, sizeof key, "Software\\WEK\\TQ5 %x\\Dialog", serial);
  return platform::RegistryKey(key);
}

}  // namespace

QPoint stored_position(std::uint32_t serial) {
  const platform::RegistryKey key = position_key(serial);
  return QPoint(static_cast<std::int32_t>(key.get_number("XPos").value_or(0)),
                static_cast<std::int32_t>(key.get_number("YPos").value_or(0)));
}

void store_position(std::uint32_t serial, QPoint corner) {
  platform::RegistryKey key = position_key(serial);
  // A negative coordinate is stored as its 32-bit unsigned pattern; stored_position casts it back
  // to int32, so it round-trips.
  key.set_number("XPos", static_cast<std::uint32_t>(corner.x()));
  key.set_number("YPos", static_cast<std::uint32_t>(corner.y()));
}

QPoint clamp_position(QPoint corner, QSize box, QRect screen) {
  // Right and bottom edges are exclusive here, as the desktop's rectangles are.
  const long long left = screen.left(), top = screen.top();
  const long long right = left + screen.width(), bottom = top + screen.height();
  // Computed in long long, so a corner plus a box size cannot overflow int.
  const long long x = std::max<long long>(corner.x(), left), y = std::max<long long>(corner.y(), top);
  // Example: screen 0,0 1920 x 1080, box 200 x 200, corner (1800, -10): y becomes 0, and because
  // 1800 + 200 exceeds 1920, x becomes 1720. A box larger than the screen ends with its right or
  // bottom edge on the screen's edge.
  const bool outside = corner.x() < left || corner.y() < top || x + box.width() > right || y + box.height() > bottom;
  if (!outside) return corner;
  return QPoint(static_cast<int>(x + box.width() > right ? right - box.width() : x),
                static_cast<int>(y + box.height() > bottom ? bottom - box.height() : y));
}

QRect virtual_screen() {
  QRect all;
  // Uniting with the initial null rectangle yields the first screen's geometry unchanged.
  for (const QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  return all;
}

}  // namespace wek::campanel
