// A colour written in mark-up: three decimal numbers separated by commas, a number sign with
// six hexadecimal digits, or one of the colour keywords of CSS. Anything else is black.
#pragma once

#include <QString>

#include "colorref.h"

namespace wek::campanel::controls {

class CXNamedColors {
 public:
  explicit CXNamedColors(const QString& text);
  virtual ~CXNamedColors() = default;
  COLORREF GetRGB() const { return m_color; }

  // The keywords known, in table order.
  static int count();
  static const char* name(int index);

 private:
  COLORREF m_color = 0;
};

}  // namespace wek::campanel::controls
