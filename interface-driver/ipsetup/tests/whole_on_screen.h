// Whether a widget is shown whole: it and each of its shown labels and fields have at least
// their preferred height, are not cut off by what holds them, and lie on the screen.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace wek::ipsetup::testing {

// What of the widget is not whole, one entry a part; empty when all of it is.
inline QStringList clippedParts(QWidget* widget) {
  QList<QWidget*> parts{widget};
  for (QWidget* w : widget->findChildren<QWidget*>())
    if (qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w)) parts.append(w);
  const QRect screen = widget->screen()->geometry();
  QStringList clipped;
  for (QWidget* w : parts) {
    if (!w->isVisible()) continue;
    const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QRect visible = w->visibleRegion().boundingRect();
    if (w->height() >= w->sizeHint().height() && visible == w->rect() && screen.contains(onScreen)) continue;
    const auto* label = qobject_cast<QLabel*>(w);
    const auto* edit = qobject_cast<QLineEdit*>(w);
    const QString name = label ? label->text() : edit ? edit->text() : QString(w->metaObject()->className());
    clipped << QString("'%1' %2x%3 (preferred height %4) at %5,%6, %7 high visible")
                   .arg(name)
                   .arg(w->width())
                   .arg(w->height())
                   .arg(w->sizeHint().height())
                   .arg(onScreen.x())
                   .arg(onScreen.y())
                   .arg(visible.height());
  }
  return clipped;
}

}  // namespace wek::ipsetup::testing
