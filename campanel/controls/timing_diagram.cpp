/*
 * Draws a delay and exposure timing diagram into an off-screen image and lets the user drag its
 * handles. A TimingDiagramModel holds the times, scale and drag state. Each setter updates the
 * model and redraws, and mouse events hand the model positions relative to the image's corner.
 * When the model answers a move with a nonzero value, the diagram is redrawn and the value is
 * posted to the parent as WM_REPEAT_DONE. Drawing waits for Create, and paintEvent copies the
 * image and frames it.
 */
#include "timing_diagram.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "arial_face.h"
#include "control_messages.h"
#include "theme_helper.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

// Greys for a disabled bar and the sunken frame, and the frame colour used when the application is
// themed.
const QColor kButtonShadow = QColor(160, 160, 160);
const QColor kButtonFace = QColor(240, 240, 240);
const QColor kThemedFrame = QColor(127, 157, 185);

}  // namespace

// The image sits two pixels in from (x, y), which leaves room for the frame drawn around it.
CTimeWin::CTimeWin(QWidget* parent, std::int32_t x, std::int32_t y, std::int64_t max_time, std::int32_t time_base)
    : QWidget(parent), model_(max_time, time_base), m_nLeft(x + 2), m_nTop(y + 2) {}

bool CTimeWin::Create(const QRect& rect, QWidget* parent, int id) {
  m_nCtrlId = id;
  model_.set_size(rect.width(), rect.height());
  if (parent != nullptr && parent != parentWidget()) setParent(parent);
  win::set_control_id(this, id);
  setGeometry(rect);
  created_ = true;
  return true;
}

void CTimeWin::SetDelay(std::int64_t value, int index) {
  model_.SetDelay(value, index);
  RenderDiagram();
}

void CTimeWin::SetExposure(std::int64_t value, int index) {
  model_.SetExposure(value, index);
  RenderDiagram();
}

void CTimeWin::SetTimeBase(std::int32_t time_base) {
  model_.m_nTimeBase = time_base;
  RenderDiagram();
}

void CTimeWin::RenderDiagram() {
  // Nothing is drawn before the window has its size.
  if (!created_) return;
  const int w = model_.width(), h = model_.m_nHeight;
  if (w <= 0 || h <= 0) return;
  // With the delay turned off, the first delay is zeroed before the model's ends are taken.
  if (model_.m_bDelayDisabled) model_.m_llDelayA = 0;
  // The image is made once, at the size of the first render, and reused by every later drawing.
  if (m_Bitmap.isNull()) {
    m_Bitmap = QImage(w, h, QImage::Format_RGB32);
    if (m_Bitmap.isNull()) return;
  }
  model_.update_grid();
  const double sx = model_.m_dScaleX, sy = model_.m_dScaleY;
  // Diagram units become pixels through the model's scale, truncated.
  auto X = [sx](double r) { return static_cast<int>(r * sx); };
  auto Y = [sy](double r) { return static_cast<int>(r * sy); };
  const int z = model_.z();
  const bool enabled = m_bEnabled;

  QPainter p(&m_Bitmap);
  p.fillRect(m_Bitmap.rect(), Qt::white);
  p.setFont(ArialFace(11, QFont::Thin));
  p.setPen(Qt::black);

  for (const TimingDiagramModel::Text& t : model_.legend()) {
    if (t.swatch.isValid() && enabled) p.fillRect(QRect(QPoint(X(t.x - 10), Y(2)), QPoint(X(t.x - 2), Y(14))), t.swatch);
    p.drawText(QPoint(X(t.x), Y(2) + p.fontMetrics().ascent()), t.text);
  }
  for (const TimingDiagramModel::Text& t : model_.axis_labels()) {
    const int width = p.fontMetrics().horizontalAdvance(t.text);
    p.drawText(QPoint(X(t.x) - width / 2, Y(40) + p.fontMetrics().ascent()), t.text);
  }
  // Ticks fall every 30 units from 6, and every fifth one is longer; with z 1 there are 22, from 6
  // to 636.
  for (int i = 0; i < 22 / z; ++i) {
    const int x = X(i * 30 + 6);
    p.drawLine(x, Y(14), x, Y(i % 5 == 0 ? 40 : 37));
  }
  // The white band hides the ticks between the two rails, where the bars go.
  p.fillRect(QRect(0, Y(18), w, Y(35) - Y(18)), Qt::white);
  p.drawLine(X(3), Y(34), X(638 / z), Y(34));
  p.drawLine(X(3), Y(17), X(638 / z), Y(17));

  const TimingDiagramModel::Ends e = model_.ends();
  // While disabled, every bar is a grey face with a shadow outline whatever its colours; an
  // invalid outline colour draws no outline.
  auto bar = [&](int from, int to, const QBrush& fill, const QColor& outline) {
    const QRect r(QPoint(X(from), Y(20)), QPoint(X(to) - 1, Y(32) - 1));
    if (!enabled) {
      p.fillRect(r, kButtonFace);
      p.setPen(kButtonShadow);
      p.drawRect(r);
    } else {
      p.fillRect(r, fill);
      if (outline.isValid()) {
        p.setPen(outline);
        p.drawRect(r);
      }
    }
  };
  auto gradient = [&](QColor top, QColor bottom) {
    QLinearGradient g(0, Y(20), 0, Y(32));
    top.setAlpha(205);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return QBrush(g);
  };
  // Bars are offset by 6, the diagram's origin. The green delay shows only when positive, the blue
  // exposure follows it, and a double image adds yellow and cyan bars for the second pair.
  if (e.delay_a > 0) bar(6, e.delay_a + 6, gradient(QColor(90, 255, 90), QColor(0, 195, 0)), QColor());
  bar(e.delay_a + 6, e.exposure_a + 6, gradient(QColor(90, 90, 255), QColor(0, 0, 195)), QColor());
  if (model_.m_bDoubleImage) {
    bar(e.exposure_a + 6, e.delay_b + 6, QColor(255, 255, 0), QColor(255, 255, 0));
    bar(e.delay_b + 6, e.exposure_b + 6, QColor(0, 255, 255), QColor(0, 255, 255));
  }
  p.setPen(Qt::black);
  p.drawLine(X(6), Y(17), X(6), Y(35));

  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(enabled ? QColor(255, 0, 0) : kButtonShadow);
  // Each handle is a triangle 10 units wide centred on end + 6, the bar's end. Exposure handles
  // point down below the bars, and delay handles point up above them.
  auto handle = [&](int end, bool down) {
    QPainterPath path;
    const int base = down ? 27 : 24, tip = down ? 35 : 16;
    path.moveTo(X(end + 1), Y(base));
    path.lineTo(X(end + 11), Y(base));
    path.lineTo(X(end + 6), Y(tip));
    path.closeSubpath();
    p.drawPath(path);
  };
  handle(e.exposure_a, true);
  if (!model_.m_bDelayDisabled) handle(e.delay_a, false);
  if (model_.m_bDoubleImage) {
    handle(e.exposure_b, true);
    handle(e.delay_b, false);
  }
  p.end();

  // During a drag the pointer is put on the dragged handle, at height 22 for a delay and 32 for an
  // exposure.
  if (model_.m_nDragState != TimingDiagramModel::kNone) {
    const int x = model_.place_drag_origin();
    const bool delay = model_.m_nDragState == TimingDiagramModel::kDelayA || model_.m_nDragState == TimingDiagramModel::kDelayB;
    // Only a desktop that lets programs move the pointer takes this; the drag itself works
    // from the handle's drag origin.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      QCursor::setPos(mapToGlobal(QPoint(m_nLeft + x, m_nTop + Y(delay ? 22 : 32))));
    }
  }
  update(QRect(m_nLeft, m_nTop, w, h));
}

void CTimeWin::paintEvent(QPaintEvent*) {
  // The first paint renders the image if nothing rendered before.
  if (m_Bitmap.isNull()) RenderDiagram();
  QPainter p(this);
  p.drawImage(m_nLeft, m_nTop, m_Bitmap);
  const int w = model_.width(), h = model_.m_nHeight, L = m_nLeft, T = m_nTop;
  // When themed, a single line is drawn just outside the image; otherwise a sunken edge is drawn,
  // grey and black on the top and left and white on the right and bottom.
  if (process_theme_helper().IsAppThemed() != 0) {
    p.setPen(kThemedFrame);
    p.drawPolyline(QPolygon({QPoint(L - 1, T + h), QPoint(L - 1, T - 1), QPoint(L + w, T - 1), QPoint(L + w, T + h),
                             QPoint(L - 2, T + h)}));
  } else {
    p.setPen(kButtonShadow);
    p.drawPolyline(QPolygon({QPoint(L - 2, T + h), QPoint(L - 2, T - 2), QPoint(L + w + 1, T - 2)}));
    p.setPen(Qt::black);
    p.drawPolyline(QPolygon({QPoint(L - 1, T + h - 1), QPoint(L - 1, T - 1), QPoint(L + w, T - 1)}));
    p.setPen(Qt::white);
    p.drawPolyline(QPolygon({QPoint(L + w + 1, T - 2), QPoint(L + w + 1, T + h + 1), QPoint(L - 3, T + h + 1)}));
  }
}

void CTimeWin::post(int lparam) {
  win::post_message(parentWidget(), WM_REPEAT_DONE, static_cast<WPARAM>(m_nCtrlId), lparam);
}

void CTimeWin::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const QPoint at = e->position().toPoint();
    // Only the left button presses, at a position relative to the image's corner.
    model_.press(at.x() - m_nLeft, at.y() - m_nTop);
  }
  QWidget::mousePressEvent(e);
}

void CTimeWin::mouseMoveEvent(QMouseEvent* e) {
  // Every move goes to the model, whatever the buttons; a nonzero answer means a handle moved.
  const int lparam = model_.move(e->position().toPoint().x() - m_nLeft);
  if (lparam != 0) {
    RenderDiagram();
    post(lparam);
  }
  QWidget::mouseMoveEvent(e);
}

void CTimeWin::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // A nonzero release answer reaches the parent without a redraw.
    const int lparam = model_.release();
    if (lparam != 0) post(lparam);
  }
  QWidget::mouseReleaseEvent(e);
}

void CTimeWin::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) {
    // The cached state makes RenderDiagram grey the bars and handles and drop the legend swatches.
    m_bEnabled = isEnabled();
    RenderDiagram();
    update();
  }
}

}  // namespace wek::campanel::controls
