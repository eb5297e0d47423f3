/*
 * Draws and drives a pie chart whose pieces, selection, dragging and key steps live in
 * PieChartModel. A paint draws the pie background, each piece as a slice with a soft rim, and a
 * legend box for each labelled piece down the right edge. It also writes a percentage on each
 * piece wider than 25 degrees. A press records the point and hands its clock angle to the model, a
 * move drags, and a release after a drag sends WM_PIE_CHANGED synchronously. A click on a legend
 * box is resolved during the next paint, from the point the press recorded.
 */
#include "pie_chart_ctrl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <cmath>

#include "arial_face.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

// Draws a one-pixel 3-D frame: light on top and left with dark on the other sides when raised, and
// the colours swapped when sunken.
void draw_edge(QPainter& p, const QRect& box, bool sunken, const QPalette& pal) {
  const QColor top_left = sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
  const QColor bottom_right = sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
  p.setPen(top_left);
  p.drawLine(box.topLeft(), box.topRight());
  p.drawLine(box.topLeft(), box.bottomLeft());
  p.setPen(bottom_right);
  p.drawLine(box.bottomLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomRight());
}

}  // namespace

CPieChartCtrl::CPieChartCtrl(QWidget* parent)
    : QWidget(parent), m_crBackground(from_qcolor(system_color(COLOR_BTNFACE))) {
  m_fontLabels = ArialFace(14);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int CPieChartCtrl::AddPiece(COLORREF colour, COLORREF text_colour, double percent,
                            const QString& label, double min_percent) {
  const int result = model_.add_piece(colour, text_colour, percent, label, min_percent);
  update();
  return result;
}

// Legend boxes are squares of the text height, stacked from y 2, with their right edge at width
// minus 2. With height 16, box 2 has its top at 34.
QRect CPieChartCtrl::legend_box(int i, int text_height) const {
  const int right = width() - 2;
  return QRect(right - text_height, 2 + i * text_height, text_height, text_height);
}

void CPieChartCtrl::resizeEvent(QResizeEvent*) { m_rcPie = PieChartModel::pie_rect(rect()); }

void CPieChartCtrl::paintEvent(QPaintEvent*) {
  // The pie rectangle is also computed here, in case the first paint comes before any resize.
  if (m_rcPie.isEmpty()) m_rcPie = PieChartModel::pie_rect(rect());
  QPainter p(this);
  p.fillRect(rect(), system_color(COLOR_BTNFACE));
  p.setPen(Qt::NoPen);
  p.setBrush(to_qcolor(m_crBackground));
  p.drawEllipse(m_rcPie);

  // For a pie 100 pixels wide, the inner rectangle runs from left+3 to left+94, so w is 92.
  const QRect inner(QPoint(m_rcPie.left() + 3, m_rcPie.top() + 3),
                    QPoint(m_rcPie.left() + m_rcPie.width() - 5 - 1, m_rcPie.top() + m_rcPie.height() - 5 - 1));
  const int w = inner.width();
  const QPointF centre(inner.left() + w / 2, inner.top() + inner.height() / 2);
  // The angle a runs clockwise in degrees, so it is negated for Qt. With a at 90 and a 45-degree
  // piece, start16 is -1440 and span16 is -720.
  double a = m_dStartAngle;
  int legend = 0;
  p.setFont(m_fontLabels);
  const QFontMetrics metrics(m_fontLabels);
  for (int i = 0; i < model_.count(); ++i) {
    const CPieChartPiece& piece = model_.piece(i);
    const QColor colour = to_qcolor(piece.m_crColor);
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree.
    const int start16 = static_cast<int>(std::lround(-a * 16)), span16 = static_cast<int>(std::lround(-piece.m_dAngle * 16));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The slice body is drawn inset by 2 pixels without antialiasing.
    p.drawPie(QRectF(centre.x() - w / 2 + 2, centre.y() - w / 2 + 2, w - 4, w - 4), start16, span16);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    // Three 3-pixel arcs, each one pixel wider and more transparent than the last, give the rim a
    // soft edge.
    const int alphas[] = {255, 130, 70};
    for (int k = 0; k < 3; ++k) {
      QColor pen_colour = colour;
      pen_colour.setAlpha(alphas[k]);
      p.setPen(QPen(pen_colour, 3));
      const double d = w - 3 + k;
      p.drawArc(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), start16, span16);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    a += piece.m_dAngle;
    // This keeps the running angle below 360.
    if (a >= 360) a = 359.9;

    if (!piece.m_strLabel.isEmpty()) {
      const int cy = metrics.height();
      const QRect box = legend_box(legend, cy);
      // The recorded click is tested against the box shrunk by one pixel. It is cleared once it
      // selects a piece, and update() paints the new selection.
      if (box.adjusted(1, 1, -1, -1).contains(m_ptLastClick)) {
        model_.select(legend);
        m_ptLastClick = QPoint(-1, -1);
        update();
      }
      // A disabled chart fills its legend boxes with the shade colour.
      p.fillRect(box, isEnabled() ? colour : to_qcolor(piece.m_crShade));
      draw_edge(p, box, legend == model_.selected(), palette());
      p.setPen(system_color(COLOR_WINDOWTEXT));
      // The label is right-aligned, ending 4 pixels left of its box.
      p.drawText(QRect(QPoint(0, box.top()), QPoint(box.left() - 4, box.bottom())),
                 Qt::AlignRight | Qt::AlignVCenter, piece.m_strLabel);
      ++legend;
    }
    if (piece.m_dAngle > 25) {
      // The percentage is of the full circle, so a 90-degree piece reads 25%. It is placed at the
      // middle of the slice's angle.
      const QString text = QString::asprintf("%.f%%", piece.m_dAngle * 100.0 / 360.0);
      const QPoint at = PieChartModel::point_on_circle(m_rcPie, a + 90 - piece.m_dAngle / 2, true);
      p.setPen(to_qcolor(piece.m_crTextColor));
      const QRect text_rect = metrics.boundingRect(text);
      p.drawText(QRect(at.x() - text_rect.width() / 2, at.y() - text_rect.height() / 2,
                       text_rect.width() + 1, text_rect.height()),
                 Qt::AlignCenter, text);
    }
  }
  if (m_bFocus) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void CPieChartCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  const QPoint point = e->position().toPoint();
  m_ptLastClick = point;
  const double angle = PieChartModel::clock_angle(m_rcPie, point);
  update();
  // A press outside the pie still takes the focus and records the point, so a click on a legend
  // box is handled by the paint.
  if (angle < 0) return;
  model_.press(static_cast<int>(angle));
}

void CPieChartCtrl::mouseMoveEvent(QMouseEvent* e) {
  if (!model_.dragging()) return;
  // Off the pie the drag follows the pointer's direction instead of jumping to twelve o'clock.
  model_.move(static_cast<int>(PieChartModel::clock_angle(m_rcPie, e->position().toPoint(), false)));
  update(m_rcPie);
}

void CPieChartCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  // The model reports whether this press became a drag, and the parent is told only then.
  const bool dragged = model_.release();
  m_ptLastClick = QPoint(-1, -1);
  if (dragged) notify_parent();
}

void CPieChartCtrl::keyPressEvent(QKeyEvent* e) {
  // A held key's repeated presses step once each.
  switch (model_.key_down(e->key())) {
    case PieChartModel::KeyResult::NotMine: return QWidget::keyPressEvent(e);
    case PieChartModel::KeyResult::Redraw: update(); break;
    case PieChartModel::KeyResult::Nothing: break;
  }
}

void CPieChartCtrl::keyReleaseEvent(QKeyEvent* e) {
  // A held key reports one release, at its end, however often it repeated.
  if (e->isAutoRepeat()) return;
  // Any key's final release notifies the parent, whether or not the model used that key.
  notify_parent();
  QWidget::keyReleaseEvent(e);
}

void CPieChartCtrl::focusInEvent(QFocusEvent*) {
  m_bFocus = true;
  update();
}

void CPieChartCtrl::focusOutEvent(QFocusEvent*) {
  m_bFocus = false;
  update();
}

// The parent handles the change before this call returns.
void CPieChartCtrl::notify_parent() { win::send_message(parentWidget(), WM_PIE_CHANGED, 0, 0); }

}  // namespace wek::campanel::controls
