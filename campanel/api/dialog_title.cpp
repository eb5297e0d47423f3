#include "dialog_title.h"

#include <cstring>

namespace wek::campanel {

QString dialog_title(const char* title) {
  if (title == nullptr) return QString::fromUtf8(kDefaultTitle);
  QString text = QString::fromUtf8(title);
  if (text != QLatin1String("UNI")) return text;
  // The UTF-16 string need not be aligned for char16_t: each unit is copied out.
  const char* wide = title + 4;
  QString unicode;
  for (std::size_t i = 0; i < kMaxWideTitle; ++i) {
    char16_t unit;
    std::memcpy(&unit, wide + i * sizeof unit, sizeof unit);
    if (unit == 0) break;
    unicode.append(QChar(unit));
  }
  return unicode;
}

}  // namespace wek::campanel
