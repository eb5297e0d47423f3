// The logic of the scrolling plot: the client and plot rectangles, the value range and its
// scale, the dotted grid rows, the limit and axis labels, where a value and the set point lie,
// and the set-point handle's hit box and drag. COScopeCtrl draws what the model says.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

namespace wek::campanel::controls {

class ScopeModel {
 public:
  // The client area changed size.
  void resize(int width, int height);
  // The range: when upper <= lower + 1, 20 to 70.
  void set_range(double lower, double upper, std::int32_t decimals);
  // The plot's left edge after the widest limit label; done by every reset of the grid.
  void place_plot_left();

  // Pixel rows of the dotted grid lines, every 5 units from the top.
  std::vector<int> grid_rows() const;
  QString upper_label() const;
  QString lower_label() const;
  QString time_label() const;  // -5 x the values the plot holds
  // The row of a value, limited to a few plot heights around the plot.
  int value_y(double value) const;
  int setpoint_y() const;

  bool hits_handle(QPoint at) const;
  // Moves the set point to the row while dragging; false outside the plot's rows.
  bool drag_to(int y);

  std::int32_t m_nShiftPixels = 2;
  std::int32_t m_nDecimals = 3;
  std::int32_t m_nSegmentEndInset = 1;
  std::int32_t m_nSegmentStartInset = 3;
  std::int32_t m_nClientHeight = 0, m_nClientWidth = 0;
  std::int32_t m_nPlotHeight = 0, m_nPlotWidth = 0;
  std::int32_t m_nSetpoint = -10;
  bool m_bDragging = false;
  bool m_bShowSetpoint = true;
  bool m_bSetpointDraggable = true;
  double m_dLowerLimit = -10.0, m_dUpperLimit = 10.0;
  double m_dRange = 20.0;
  double m_dVerticalFactor = 0;
  QRect m_rectClient, m_rectPlot;  // edges as the drawing uses them: right and bottom inclusive
  QPoint m_ptHandle;

  int plot_left() const { return m_rectPlot.left(); }
  int plot_top() const { return m_rectPlot.top(); }
  int plot_right() const { return m_rectPlot.right(); }
  int plot_bottom() const { return m_rectPlot.bottom(); }

 private:
  int decimals() const;
};

}  // namespace wek::campanel::controls
