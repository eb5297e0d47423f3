#include "m_edit1.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "window/message_window.h"

namespace wek::campanel::controls {

void CMEdit1::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_nClickMsg != 0) win::post_message(parentWidget(), m_nClickMsg, 0, 0);
  QLineEdit::mousePressEvent(e);
}

void CMEdit1::keyPressEvent(QKeyEvent* e) {
  // A typed character, not a cursor or editing key.
  if (!e->text().isEmpty() && e->text().at(0).isPrint()) m_bTyped = true;
  QLineEdit::keyPressEvent(e);
}

void CMEdit1::focusOutEvent(QFocusEvent* e) {
  m_bTyped = false;
  if (m_nKillFocusMsg != 0) win::post_message(parentWidget(), m_nKillFocusMsg, 0, 0);
  QLineEdit::focusOutEvent(e);
}

}  // namespace wek::campanel::controls
