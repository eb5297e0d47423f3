/*
 * Draws the scrolling plot from two pictures of client size: Reset paints frame, dotted rows and
 * labels into the grid picture and clears the trace picture, and AppendPoint scrolls the trace
 * left and draws one segment at its right end. ScopeModel supplies every row and column, so the
 * setters of range, units and colours end in Reset, which also clears the trace. paintEvent
 * combines both pictures with the set-point line and handle, and the mouse handlers move the set
 * point through the model and tell the parent.
 */
#include "scope.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "arial_face.h"
#include "control_messages.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

const QColor kSetpointRed(255, 0, 0);

}  // namespace

QFont COScopeCtrl::LabelFont() { return ArialFace(14, QFont::Light); }

// The flag references are bound to the model's own flags, so setting them through the control
// changes what the model tests.
COScopeCtrl::COScopeCtrl() : m_bShowSetpoint(model_.m_bShowSetpoint), m_bSetpointDraggable(model_.m_bSetpointDraggable) {}

bool COScopeCtrl::Create(std::uint32_t, const QRect& rect, QWidget* parent, int id) {
  if (parent == nullptr) return false;
  setParent(parent);
  win::set_control_id(this, id);
  setGeometry(rect);
  // Sized before Reset so the grid is drawn for the new geometry.
  model_.resize(rect.width(), rect.height());
  show();
  Reset();
  return true;
}

void COScopeCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  model_.resize(width(), height());
  // model_.resize restores the default plot rectangle, so the left edge is placed again.
  place_plot();
}

void COScopeCtrl::place_plot() {
  model_.place_plot_left();
  // The limit labels stand right-aligned before the plot and the value-axis label centred
  // between the control's edge and the plot: a label wider than the room the rule of thumb
  // left (a minus sign, a wide font) moves the plot right so that it shows whole.
  const QFontMetrics label_metrics(LabelFont());
  const int widest = std::max({label_metrics.horizontalAdvance(model_.upper_label()),
                               label_metrics.horizontalAdvance(model_.lower_label()),
                               label_metrics.horizontalAdvance(m_strYUnits)});
  // Example: a widest label of 30 px on a client starting at 0 needs the plot to start at 34 or
  // later; the width is recomputed because setLeft keeps the right edge.
  if (model_.plot_left() < model_.m_rectClient.left() + widest + kLabelGap) {
    model_.m_rectPlot.setLeft(model_.m_rectClient.left() + widest + kLabelGap);
    model_.m_nPlotWidth = model_.m_rectPlot.right() - model_.m_rectPlot.left();
  }
}

void COScopeCtrl::Reset() {
  if (width() <= 0 || height() <= 0) return;
  const QColor back = to_qcolor(m_crBackColor), grid = to_qcolor(m_crGridColor);
  // The grid picture is made once, at the size the control has then, and refilled on each Reset.
  if (m_bmpGrid.isNull()) m_bmpGrid = QImage(size(), QImage::Format_RGB32);
  if (m_bmpGrid.isNull()) return;
  m_bmpGrid.fill(back);
  place_plot();
  const int left = model_.plot_left(), top = model_.plot_top(), right = model_.plot_right(),
            bottom = model_.plot_bottom();

  QPainter p(&m_bmpGrid);
  p.setPen(grid);
  // The frame closes on its start point, its right side one pixel past plot_right.
  p.drawPolyline(QPolygon({QPoint(left, top), QPoint(right + 1, top), QPoint(right + 1, bottom), QPoint(left, bottom),
                           QPoint(left, top)}));
  for (int y : model_.grid_rows()) {
    // One dot in every four pixels.
    for (int x = left; x < right; x += 4) p.drawPoint(x, y);
  }
  // Every background first: a label's box, taller than its letters, never wipes out part of
  // a neighbour drawn before it.
  const std::vector<ScopeLabel> labels = Labels();
  for (const ScopeLabel& label : labels) p.fillRect(label.box, back);
  p.setFont(LabelFont());
  for (const ScopeLabel& label : labels) p.drawText(label.origin, label.text);
  p.end();

  // The trace picture is cleared too, so each Reset starts the trace afresh.
  if (m_bmpPlot.isNull()) m_bmpPlot = QImage(size(), QImage::Format_RGB32);
  if (!m_bmpPlot.isNull()) m_bmpPlot.fill(back);
  update();
}

std::vector<ScopeLabel> COScopeCtrl::Labels() const {
  const QFontMetrics m(LabelFont());
  const int left = model_.plot_left(), top = model_.plot_top(), right = model_.plot_right(),
            bottom = model_.plot_bottom();
  std::vector<ScopeLabel> out;
  auto add = [&](const QString& s, int x, int y_top, Qt::Alignment align) {
    const int w = m.horizontalAdvance(s);
    // Right alignment ends the text at x, centring puts its middle there, otherwise it starts at
    // x; the baseline sits one ascent below the box top.
    const int x0 = align & Qt::AlignRight ? x - w : align & Qt::AlignHCenter ? x - w / 2 : x;
    out.push_back({s, QRect(x0, y_top, w, m.height()), QPoint(x0, y_top + m.ascent())});
  };
  add(model_.upper_label(), left - kLabelGap, top - 5, Qt::AlignRight);
  // The lower limit's baseline lands 3 px below the plot's bottom; the y-units label is centred
  // between the control's left edge and the plot.
  add(model_.lower_label(), left - kLabelGap, bottom + 3 - m.ascent(), Qt::AlignRight);
  add(model_.time_label(), left - 7, bottom + 4, Qt::AlignLeft);
  add(QStringLiteral("0"), right + 3, bottom + 4, Qt::AlignRight);
  add(m_strXUnits, right - 15, bottom + 4, Qt::AlignHCenter);
  add(m_strYUnits, (left + model_.m_rectClient.left()) / 2, top + 20 - m.ascent(), Qt::AlignHCenter);
  return out;
}

double COScopeCtrl::AppendPoint(double value) {
  const double before = m_dCurrentValue;
  m_dCurrentValue = value;
  // The first value also serves as the previous one, so the first segment is flat.
  if (m_bFirstPoint) {
    m_dPreviousValue = value;
    m_bFirstPoint = false;
  }
  if (!m_bmpPlot.isNull()) {
    const int left = model_.plot_left(), top = model_.plot_top(), right = model_.plot_right(),
              bottom = model_.plot_bottom(), shift = model_.m_nShiftPixels;
    const QColor back = to_qcolor(m_crBackColor);
    QPainter p(&m_bmpPlot);
    // Copying the strip from m_nShiftPixels further right and drawing it at the left edge scrolls
    // the trace left; the uncovered right columns then get the background.
    const QImage strip = m_bmpPlot.copy(left + shift, top + 1, model_.m_nPlotWidth, model_.m_nPlotHeight);
    p.drawImage(left, top + 1, strip);
    p.fillRect(QRect(QPoint(right - shift, top), QPoint(right - 1, bottom - 1)), back);
    // value_y puts a value that is not a number far below the plot, so the column under the plot
    // is cleared for it.
    const int y0 = model_.value_y(m_dPreviousValue) - 1, y1 = model_.value_y(m_dCurrentValue) - 1;
    // A reading that is not a number leaves a gap in the trace.
    if (!std::isnan(m_dPreviousValue) && !std::isnan(m_dCurrentValue)) {
      p.setPen(to_qcolor(m_crPlotColor));
      p.drawLine(right - model_.m_nSegmentStartInset, y0, right - model_.m_nSegmentEndInset, y1);
    }
    // What lies outside the plot is cleared again.
    if (y0 <= top || y1 <= top) p.fillRect(QRect(QPoint(right - 3, 0), QPoint(right - 1, top)), back);
    if (y0 >= bottom || y1 >= bottom) {
      p.fillRect(QRect(QPoint(right - 3, bottom + 1), QPoint(right - 1, model_.m_nClientHeight)), back);
    }
    m_dPreviousValue = m_dCurrentValue;
  }
  update();
  return before;
}

void COScopeCtrl::SetRange(double lower, double upper, std::int32_t decimals) {
  model_.set_range(lower, upper, decimals);
  Reset();
}

void COScopeCtrl::SetSetpoint(std::int32_t setpoint) {
  model_.m_nSetpoint = setpoint;
  // The set-point line is painted by paintEvent, not kept in the grid picture, so a repaint is
  // enough.
  update();
}

void COScopeCtrl::SetXUnits(const QString& units) {
  m_strXUnits = units;
  Reset();
}

void COScopeCtrl::SetYUnits(const QString& units) {
  m_strYUnits = units;
  Reset();
}

void COScopeCtrl::SetBackgroundColor(COLORREF color) {
  m_crBackColor = color;
  Reset();
}

void COScopeCtrl::SetGridColor(COLORREF color) {
  m_crGridColor = color;
  Reset();
}

void COScopeCtrl::SetPlotColor(COLORREF color) {
  m_crPlotColor = color;
  Reset();
}

void COScopeCtrl::paintEvent(QPaintEvent*) {
  QImage picture(size(), QImage::Format_RGB32);
  picture.fill(to_qcolor(m_crBackColor));
  QPainter p(&picture);
  if (!m_bmpGrid.isNull()) p.drawImage(0, 0, m_bmpGrid);
  if (!m_bmpPlot.isNull()) {
    // ORed in: with the default black background the empty trace pixels leave the grid unchanged.
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(0, 0, m_bmpPlot);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (model_.m_bShowSetpoint) {
    const int y = model_.setpoint_y(), right = model_.plot_right();
    p.setPen(kSetpointRed);
    p.drawLine(model_.plot_left() + 1, y, right + 1, y);
    if (model_.m_bSetpointDraggable) {
      p.setBrush(kSetpointRed);
      p.drawPolygon(QPolygon({QPoint(right - 6, y), QPoint(right + 1, y - 4), QPoint(right + 1, y + 4)}), Qt::OddEvenFill);
      // hits_handle tests a small box from this corner, so the handle can be grabbed only after a
      // paint has shown it.
      model_.m_ptHandle = QPoint(right - 6, y - 4);
    }
  }
  p.end();
  QPainter(this).drawImage(0, 0, picture);
}

void COScopeCtrl::notify(int released) {
  // The set point is sign-extended through intptr_t into wParam; lParam carries the released flag.
  win::send_message(parentWidget(), WM_CONTROL_ACTION, static_cast<WPARAM>(static_cast<std::intptr_t>(model_.m_nSetpoint)),
                    released);
}

void COScopeCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && model_.hits_handle(e->position().toPoint())) {
    // The widget keeps the mouse while the button is down.
    model_.m_bDragging = true;
  }
  QWidget::mousePressEvent(e);
}

void COScopeCtrl::mouseMoveEvent(QMouseEvent* e) {
  // drag_to returns false unless a handle drag runs and the row lies within the plot, so other
  // moves neither notify nor repaint.
  if (model_.drag_to(e->position().toPoint().y())) {
    notify(0);
    update();
  }
  QWidget::mouseMoveEvent(e);
}

void COScopeCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Any left release ends the drag state, but the parent hears of it only for a drag while the
    // set point is shown.
    if (model_.m_bShowSetpoint && model_.m_bDragging) notify(1);
    model_.m_bDragging = false;
  }
  QWidget::mouseReleaseEvent(e);
}

}  // namespace wek::campanel::controls
