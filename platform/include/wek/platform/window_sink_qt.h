// A window sink that delivers to a Qt object: each posted message arrives in the object's
// event() as a WindowMessageEvent, on the object's own thread. Header only, so the platform
// library itself does not depend on Qt; include it in the program that owns the object.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "wek/platform/window_sink.h"

namespace wek::platform {

class WindowMessageEvent : public QEvent {
 public:
  static QEvent::Type event_type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  WindowMessageEvent(std::uint32_t message, WPARAM wparam, LPARAM lparam)
      : QEvent(event_type()), message(message), wparam(wparam), lparam(lparam) {}
  // Kept whole when the GUI thread posts a waiting window's events again later.
  WindowMessageEvent* clone() const override { return new WindowMessageEvent(message, wparam, lparam); }
  const std::uint32_t message;
  const WPARAM wparam;
  const LPARAM lparam;
};

namespace detail {
// Child of the receiver that ends the sink when the receiver is destroyed; destroying the sink
// waits for a post in progress, so no event is posted to an object that is gone.
class QtWindowSinkOwner : public QObject {
 public:
  explicit QtWindowSinkOwner(QObject* receiver) : QObject(receiver) {
    sink_ = create_window_sink(
        [](void* ctx, std::uint32_t m, WPARAM w, LPARAM l) {
          QCoreApplication::postEvent(static_cast<QObject*>(ctx), new WindowMessageEvent(m, w, l));
        },
        receiver);
  }
  ~QtWindowSinkOwner() override { destroy_window_sink(sink_); }
  HANDLE sink() const { return sink_; }

 private:
  HANDLE sink_ = nullptr;
};
}  // namespace detail

// A sink for `receiver`, alive as long as the receiver is. Call on the receiver's thread.
inline HANDLE create_qt_window_sink(QObject* receiver) {
  return (new detail::QtWindowSinkOwner(receiver))->sink();
}

}  // namespace wek::platform
