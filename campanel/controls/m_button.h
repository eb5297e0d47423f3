// An icon button with the desktop theme's look and an accelerating auto-repeat: while the left
// button is held on it, it posts its parent WM_COMMAND (its control id, lParam 0) again and
// again, faster over time, and posts WM_REPEAT_DONE (its control id) when the press ends.
#pragma once

#include <functional>
#include <memory>

#include "button_st.h"
#include "control_messages.h"
#include "repeat_schedule.h"

namespace wek::campanel::controls {

class CThemeHelperST;

// The repeat's timer. The button runs a Qt timer; tests drive a fake one.
class RepeatTimer {
 public:
  virtual ~RepeatTimer() = default;
  virtual void start(int interval_ms) = 0;
  virtual void stop() = 0;
  std::function<void()> on_tick;
};

class CMButton : public CButtonST {
 public:
  explicit CMButton(QWidget* parent = nullptr, int control_id = 0);
  ~CMButton() override;

  // Stores the helper; when the application is not themed the button takes the raised look.
  void SetThemeHelper(CThemeHelperST* helper);
  void set_repeat_timer(std::unique_ptr<RepeatTimer> timer);

  // The push-button state the themed look draws in.
  int theme_state() const;

  bool m_bForcePressed = false;
  RepeatSchedule m_schedule;

 protected:
  void PaintBackground(QPainter& p, QRect& rect) override;
  void PaintBorder(QPainter& p, const QRect& rect) override;
  bool themed() const;

  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void repeat_tick();
  void next_stage();

  CThemeHelperST* m_pThemeHelper = nullptr;
  std::unique_ptr<RepeatTimer> timer_;
};

}  // namespace wek::campanel::controls
