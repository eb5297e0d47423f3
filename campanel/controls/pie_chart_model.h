// What a pie chart knows without drawing: its slices (sizes in degrees, each with a minimum the
// user cannot shrink it below), the selected slice, the keyboard steps and the mouse drags of a
// boundary or of a whole slice. Angles from the mouse are clock angles: degrees, 0 at twelve
// o'clock, clockwise; a boundary's clock angle is the total of the slices before it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "colorref.h"

namespace wek::campanel::controls {

struct CPieChartPiece {
  virtual ~CPieChartPiece() = default;
  COLORREF m_crColor = 0;
  COLORREF m_crTextColor = 0;
  COLORREF m_crShade = 0;  // grey of the same brightness, for the legend while disabled
  double m_dAngle = 0;
  QString m_strLabel;
  double m_dMinAngle = 0;
};

class PieChartModel {
 public:
  enum class KeyResult { NotMine, Redraw, Nothing };

  // Appends a slice, rescaling the others when the whole would pass 359 degrees. Result 1.
  int add_piece(COLORREF colour, COLORREF text_colour, double percent, const QString& label,
                double min_percent);
  // -1 for an index outside the slices.
  double piece_percent(int index) const;
  int set_piece_percent(int index, double percent);

  int count() const { return static_cast<int>(pieces_.size()); }
  const CPieChartPiece& piece(int index) const { return pieces_[static_cast<size_t>(index)]; }
  int selected() const { return selected_; }
  void select(int index) { selected_ = index; }
  bool dragging() const { return dragging_; }

  // A key going down (Qt key code); says whether the control consumes it and redraws.
  KeyResult key_down(int key);
  // A left press at clock angle `angle` (whole degrees; the point is on the pie). True when a
  // drag starts.
  bool press(int angle);
  // The pointer at clock angle `angle` during a drag.
  void move(int angle);
  // The button released; true when it ended a drag.
  bool release();

  // Geometry shared by the control and its tests.
  static QRect pie_rect(const QRect& client);
  // Clock angle of a point in [0, 360); -1 when `limit` and the point lies outside the pie.
  static double clock_angle(const QRect& pie, QPoint point, bool limit = true);
  static QPoint point_on_circle(const QRect& pie, double clock_angle, bool inner);

 private:
  bool above_min_after(int index, double change) const;  // strictly above
  bool at_least_min_after(int index, double change) const;

  std::vector<CPieChartPiece> pieces_;
  int selected_ = 0;
  bool boundary_drag_ = false;
  bool dragging_ = false;
  double others_angle_ = 0;
  int last_angle_ = 0;
  int drag_index_ = -1;
  int drag_index_alt_ = -1;
};

}  // namespace wek::campanel::controls
