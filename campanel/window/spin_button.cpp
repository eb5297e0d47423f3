/*
 * Two auto-repeating buttons call step with +1 or -1. step asks the parent, moves the clamped
 * position, updates the buddy and reports the scroll. A number typed in the buddy is the base of
 * the next step.
 */
#include "spin_button.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "message_window.h"

namespace wek::win {

SpinButton::SpinButton(QWidget* parent, bool horizontal)
    : QWidget(parent), horizontal_(horizontal), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  // RightToLeft puts the up (right-arrow) button, added first, on the right.
  auto* layout = new QBoxLayout(horizontal ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
  down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void SpinButton::set_range(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  set_position(position_);
}

int SpinButton::position() const {
  if (buddy_ != nullptr) {
    bool ok = false;
    const int v = buddy_->text().trimmed().toInt(&ok);
    if (ok) return v;
  }
  return position_;
}

void SpinButton::set_position(int position) {
  // min and max make a downward range clamp too: with 100..0, 150 becomes 100.
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
}

void SpinButton::step(int direction) {
  // In a downward range the up arrow's +1 becomes -1: in 100..0 at 40, up gives 39.
  const int sign = upper_ >= lower_ ? 1 : -1;
  NMUPDOWN nm{{this, static_cast<std::uintptr_t>(control_id(this)), UDN_DELTAPOS}, position(), direction * sign};
  QWidget* parent = parentWidget();
  // The parent may have changed iDelta through the pointer before this answer.
  if (send_message(parent, WM_NOTIFY, nm.hdr.idFrom, as_lparam(&nm)) != 0) return;
  set_position(nm.iPos + nm.iDelta);
  if (buddy_ != nullptr) buddy_->setText(QString::number(position_));
  const UINT scroll = horizontal_ ? WM_HSCROLL : WM_VSCROLL;
  send_message(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<std::uint16_t>(position_)), as_lparam(this));
  send_message(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, 0), as_lparam(this));
}

}  // namespace wek::win
