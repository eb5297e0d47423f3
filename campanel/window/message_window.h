// Windows that exchange messages: a control tells its parent what happened with a message
// number, wParam and lParam, sent (answered at once, on the GUI thread) or posted (queued).
// Dialogs and pages derive from MessageWindow; controls of a window are found by their id.
#pragma once

#include <QWidget>
#include <map>

#include "messages.h"

namespace wek::win {

class MessageWindow : public QWidget {
 public:
  explicit MessageWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  // The window's answer to a message. The default answers 0.
  virtual LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

  // A timer of this window: WM_TIMER with the id as wParam arrives every `interval_ms` until
  // it is killed; setting an id again restarts it with the new interval.
  void set_timer(WPARAM id, int interval_ms);
  bool kill_timer(WPARAM id);

 protected:
  bool event(QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  std::map<WPARAM, int> timers_;  // our id -> Qt's timer id
};

// Sends a message to a window on the GUI thread and returns its answer (0 when the receiver
// takes no messages).
LRESULT send_message(QObject* to, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a message for a window; callable from any thread while the window exists. Messages
// still queued when the window is deleted are dropped.
void post_message(QObject* to, UINT message, WPARAM wparam, LPARAM lparam);
// On the window's thread: handles now the messages queued for a window so far.
void deliver_posted_messages(QObject* to);

// Control ids: a control is found among the direct children of its window by the id it was
// given (ids need only be unique within one window).
void set_control_id(QWidget* control, int id);
int control_id(const QWidget* control);  // 0 when it has none
QWidget* find_control(const QWidget* window, int id);
template <class T>
T* find_control_as(const QWidget* window, int id) {
  return qobject_cast<T*>(find_control(window, id));
}

// Windows are never deleted directly: deletion waits until control returns to the event loop,
// so a window may dispose of itself or of its sender inside a message handler.
void dispose(QObject* object);

// A widget as a window handle in lParam and back.
inline LPARAM as_lparam(const void* p) { return reinterpret_cast<LPARAM>(p); }

}  // namespace wek::win
