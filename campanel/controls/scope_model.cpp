/*
 * Holds the scope's geometry and scaling: resize lays out the default plot rectangle, set_range
 * fixes the limits and the pixels per unit, and the row functions map values and grid lines onto
 * rows clamped by to_row. The control calls place_plot_left after each resize and may move the
 * left edge further; drag_to maps a row back to a set point.
 */
#include "scope_model.h"

#include <algorithm>
#include <cmath>

namespace wek::campanel::controls {
namespace {

// Rows are kept within a few plot heights of the plot: far-away values draw off the picture
// instead of overflowing an int.
// A value that is not a number lies far below the plot.
int to_row(double y) { return std::isnan(y) ? 100000 : static_cast<int>(std::clamp(y, -100000.0, 100000.0)); }

}  // namespace

int ScopeModel::decimals() const { return std::clamp(m_nDecimals, 0, 20); }

void ScopeModel::resize(int width, int height) {
  m_rectClient = QRect(0, 0, width, height);
  m_nClientHeight = height;
  m_nClientWidth = width;
  // Example: a 200 × 100 client gives a plot width of 175 and a plot height of 77.
  m_rectPlot = QRect(QPoint(20, 3), QPoint(width - 5, height - 20));
  m_nPlotHeight = height - 23;
  m_nPlotWidth = width - 25;
  // Pixels per unit: 77 px over a range of 50 gives 1.54.
  m_dVerticalFactor = m_nPlotHeight / m_dRange;
}

void ScopeModel::set_range(double lower, double upper, std::int32_t decimals) {
  // A range of 1 or less, or a NaN limit, fails the comparison and falls back to 20..70.
  if (!(upper > lower + 1)) {
    lower = 20;
    upper = 70;
  }
  m_nDecimals = decimals;
  m_dLowerLimit = lower;
  m_dUpperLimit = upper;
  m_dRange = upper - lower;
  m_dVerticalFactor = m_nPlotHeight / m_dRange;
}

void ScopeModel::place_plot_left() {
  const qsizetype upper = QString::number(std::fabs(m_dUpperLimit), 'f', 0).size();
  const qsizetype lower = QString::number(std::fabs(m_dLowerLimit), 'f', 0).size();
  const int n = static_cast<int>(std::clamp<qsizetype>(std::max(upper, lower), 1, 400));
  // Integer digits, decimals and three more characters at 5 px each; limits -5 and 100 with 1
  // decimal give (3 + 1 + 3) × 5 = 35.
  m_rectPlot.setLeft((n + decimals() + 3) * 5 + m_rectClient.left());
  m_nPlotWidth = m_rectPlot.right() - m_rectPlot.left();
}

std::vector<int> ScopeModel::grid_rows() const {
  std::vector<int> rows;
  const double upper = std::clamp(m_dUpperLimit, -1e9, 1e9);
  // The first row lies `first` units below the upper limit, then one every 5 units; 20..70 gives
  // first 5 and nine rows, at 65, 60, ..., 25.
  int first = static_cast<int>(std::fmod(std::trunc(upper), 5.0));
  if (first == 0) first = 5;
  const double count = std::min((m_dRange - first) / 5, 10000.0);
  const int h = plot_bottom() - plot_top();
  for (int i = 0; i < count; ++i) rows.push_back(to_row(h * first / m_dRange + plot_top() + i * h * 5 / m_dRange));
  return rows;
}

QString ScopeModel::upper_label() const { return QString::number(m_dUpperLimit, 'f', decimals()); }
QString ScopeModel::lower_label() const { return QString::number(m_dLowerLimit, 'f', decimals()); }

QString ScopeModel::time_label() const {
  // Example: a 175-px plot shifting 3 px per point gives -5 × 58 = -290; a shift below 1 counts as
  // 1.
  return QString::number(-5 * (m_nPlotWidth / std::max(1, m_nShiftPixels)));
}

int ScopeModel::value_y(double value) const {
  const double above = std::trunc((value - m_dLowerLimit) * m_dVerticalFactor);
  // Example: with lower limit 20 and 1.54 px per unit, 45 lies trunc(38.5) = 38 rows above the
  // bottom.
  return plot_bottom() - (std::isnan(above) ? -100000 : to_row(above));
}

int ScopeModel::setpoint_y() const {
  const double span = m_dUpperLimit - m_dLowerLimit;
  // Equal limits would divide by zero, so the line goes to the top.
  if (span == 0) return plot_top();
  return plot_top() + to_row(std::trunc((plot_bottom() - plot_top()) * (m_dUpperLimit - m_nSetpoint) / span));
}

bool ScopeModel::hits_handle(QPoint at) const {
  return m_bShowSetpoint && m_bSetpointDraggable && at.x() >= m_ptHandle.x() && at.x() <= m_ptHandle.x() + 7 &&
         at.y() >= m_ptHandle.y() && at.y() <= m_ptHandle.y() + 8;
}

bool ScopeModel::drag_to(int y) {
  const int span = plot_bottom() - plot_top();
  if (!m_bDragging || y < plot_top() || y > plot_bottom() || span <= 0) return false;
  // The top row gives the upper limit and the bottom row the lower one, truncated toward zero and
  // held within int32.
  const double v = std::trunc(m_dUpperLimit - (m_dUpperLimit - m_dLowerLimit) * (y - plot_top()) / span);
  m_nSetpoint = static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  return true;
}

}  // namespace wek::campanel::controls
