/*
 * Gives a widget the read-only look by changing its own palette: a light grey base and black text
 * in every colour group.
 */
#include "small_widgets.h"

#include <QPalette>

namespace wek::ipsetup {

void setReadOnlyLook(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor("#f0f0f0"), Qt::SolidPattern));
  palette.setColor(QPalette::All, QPalette::Text, Qt::black);
  widget->setPalette(palette);
}

}  // namespace wek::ipsetup
