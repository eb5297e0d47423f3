// Where a help balloon goes: its size from its header and content, the quadrant of the work
// area its anchor lies in (the balloon opens away from the nearer edges), the tail pointing at
// the anchor, and the shift that keeps the balloon inside the work area (the tip alone follows
// the anchor then; the tail's base stays).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>

namespace wek::campanel::controls {

struct BalloonLayout {
  int quadrant = 0;  // 0 above-right, 1 above-left, 2 below-right, 3 below-left of the middle
  QRect window;      // screen coordinates
  // Window coordinates: the body's top and bottom (it spans the whole width), the tail's base
  // points and its tip.
  int body_top = 0, body_bottom = 0;
  std::array<QPoint, 3> tail;
  // The client area, inside the frame and away from the tail.
  QRect client() const;
};

inline constexpr int kBalloonMargin = 8, kBalloonTail = 20;

BalloonLayout layout_balloon(QSize header, QSize content, QPoint anchor, const QRect& work_area);

}  // namespace wek::campanel::controls
