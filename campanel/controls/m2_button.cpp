#include "m2_button.h"

#include <QMouseEvent>
#include <QPointer>

#include "window/message_window.h"

namespace wek::campanel::controls {

void CM2Button::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return CMButton::mousePressEvent(e);
  QPointer<CM2Button> self(this);
  win::send_message(parentWidget(), WM_CONTROL_ACTION, static_cast<WPARAM>(control_id()), 0);
  // The parent may have closed the page that holds the button while it answered.
  if (self) SetCheck(true, true);
}

}  // namespace wek::campanel::controls
