// A spin control: two arrow buttons that step a position within a range and keep a buddy
// edit showing it. A step first asks the parent with WM_NOTIFY / UDN_DELTAPOS (NMUPDOWN with
// the position and the proposed change, which the parent may alter, or refuse with a non-zero
// answer), then moves the position, writes it into the buddy and sends WM_VSCROLL (WM_HSCROLL
// for a horizontal spin) with SB_THUMBPOSITION and the new position, then SB_ENDSCROLL.
// A range may run downwards (lower > upper): the up arrow then lowers the position.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace wek::win {

class SpinButton : public QWidget {
 public:
  SpinButton(QWidget* parent, bool horizontal);

  void set_range(int lower, int upper);
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  void set_buddy(QLineEdit* buddy) { buddy_ = buddy; }
  QLineEdit* buddy() const { return buddy_; }
  // The position; with a buddy, the buddy's number when it holds one.
  int position() const;
  void set_position(int position);

  // One step: +1 is the up (right) arrow, -1 the down (left) arrow.
  void step(int direction);

 private:
  bool horizontal_;
  int lower_ = 100, upper_ = 0;  // the default range of the desktop control
  int position_ = 0;
  QLineEdit* buddy_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace wek::win
