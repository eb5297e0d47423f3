#include "slider_popup.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "colorref.h"
#include "theme_helper.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

constexpr int kThickness = 20, kLength = 124, kTrackStart = 12, kTrackLength = 100;

}  // namespace

CSliderPopup::CSliderPopup(QPoint point, int value, win::UINT change_message, win::UINT finish_message,
                           QWidget* owner, bool vertical)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint),
      m_pOwner(owner),
      m_nChangeMsg(change_message),
      m_nFinishMsg(finish_message),
      m_bVertical(vertical) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  m_nValue = std::clamp(value, m_nMin, m_nMax);
  m_nPos = PosFromValue(m_nValue) / 100;
  if (vertical) {
    setGeometry(point.x(), point.y() - m_nPos - kTrackStart, kThickness, kLength);
  } else {
    setGeometry(point.x() - m_nPos - kTrackStart, point.y(), kLength, kThickness);
  }
  // The popup is its own window, not the owner's child, so that it never talks to an owner
  // half torn down; it goes when the owner goes.
  if (owner != nullptr) {
    connect(owner, &QObject::destroyed, this, [this] {
      finished_ = true;
      deleteLater();
    });
  }
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) finish();
  });
  show();
  captured_ = true;
  setFocus(Qt::PopupFocusReason);
}

CSliderPopup::~CSliderPopup() {
  // A popup taken away before its gesture ended still tells its owner, which would otherwise
  // wait for the end for good.
  if (!finished_) {
    finished_ = true;
    win::send_message(m_pOwner, m_nFinishMsg, static_cast<WPARAM>(m_nValue), 0);
  }
}

int CSliderPopup::PosFromValue(int value) const {
  const int range = std::abs(m_nMax - m_nMin);
  return range == 0 ? 0 : static_cast<int>((static_cast<long long>(value) - m_nMin) * 10000 / range);
}

int CSliderPopup::ValueFromPos() const {
  return static_cast<int>(std::abs(m_nMax - m_nMin) * static_cast<double>(m_nPos) / kTrackLength + m_nMin);
}

void CSliderPopup::SetPopupValue(int value, bool notify) {
  if (value < m_nMin || value > m_nMax) return;
  m_nValue = value;
  m_nPos = PosFromValue(value) / 100;
  if (notify) {
    repaint();
    notify_change();
  }
}

void CSliderPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), system_color(COLOR_MENU));
  const bool themed = process_theme_helper().IsAppThemed() != 0;
  const QColor dark = themed ? to_qcolor(0x591B03) : QColor(Qt::black);
  const QColor light = themed ? to_qcolor(0xB99D7F) : to_qcolor(0x666666);
  const int pos = m_nPos;
  // Draws a polyline given along the track (t) and across it (c).
  auto line = [&](QColor colour, std::initializer_list<QPoint> tc) {
    p.setPen(colour);
    const std::vector<QPoint> v(tc);
    for (size_t i = 0; i + 1 < v.size(); ++i) {
      auto xy = [&](QPoint q) { return m_bVertical ? QPoint(q.y(), q.x()) : q; };
      p.drawLine(xy(v[i]), xy(v[i + 1]));
    }
  };
  line(dark, {{12, 7}, {113, 7}});
  line(light, {{12, 6}, {113, 6}});
  line(light, {{pos + 9, 16}, {pos + 17, 16}, {pos + 13, 9}});
  line(dark, {{pos + 8, 15}, {pos + 16, 15}, {pos + 12, 8}, {pos + 8, 15}});
  p.setPen(palette().color(QPalette::Dark));
  p.drawRect(rect().adjusted(0, 0, -2, -2));
  p.setPen(palette().color(QPalette::Light));
  p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void CSliderPopup::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (!captured_ && !rect().contains(at)) return;
  m_nPos = std::clamp((m_bVertical ? at.y() : at.x()) - kTrackStart, 0, kTrackLength);
  m_nValue = ValueFromPos();
  repaint();
  notify_change();
}

void CSliderPopup::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) finish();
}

void CSliderPopup::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      if (m_nValue < m_nMax) m_nValue = std::min(m_nValue + m_nStep, m_nMax);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      if (m_nValue > m_nMin) m_nValue = std::max(m_nValue - m_nStep, m_nMin);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:  // keeps the value reached, like Enter
    case Qt::Key_Space:
      finish();
      return;
    default:
      return QWidget::keyPressEvent(e);
  }
  // The keys change the value; the thumb stays where it is.
  repaint();
  notify_change();
}

void CSliderPopup::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  captured_ = false;
}

void CSliderPopup::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Closed from outside (a click elsewhere closes a popup): the gesture is over.
  finish();
}

void CSliderPopup::notify_change() { win::send_message(m_pOwner, m_nChangeMsg, static_cast<WPARAM>(m_nValue), 0); }

void CSliderPopup::finish() {
  if (finished_) return;
  finished_ = true;
  captured_ = false;
  const int value = m_nValue;
  QPointer<CSliderPopup> self(this);
  hide();  // gives the mouse and keyboard back
  if (!self) return;
  win::send_message(m_pOwner, m_nFinishMsg, static_cast<WPARAM>(value), 0);
}

}  // namespace wek::campanel::controls
