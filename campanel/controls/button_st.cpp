#include "button_st.h"

#include <QEnterEvent>
#include <QIcon>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "button_icons.h"
#include "window/message_window.h"

namespace wek::campanel::controls {

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {
  ResetStateColors(false);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] { on_clicked(); });
}

int CButtonST::control_id() const { return win::control_id(this); }

int CButtonST::SetIconWithSize(int id, int width, int height, int second_id, int second_width,
                               int second_height) {
  m_Icons = {};
  QPixmap first = button_icon(id, QSize(width, height));
  if (first.isNull()) {
    update();
    return BTNST_INVALIDRESOURCE;
  }
  m_Icons[0] = first;
  if (second_id == BTNST_AUTO_DARKER) {
    m_Icons[1] = darker_icon(first);
  } else if (second_id == BTNST_AUTO_GRAY) {
    m_Icons[1] = grey_icon(first);
  } else if (second_id != 0) {
    m_Icons[1] = button_icon(second_id, QSize(second_width, second_height));
  }
  update();
  return BTNST_OK;
}

void CButtonST::SetCheck(bool checked, bool repaint) {
  if (!m_bCheckBox) return;
  m_bChecked = checked;
  if (repaint) update();
}

int CButtonST::SetFlatStyle(bool flat, bool repaint) {
  m_bFlat = flat;
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetStateColor(int index, COLORREF colour, bool repaint) {
  if (index < 0 || index > 5) return BTNST_INVALIDINDEX;
  m_crColors[static_cast<size_t>(index)] = colour;
  if (repaint) update();
  return BTNST_OK;
}

void CButtonST::ResetStateColors(bool repaint) {
  const COLORREF face = from_qcolor(system_color(COLOR_BTNFACE));
  const COLORREF text = from_qcolor(system_color(COLOR_BTNTEXT));
  m_crColors = {face, text, face, text, face, text};
  if (repaint) update();
}

void CButtonST::PaintBackground(QPainter& p, QRect& rect) {
  if (!m_bFlat && (m_bFocused || isDefault())) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    rect.adjust(1, 1, -1, -1);
  }
  int index = BTNST_COLOR_BK_OUT;
  if (m_bMouseOver || m_bPressed) {
    index = BTNST_COLOR_BK_IN;
  } else if (m_bFocused) {
    index = BTNST_COLOR_BK_FOCUS;
  }
  p.fillRect(rect, to_qcolor(m_crColors[static_cast<size_t>(index)]));
}

void CButtonST::PaintBorder(QPainter& p, const QRect& r) {
  const QColor shadow = system_color(COLOR_BTNSHADOW), highlight = system_color(COLOR_BTNHIGHLIGHT);
  auto edge_3d = [&](QColor top_left, QColor bottom_right) {
    p.setPen(top_left);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(bottom_right);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  };
  if (m_bPressed) {
    if (!m_bFlat) {
      p.setPen(shadow);
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (m_bDrawBorder) {
      edge_3d(shadow, highlight);
    }
    return;
  }
  if (m_bFlat) {
    if (m_bMouseOver && m_bDrawBorder) edge_3d(highlight, shadow);
    return;
  }
  // The raised look: highlight and light above and left, dark shadow and shadow below and right.
  const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
  auto polyline = [&](QColor c, std::initializer_list<QPoint> points) {
    p.setPen(c);
    const std::vector<QPoint> v(points);
    for (size_t i = 0; i + 1 < v.size(); ++i) p.drawLine(v[i], v[i + 1]);
  };
  polyline(highlight, {{left, bottom - 1}, {left, top}, {right, top}});
  polyline(system_color(COLOR_3DLIGHT), {{left + 1, bottom - 1}, {left + 1, top + 1}, {right, top + 1}});
  polyline(system_color(COLOR_3DDKSHADOW), {{left, bottom - 1}, {right - 1, bottom - 1}, {right - 1, top - 1}});
  polyline(shadow, {{left + 1, bottom - 2}, {right - 2, bottom - 2}, {right - 2, top}});
}

void CButtonST::PaintIcon(QPainter& p, const QRect& rect) {
  const bool use_second = !m_Icons[1].isNull() && !m_bPressed && (m_bCheckBox || !m_bMouseOver);
  const QPixmap& icon = m_Icons[use_second ? 1 : 0];
  // Without a caption the icon sits in the middle.
  QRect place(rect.left() + (rect.width() - icon.width()) / 2, rect.top() + (rect.height() - icon.height()) / 2,
              icon.width(), icon.height());
  if (m_bPressed && !m_bCheckBox) place.translate(m_nPressOffsetX, m_nPressOffsetY);
  if (m_bDisabled) {
    p.drawPixmap(place, QIcon(icon).pixmap(icon.size(), QIcon::Disabled));
  } else {
    p.drawPixmap(place, icon);
  }
}

void CButtonST::paintEvent(QPaintEvent*) {
  m_bPressed = m_bCheckBox ? (isDown() || m_bChecked) : isDown();
  m_bFocused = hasFocus();
  m_bDisabled = !isEnabled();
  QPainter p(this);
  QRect work = rect();
  PaintBackground(p, work);
  PaintBorder(p, work);
  if (!m_Icons[0].isNull()) PaintIcon(p, rect());
  if (m_bFocused && (!m_bFlat || m_bFlatFocus)) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = work.adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void CButtonST::enterEvent(QEnterEvent* e) {
  QPushButton::enterEvent(e);
  if (!m_bFlat || m_bMouseOver) return;
  // A press that began elsewhere does not light the button up.
  if ((e->buttons() & Qt::LeftButton) != 0) return;
  m_bMouseOver = true;
  update();
}

void CButtonST::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  end_hover();
}

void CButtonST::focusOutEvent(QFocusEvent* e) {
  QPushButton::focusOutEvent(e);
  end_hover();
}

void CButtonST::changeEvent(QEvent* e) {
  QPushButton::changeEvent(e);
  if (e->type() == QEvent::EnabledChange && !isEnabled()) end_hover();
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) end_hover();
  if (e->type() == QEvent::PaletteChange) ResetStateColors(true);
}

void CButtonST::end_hover() {
  if (!m_bFlat || !m_bMouseOver) return;
  m_bMouseOver = false;
  update();
}

void CButtonST::on_clicked() {
  setFocus(Qt::MouseFocusReason);
  if (m_bCheckBox) {
    m_bChecked = !m_bChecked;
    update();
  }
  win::send_message(parentWidget(), win::WM_COMMAND,
                    win::MAKEWPARAM(static_cast<std::uint16_t>(control_id()), win::BN_CLICKED), win::as_lparam(this));
}

}  // namespace wek::campanel::controls
