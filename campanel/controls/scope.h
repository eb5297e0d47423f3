// The scrolling plot: appended values extend a trace that enters at the right and scrolls left
// over a dotted grid with labelled limits. A horizontal set-point line ends in a handle the user
// drags; the control sends WM_CONTROL_ACTION (set point, 0) while it moves and (set point, 1)
// when it is released. The grid and the trace are kept as two pictures of the client size.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "colorref.h"
#include "scope_model.h"

namespace wek::campanel::controls {

// A label of the plot as it is painted in LabelFont(): its text, the box its background fills
// and the point its baseline starts at.
struct ScopeLabel {
  QString text;
  QRect box;
  QPoint origin;
};

class COScopeCtrl : public QWidget {
 public:
  COScopeCtrl();

  // Places the control at `rect` in `parent` with control id `id`, then draws the grid.
  virtual bool Create(std::uint32_t style, const QRect& rect, QWidget* parent, int id);
  // The value appended before this one.
  double AppendPoint(double value);
  void SetRange(double lower, double upper, std::int32_t decimals);
  void SetSetpoint(std::int32_t setpoint);
  void SetXUnits(const QString& units);
  void SetYUnits(const QString& units);
  void SetBackgroundColor(COLORREF color);
  void SetGridColor(COLORREF color);
  void SetPlotColor(COLORREF color);
  void Reset();

  ScopeModel& model() { return model_; }
  const ScopeModel& model() const { return model_; }
  // The font of the limit and axis labels, and the room between a limit label and the plot.
  static QFont LabelFont();
  static constexpr int kLabelGap = 4;
  // The limit and axis labels where the grid picture has them.
  std::vector<ScopeLabel> Labels() const;
  bool& m_bShowSetpoint;
  bool& m_bSetpointDraggable;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void notify(int released);
  // The plot's left edge after the widest limit label.
  void place_plot();

  ScopeModel model_;
  QString m_strXUnits = QStringLiteral("Samples");
  QString m_strYUnits = QStringLiteral("Y units");
  COLORREF m_crBackColor = RGB(0, 0, 0);
  COLORREF m_crGridColor = RGB(0, 255, 255);
  COLORREF m_crPlotColor = RGB(255, 255, 255);
  double m_dCurrentValue = 0;
  double m_dPreviousValue = 0;
  bool m_bFirstPoint = true;
  QImage m_bmpGrid, m_bmpPlot;
};

}  // namespace wek::campanel::controls
