// Answers the modal windows of the program as an operator would: each step acts on the
// active modal window when it is the one the step expects, in order. Actions are queued, so
// a window that opens another modal window from a click never runs inside the poll. A
// message box no step expects is answered with its first button and kept for the test. A
// modal window that stays open past the deadline (one no step or button can end) ends the
// test program naming it: its exec() would never return.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "wek/testsupport/bounded_wait.h"

namespace wek::ipsetup::testing {

// Clicks the button from the event loop, after the poll has returned.
inline void queueClick(QAbstractButton* button) { QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection); }

class ModalScript {
 public:
  using Step = std::function<bool(QWidget*)>;

  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
  }
  bool finished() const { return next_ == steps_.size(); }
  // "title|text" of each message box no step expected.
  const QStringList& unexpected() const { return unexpected_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    const auto now = std::chrono::steady_clock::now();
    if (modal != watched_) {
      watched_ = modal;
      since_ = now;
    }
    if (!modal) return;
    if (now - since_ >= wek::testsupport::kWaitLimit)
      wek::testsupport::abort_hung("the modal window \"" + modal->windowTitle().toStdString() + "\" (" +
                                   modal->metaObject()->className() + ") to close; " + std::to_string(next_) +
                                   " of " + std::to_string(steps_.size()) + " steps done");
    if (next_ < steps_.size() && steps_[next_](modal)) {
      ++next_;
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box && box->isVisible() && !box->buttons().isEmpty() && !box->property("answered").toBool()) {
      box->setProperty("answered", true);
      unexpected_ << box->windowTitle() + "|" + box->text();
      queueClick(box->buttons().front());
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QStringList unexpected_;
  QPointer<QWidget> watched_;  // the active modal window, open since since_
  std::chrono::steady_clock::time_point since_{};
  QTimer timer_;
};

// A step for a message box of the title: keeps "title|text" and presses its first button.
inline ModalScript::Step answerBox(const QString& title, QStringList* shown) {
  return [title, shown](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || box->windowTitle() != title || box->buttons().isEmpty() || box->property("answered").toBool())
      return false;
    box->setProperty("answered", true);
    *shown << box->windowTitle() + "|" + box->text();
    queueClick(box->buttons().front());
    return true;
  };
}

}  // namespace wek::ipsetup::testing
