/*
 * Carries window messages over Qt events: post_message wraps message, wParam and lParam in a
 * PostedMessage of one registered event type, and MessageWindow::event unwraps it into on_message,
 * while send_message calls on_message at once. Timers map the caller's id to Qt's timer id, so
 * timerEvent can report WM_TIMER with the caller's id. Control ids are a dynamic property,
 * searched among direct children.
 */
#include "message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace wek::win {
namespace {

constexpr const char* kIdProperty = "wek_control_id";

QEvent::Type posted_message_type() {
  // A static local is set up once, so every PostedMessage and both type checks share the same
  // registered type.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessage : public QEvent {
 public:
  PostedMessage(UINT m, WPARAM w, LPARAM l) : QEvent(posted_message_type()), message(m), wparam(w), lparam(l) {}
  // Kept whole when a waiting dialog's messages are posted again later.
  PostedMessage* clone() const override { return new PostedMessage(message, wparam, lparam); }
  const UINT message;
  const WPARAM wparam;
  const LPARAM lparam;
};

}  // namespace

MessageWindow::MessageWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

LRESULT MessageWindow::on_message(UINT, WPARAM, LPARAM) { return 0; }

void MessageWindow::set_timer(WPARAM id, int interval_ms) {
  // Killing first makes a repeated id restart instead of leaving its old Qt timer running
  // unmapped.
  kill_timer(id);
  const int qt_id = startTimer(interval_ms);
  // startTimer gives 0 on failure; then no entry is kept, so kill_timer answers false.
  if (qt_id != 0) timers_[id] = qt_id;
}

bool MessageWindow::kill_timer(WPARAM id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  killTimer(it->second);
  timers_.erase(it);
  return true;
}

bool MessageWindow::event(QEvent* e) {
  if (e->type() == posted_message_type()) {
    auto* m = static_cast<PostedMessage*>(e);
    on_message(m->message, m->wparam, m->lparam);
    return true;
  }
  return QWidget::event(e);
}

void MessageWindow::timerEvent(QTimerEvent* e) {
  for (const auto& [id, qt_id] : timers_) {
    if (qt_id == e->timerId()) {
      on_message(WM_TIMER, id, 0);
      return;
    }
  }
  QWidget::timerEvent(e);
}

LRESULT send_message(QObject* to, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = dynamic_cast<MessageWindow*>(to);
  return window != nullptr ? window->on_message(message, wparam, lparam) : 0;
}

void post_message(QObject* to, UINT message, WPARAM wparam, LPARAM lparam) {
  if (to != nullptr) QCoreApplication::postEvent(to, new PostedMessage(message, wparam, lparam));
}

void deliver_posted_messages(QObject* to) {
  // Only events of the posted-message type are delivered now; other posted events stay queued.
  if (to != nullptr) QCoreApplication::sendPostedEvents(to, posted_message_type());
}

void set_control_id(QWidget* control, int id) { control->setProperty(kIdProperty, id); }

int control_id(const QWidget* control) { return control->property(kIdProperty).toInt(); }

QWidget* find_control(const QWidget* window, int id) {
  // Id 0 is what control_id gives a control without one, so it is never searched for.
  if (window == nullptr || id == 0) return nullptr;
  for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control_id(w) == id) return w;
  }
  return nullptr;
}

void dispose(QObject* object) {
  if (object != nullptr) object->deleteLater();
}

}  // namespace wek::win
