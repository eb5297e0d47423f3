/*
 * Implements CMButton's themed painting and its accelerating auto-repeat. A left press resets the
 * RepeatSchedule and starts the timer at the schedule's press interval. Each tick posts the parent
 * WM_COMMAND with the control id. When the schedule's tick reports that a stage is over, a queued
 * call restarts the timer at the next stage's interval. A left release stops the timer, resets the
 * schedule and posts WM_REPEAT_DONE. Painting uses the theme helper's push-button background while
 * the application is themed, and the CButtonST drawing otherwise.
 */
#include "m_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "theme_helper.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

// Lets the button's repeat run on a QTimer while tests plug in a fake RepeatTimer; a timeout calls
// on_tick only when one is set.
class QtRepeatTimer : public RepeatTimer {
 public:
  QtRepeatTimer() { QObject::connect(&timer_, &QTimer::timeout, [this] { if (on_tick) on_tick(); }); }
  void start(int interval_ms) override { timer_.start(interval_ms); }
  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

}  // namespace

CMButton::CMButton(QWidget* parent, int control_id) : CButtonST(parent) {
  if (control_id != 0) win::set_control_id(this, control_id);
  set_repeat_timer(std::make_unique<QtRepeatTimer>());
}

CMButton::~CMButton() = default;

// The old timer is stopped before it is replaced, so it cannot fire into a callback of a timer
// that is gone. The new timer must not be null, because its on_tick is set right away.
void CMButton::set_repeat_timer(std::unique_ptr<RepeatTimer> timer) {
  if (timer_) timer_->stop();
  timer_ = std::move(timer);
  timer_->on_tick = [this] { repeat_tick(); };
}

void CMButton::SetThemeHelper(CThemeHelperST* helper) {
  m_pThemeHelper = helper;
  if (helper != nullptr && helper->IsAppThemed() == 0) SetFlatStyle(false, true);
}

bool CMButton::themed() const { return m_pThemeHelper != nullptr && m_pThemeHelper->IsAppThemed() != 0; }

// The checks are in priority order: a forced press wins even over disabled. In check-box mode a
// checked button draws pressed when it is not held down.
int CMButton::theme_state() const {
  if (m_bForcePressed) return PBS_PRESSED;
  if (!isEnabled()) return PBS_DISABLED;
  if (m_bCheckBox ? (isDown() || m_bChecked) : isDown()) return PBS_PRESSED;
  if (m_bMouseOver) return PBS_HOT;
  if (isDefault()) return PBS_DEFAULTED;
  return PBS_NORMAL;
}

void CMButton::PaintBackground(QPainter& p, QRect& rect) {
  // When the theme cannot be opened, the button falls back to the plain CButtonST background.
  HTHEME theme = themed() ? m_pThemeHelper->OpenThemeData(this, "BUTTON") : nullptr;
  if (theme == nullptr) return CButtonST::PaintBackground(p, rect);
  // The button's outside background colour is filled first, so it shows through any parts the
  // theme image leaves undrawn.
  p.fillRect(rect, to_qcolor(m_crColors[BTNST_COLOR_BK_OUT]));
  m_pThemeHelper->DrawThemeBackground(theme, &p, BP_PUSHBUTTON, theme_state(), rect, nullptr);
  m_pThemeHelper->CloseThemeData(theme);
}

void CMButton::PaintBorder(QPainter& p, const QRect& rect) {
  // While themed, the theme background already draws the edge, so no separate border is painted.
  if (!themed()) CButtonST::PaintBorder(p, rect);
}

void CMButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Resetting before press() means a new press always starts from the schedule's first stage.
    m_schedule.release();
    timer_->start(m_schedule.press());
  }
  CButtonST::mousePressEvent(e);
}

void CMButton::repeat_tick() {
  if (m_schedule.tick()) {
    // The next stage starts once this tick's command is on its way.
    QMetaObject::invokeMethod(this, [this] { next_stage(); }, Qt::QueuedConnection);
  }
  win::post_message(parentWidget(), win::WM_COMMAND, static_cast<WPARAM>(control_id()), 0);
}

void CMButton::next_stage() { timer_->start(m_schedule.next_stage()); }

void CMButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    timer_->stop();
    m_schedule.release();
    // The parent is told that the repeat ended even when no tick fired before the release.
    win::post_message(parentWidget(), WM_REPEAT_DONE, static_cast<WPARAM>(control_id()), 0);
  }
  CButtonST::mouseReleaseEvent(e);
}

}  // namespace wek::campanel::controls
