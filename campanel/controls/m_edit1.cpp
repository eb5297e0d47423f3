#include "m_edit1.h"

#include <QMouseEvent>

#include "window/edit_focus.h"
#include "window/message_window.h"

namespace wek::campanel::controls {

CMEdit1::CMEdit1(QWidget* parent) : QLineEdit(parent) {
  // textEdited comes for every change by the user, whichever key, menu or drop made it, and
  // never for setText. It comes before textChanged, so a handler of textChanged (the page's
  // change notification) already sees the flag of the change it hears of.
  connect(this, &QLineEdit::textEdited, this, [this] { m_bTyped = true; });
}

void CMEdit1::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_nClickMsg != 0) win::post_message(parentWidget(), m_nClickMsg, 0, 0);
  QLineEdit::mousePressEvent(e);
}

void CMEdit1::focusOutEvent(QFocusEvent* e) {
  // The edit's own context menu taking the focus is not the user leaving the edit: the typed
  // flag stays, and the parent hears of the focus loss when the user does leave.
  if (win::edit_focus_change(this, e) == win::EditFocus::left) {
    m_bTyped = false;
    if (m_nKillFocusMsg != 0) win::post_message(parentWidget(), m_nKillFocusMsg, 0, 0);
  }
  QLineEdit::focusOutEvent(e);
}

}  // namespace wek::campanel::controls
