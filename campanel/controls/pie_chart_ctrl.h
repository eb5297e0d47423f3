// A pie chart whose slices the user resizes with the mouse (dragging a boundary, or a slice
// between its neighbours) or the keyboard. Each slice has a legend box at the right edge and,
// when large enough, its percentage inside. After each change the parent gets
// WM_PIE_CHANGED (sent) and reads the new percentages back.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "pie_chart_model.h"
#include "window/messages.h"

namespace wek::campanel::controls {

inline constexpr win::UINT WM_PIE_CHANGED = 0x8004;

class CPieChartCtrl : public QWidget {
 public:
  explicit CPieChartCtrl(QWidget* parent = nullptr);

  int AddPiece(COLORREF colour, COLORREF text_colour, double percent, const QString& label,
               double min_percent);
  double GetPiecePercent(int index) const { return model_.piece_percent(index); }
  int SetPiecePercent(int index, double percent) { return model_.set_piece_percent(index, percent); }

  const PieChartModel& model() const { return model_; }
  // The legend box of the i-th labelled slice for a text height.
  QRect legend_box(int i, int text_height) const;

  double m_dStartAngle = -90;  // where the first slice starts, 0 at three o'clock, clockwise
  COLORREF m_crBackground;
  COLORREF m_crLine = RGB(0, 0, 0);
  QFont m_fontLabels;
  bool m_bFocus = false;
  QPoint m_ptLastClick{-1, -1};
  QRect m_rcPie;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void notify_parent();

  PieChartModel model_;
};

}  // namespace wek::campanel::controls
