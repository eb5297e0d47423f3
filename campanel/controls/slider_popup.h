// A small slider that pops up at the pointer while the user holds a chevron button: moving
// the mouse moves the thumb, and the owner gets the change message (value 0..10000 as wParam,
// sent) at every move and arrow key, and the finish message (sent) once, when the gesture
// ends: button released, Enter, Escape or Space, the application deactivated, or the popup
// closed in any other way. The owner keeps the popup in a QPointer and disposes of it
// (deleteLater) on the finish message.
#pragma once

#include <QPointer>
#include <QWidget>

#include "window/messages.h"

namespace wek::campanel::controls {

inline constexpr win::UINT WM_SLIDER_CHANGED = 0x8002, WM_SLIDER_DONE = 0x8003;

class CSliderPopup : public QWidget {
 public:
  // Shows the popup with its thumb under `point` (screen coordinates).
  CSliderPopup(QPoint point, int value, win::UINT change_message, win::UINT finish_message,
               QWidget* owner, bool vertical);
  ~CSliderPopup() override;

  // A value inside the range moves the thumb; with `notify`, redraws and tells the owner.
  void SetPopupValue(int value, bool notify);
  int ValueFromPos() const;
  int PosFromValue(int value) const;

  int m_nValue = 0;
  int m_nPos = 0;  // thumb position, 0..100 pixels along the track
  int m_nMin = 0, m_nMax = 10000;
  int m_nStep = 1;
  bool captured() const { return captured_; }
  bool finished() const { return finished_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void finish();
  void notify_change();

  QPointer<QWidget> m_pOwner;
  win::UINT m_nChangeMsg;
  win::UINT m_nFinishMsg;
  bool m_bVertical;
  bool captured_ = false;
  bool finished_ = false;
};

}  // namespace wek::campanel::controls
