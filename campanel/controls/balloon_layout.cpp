/*
 * Sizes a help balloon around its header and content and picks the corner its tail starts from by
 * which half of the work area the anchor lies in. It then slides the whole window back inside the
 * work area, moving only the tip sideways so it still lands on the anchor.
 */
#include "balloon_layout.h"

#include <algorithm>

namespace wek::campanel::controls {

QRect BalloonLayout::client() const {
  const int w = window.width(), h = window.height();
  // The client area starts below the tail only in quadrants 0 and 1, where the tail sits on top.
  const int top = kBalloonMargin + (quadrant < 2 ? kBalloonTail : 0);
  return QRect(kBalloonMargin, top, std::max(0, w - 16), std::max(0, h - 16 - kBalloonTail));
}

BalloonLayout layout_balloon(QSize header, QSize content, QPoint anchor, const QRect& work) {
  BalloonLayout l;
  const int W = std::max(header.width(), content.width()) + 16;
  const int H = header.height() + content.height() + 44;
  // Windows-style edges: right and bottom are one past the last pixel.
  const int wl = work.left(), wt = work.top(), wr = work.left() + work.width(), wb = work.top() + work.height();
  const int mid_x = wl + (wr - wl) / 2, mid_y = wt + (wb - wt) / 2;
  const bool above = anchor.y() < mid_y, left = anchor.x() < mid_x;
  l.quadrant = (above ? 0 : 2) + (left ? 1 : 0);

  // Example: header 100 x 20 and content 120 x 40 give W 136, H 104 and q 29, and quadrant 0 puts
  // the tip at (107, 1).
  const int q = (W - 20) / 4;
  QPoint base1, base2, tip;
  switch (l.quadrant) {
    case 0: base1 = {3 * q, 21}; base2 = {3 * q + 20, 21}; tip = {3 * q + 20, 1}; break;
    case 1: base1 = {q + 20, 21}; base2 = {q, 21}; tip = {q, 1}; break;
    case 2: base1 = {3 * q, H - 22}; base2 = {3 * q + 20, H - 22}; tip = {3 * q + 20, H - 2}; break;
    default: base1 = {q + 20, H - 22}; base2 = {q, H - 22}; tip = {q, H - 2}; break;
  }
  // Keeps every tail point at least 8 pixels from both side edges.
  for (QPoint* p : {&base1, &base2, &tip}) p->setX(std::clamp(p->x(), 8, std::max(8, W - 8)));
  l.body_top = l.quadrant < 2 ? kBalloonTail : 0;
  l.body_bottom = l.quadrant < 2 ? H : H - kBalloonTail;

  const QPoint origin = anchor - tip;
  int dx = 0, dy = 0;
  if (origin.x() < wl) {
    dx = wl - origin.x();
  } else if (origin.x() + W >= wr) {
    dx = wr - W - origin.x();
  }
  if (origin.y() + 20 < wt) {
    dy = wt - origin.y() - 20;
  } else if (origin.y() - 20 + H >= wb) {
    dy = wb - H - origin.y() + 20;
  }
  tip.rx() -= dx;
  l.tail = {base1, base2, tip};
  l.window = QRect(origin + QPoint(dx, dy), QSize(W, H));
  return l;
}

}  // namespace wek::campanel::controls
