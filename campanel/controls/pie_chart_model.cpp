/*
 * Keeps the pie's slices as angles in degrees and turns key presses and mouse drags, given as
 * clock angles, into size changes, refused when a shrinking slice would pass its minimum. A drag
 * runs press, then any number of move calls, then release: press chooses between dragging one
 * boundary and dragging a whole slice, and move applies each angular step of the pointer to the
 * slices press picked. The keyboard and the mouse share the selected slice. Static helpers map
 * between widget pixels and clock angles.
 */
#include "pie_chart_model.h"

#include <Qt>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace wek::campanel::controls {
namespace {

// How close, in degrees, a press must come to the end of a slice to grab that boundary instead of
// the slice.
constexpr double kGrabDegrees = 8;
// Slices of at most this many degrees are stepped over when a boundary is pressed.
constexpr double kTooSmallToGrab = 0.7;

double to_radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

int PieChartModel::add_piece(COLORREF colour, COLORREF text_colour, double percent,
                             const QString& label, double min_percent) {
  CPieChartPiece piece;
  piece.m_crColor = colour;
  piece.m_crTextColor = text_colour;
  // Weights 2, 1 and 4 over 7; pure white gives (510 + 255 + 1020) / 7 = 255.
  const int grey = ((2 * GetRValue(colour) + GetGValue(colour) + 4 * GetBValue(colour)) / 7) & 0xFF;
  piece.m_crShade = RGB(grey, grey, grey);
  piece.m_dAngle = percent * 360.0 / 100.0;
  piece.m_dMinAngle = std::max(0.0, min_percent * 360.0 / 100.0);
  piece.m_strLabel = label;

  double sum = piece.m_dAngle;
  for (const auto& p : pieces_) sum += p.m_dAngle;
  // Past 359 degrees the existing slices are scaled by 360 / sum and truncated, and the new slice
  // takes the rest, so the whole is exactly 360. Example: an existing 200 and a new 200 give sum
  // 400; the old slice becomes 180 and the new one 360 - 180 = 180.
  if (sum > 359) {
    double cut_total = 0;
    for (auto& p : pieces_) {
      p.m_dAngle = std::max(0.0, std::trunc(p.m_dAngle * 360.0 / sum));
      cut_total += p.m_dAngle;
    }
    piece.m_dAngle = 360.0 - cut_total;
  }
  pieces_.push_back(piece);
  return 1;
}

double PieChartModel::piece_percent(int index) const {
  if (index < 0 || index >= count()) return -1;
  return pieces_[static_cast<size_t>(index)].m_dAngle * 100.0 / 360.0;
}

int PieChartModel::set_piece_percent(int index, double percent) {
  if (index < 0 || index >= count()) return -1;
  // Only this slice's angle is set; the other slices keep theirs.
  pieces_[static_cast<size_t>(index)].m_dAngle = percent * 360.0 / 100.0;
  return 0;
}

// Key steps use this strict test, so a key never brings a slice down to its minimum; drags use the
// inclusive test below and may stop exactly on it.
bool PieChartModel::above_min_after(int index, double change) const {
  const auto& p = pieces_[static_cast<size_t>(index)];
  return p.m_dAngle + change > p.m_dMinAngle;
}

bool PieChartModel::at_least_min_after(int index, double change) const {
  const auto& p = pieces_[static_cast<size_t>(index)];
  return p.m_dAngle + change >= p.m_dMinAngle;
}

PieChartModel::KeyResult PieChartModel::key_down(int key) {
  const int n = count();
  const int s = selected_;
  const bool valid = s >= 0 && s < n;
  const bool last = s == n - 1;
  auto angle = [this](int i) -> double& { return pieces_[static_cast<size_t>(i)].m_dAngle; };
  switch (key) {
    case Qt::Key_Space:
      // Wraps from the last slice, or from no selection, to the first; with no slices the
      // selection stays.
      if (n > 0) selected_ = (s + 1 >= n || s < 0) ? 0 : s + 1;
      return KeyResult::Redraw;
    case Qt::Key_Up:
      // The last slice has no next slice to trade with, so Up and Down leave it alone but still
      // ask for a redraw.
      if (valid && !last && above_min_after(s + 1, -1)) {
        angle(s) += 1;
        angle(s + 1) -= 1;
      }
      return KeyResult::Redraw;
    case Qt::Key_Down:
      if (valid && !last && above_min_after(s, -1) && above_min_after(s + 1, 1)) {
        angle(s) -= 1;
        angle(s + 1) += 1;
      }
      return KeyResult::Redraw;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Left slides the selected slice one degree clockwise by growing the slice before it and
      // shrinking the one after; Right does the reverse. The first and last slices lack a
      // neighbour on one side.
      if (!valid || s == 0 || last) return KeyResult::Nothing;
      if (key == Qt::Key_Left && above_min_after(s + 1, -1)) {
        angle(s - 1) += 1;
        angle(s + 1) -= 1;
      } else if (key == Qt::Key_Right && above_min_after(s - 1, -1)) {
        angle(s - 1) -= 1;
        angle(s + 1) += 1;
      }
      return KeyResult::Redraw;
    default:
      return KeyResult::NotMine;
  }
}

bool PieChartModel::press(int a) {
  const int n = count();
  double end = 0;
  int s = -1;
  // Stops at the first slice whose end is no more than kGrabDegrees before the press. Example with
  // slices 90, 90 and 180: a press at 95 stops at slice 0 (90 ≥ 87) and, within 8 degrees of 90,
  // grabs that boundary; a press at 135 stops at slice 1 and, 45 degrees from 180, grabs slice 1
  // itself.
  for (int i = 0; i < n; ++i) {
    end += pieces_[static_cast<size_t>(i)].m_dAngle;
    if (end >= a - kGrabDegrees) {
      s = i;
      break;
    }
  }
  // A press more than kGrabDegrees past the end of the last slice meets no slice.
  if (s < 0) return false;
  const bool boundary = std::abs(end - a) <= kGrabDegrees;
  if (boundary) {
    // Slices too small to grab sit on the boundary: the drag works on the last of them when
    // it goes clockwise. The walk ends at the last slice.
    drag_index_alt_ = s;
    const int start = s;
    while (s + 1 < n && pieces_[static_cast<size_t>(s + 1)].m_dAngle <= kTooSmallToGrab) ++s;
    // The alternative index is kept only when thin slices were stepped over.
    if (s == start) drag_index_alt_ = -1;
  }
  selected_ = s;
  drag_index_ = s;
  bool starts = true;
  if (boundary) {
    boundary_drag_ = true;
    // Dragging the end of the last slice changes only that slice, so the others' total is kept to
    // cap the whole at 360.
    if (s == n - 1) {
      others_angle_ = 0;
      for (int i = 0; i < n - 1; ++i) others_angle_ += pieces_[static_cast<size_t>(i)].m_dAngle;
    }
  } else {
    // Inside a slice the slice itself is dragged through the slice before it; the first and last
    // slices only become selected.
    drag_index_ = s - 1;
    boundary_drag_ = false;
    starts = s != 0 && s != n - 1;
  }
  if (starts) {
    dragging_ = true;
    last_angle_ = a;
  }
  return starts;
}

void PieChartModel::move(int a) {
  a = std::min(a, 359);
  // Crossing twelve o'clock must neither jump by a whole turn nor wrap past the start.
  if (last_angle_ == 360) {
    last_angle_ = 359;
    if (a < 15) a = 360;
  }
  // Example: a last angle of 350 and a pointer at 3 give a = 360 and d = -10, so the boundary
  // keeps going clockwise; from below 90 a pointer past 345 reads as the last angle, giving no
  // change.
  if (last_angle_ > 270 && a < 15) a = 360;
  if (last_angle_ < 90 && a > 345) a = last_angle_;
  if (!dragging_) return;

  const int n = count();
  const int d = last_angle_ - a;
  // A positive d is a counterclockwise turn; slice k gives up d degrees to its clockwise
  // neighbour. With thin slices at the boundary, counterclockwise turns work on the slice before
  // them and clockwise turns on the last thin one.
  const int k = (d > 0 && drag_index_alt_ >= 0) ? drag_index_alt_ : drag_index_;
  auto angle = [this](int i) -> double& { return pieces_[static_cast<size_t>(i)].m_dAngle; };
  if (boundary_drag_ && k >= 0 && k < n - 1) {
    if (at_least_min_after(k, -d) && at_least_min_after(k + 1, d)) {
      angle(k) -= d;
      angle(k + 1) += d;
    }
  } else if (boundary_drag_ && k == n - 1) {
    // Example: others 300 and a last slice of 50 dragged from 350 to 355 give d = -5 and a slice
    // of 55.
    if (at_least_min_after(k, -d) && angle(k) - d + others_angle_ <= 360) angle(k) -= d;
  } else if (!boundary_drag_ && k >= 0 && k + 2 < n) {
    // Slice k + 1 keeps its size while its two neighbours trade degrees; only the one that shrinks
    // is checked.
    const bool ok = (d < 0 || at_least_min_after(k, -d)) && (d > 0 || at_least_min_after(k + 2, d));
    if (ok) {
      angle(k) -= d;
      angle(k + 2) += d;
    }
  }
  // Set even when the change was refused, so the next step is measured from here.
  last_angle_ = a;
}

bool PieChartModel::release() {
  if (!dragging_) return false;
  dragging_ = false;
  drag_index_ = drag_index_alt_ = -1;
  return true;
}

QRect PieChartModel::pie_rect(const QRect& client) {
  const int left = client.left(), bottom = client.top() + client.height();
  // Example: a 200 × 100 client gives a 96-px square from (3, 3) to (98, 98).
  const int s = std::min(client.width(), client.height()) - 4;
  // (left + 3, bottom - 1 - s) to (left + 3 + s, bottom - 1), right and bottom exclusive.
  return QRect(QPoint(left + 3, bottom - 1 - s), QPoint(left + 3 + s - 1, bottom - 2));
}

double PieChartModel::clock_angle(const QRect& pie, QPoint point, bool limit) {
  const int right = pie.left() + pie.width(), bottom = pie.top() + pie.height();
  const int cx = (pie.left() + right) / 2, cy = (pie.top() + bottom) / 2;
  const double dx = point.x() - cx, dy = point.y() - cy;
  if (limit && std::hypot(dx, dy) > (pie.left() + right) / 2.0) return -1;
  double angle;
  if (dx != 0) {
    // Screen y grows downward, so -dy points up. Example: a point right of centre at its height
    // gives 90, one to the left 90 + 180 = 270.
    angle = 90 - std::atan(-dy / dx) * 180.0 / std::numbers::pi;
    if (dx < 0) angle += 180;
  } else {
    // Straight below, or the centre itself, gives 180.
    angle = dy < 0 ? 0 : 180;
  }
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360;
  return angle;
}

QPoint PieChartModel::point_on_circle(const QRect& pie, double clock_angle, bool inner) {
  while (clock_angle > 359) clock_angle -= 360;
  while (clock_angle < 0) clock_angle += 360;
  const int right = pie.left() + pie.width(), bottom = pie.top() + pie.height();
  const double r = pie.height() / 2.0 * (inner ? 0.6 : 1.0);
  const double cx = (pie.left() + right) / 2.0, cy = (pie.top() + bottom) / 2.0;
  // Clock angle 0 points up, so sin gives x and -cos gives y, truncated toward zero; 90 degrees
  // gives (cx + r, cy).
  return QPoint(static_cast<int>(std::sin(to_radians(clock_angle)) * r + cx),
                static_cast<int>(-std::cos(to_radians(clock_angle)) * r + cy));
}

}  // namespace wek::campanel::controls
