// The one thread on which every window of the dialog library lives. Qt widgets belong to the
// thread of the process's widget application: when the host already runs one, that thread is
// used; otherwise the library starts a thread of its own that runs an application until
// stop(). Other threads reach it only by posting work to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

namespace wek::win {

class GuiThread {
 public:
  static GuiThread& instance();

  // Makes sure a GUI thread runs. False when the process has a Qt application object that is
  // not a widget application (no window could be made on it), when there is neither a Qt
  // platform named (QT_QPA_PLATFORM) nor a desktop session (DISPLAY, WAYLAND_DISPLAY) to show
  // windows on, or after stop().
  bool start();
  // The calling thread is the GUI thread.
  bool is_current() const;
  // Queues `work` for the GUI thread (never runs it inline). False when no GUI thread runs.
  bool post(std::function<void()> work);
  // Runs `work` on the GUI thread and returns its result: inline when called on the GUI thread,
  // otherwise posted and waited for up to `timeout`. Empty after the time-out (the work may
  // still run later) or when no GUI thread runs. The work keeps its result in its own place
  // until the caller takes it, so it never writes into the caller's memory after a time-out;
  // it must capture what it uses by value.
  template <class R>
  std::optional<R> send(std::function<R()> work, std::chrono::milliseconds timeout);
  // Ends the library's own GUI thread and waits for it; the host's thread is left running.
  // Windows on it must be gone by then.
  void stop();

  // The GUI thread's context object went away (the host's application ended).
  void context_destroyed(QObject* context);
  // On the GUI thread: runs the work queued so far.
  void run_queued_work();

 private:
  GuiThread() = default;
  void run_own_thread();
  void enqueue_locked(std::function<void()> work);

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  QObject* context_ = nullptr;  // lives on the GUI thread; work is queued to it
  // The GUI thread's native id, once known. Asking Qt for the current thread instead would
  // give every thread that merely posts a Qt thread record of its own.
  void* gui_id_ = nullptr;
  // Work waits here, under our own lock, and one wake-up event at a time tells the GUI thread.
  std::deque<std::function<void()>> queue_;
  bool wake_pending_ = false;
  std::thread own_thread_;
  bool own_started_ = false;
  bool own_ended_ = false;
};

namespace detail {
template <class R>
struct Reply {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<R> value;
};
}  // namespace detail

template <class R>
std::optional<R> GuiThread::send(std::function<R()> work, std::chrono::milliseconds timeout) {
  if (is_current()) return work();
  auto reply = std::make_shared<detail::Reply<R>>();
  const bool queued = post([reply, work = std::move(work)] {
    R result = work();
    std::lock_guard lock(reply->mutex);
    reply->value = std::move(result);
    reply->done.notify_all();
  });
  if (!queued) return std::nullopt;
  std::unique_lock lock(reply->mutex);
  reply->done.wait_for(lock, timeout, [&] { return reply->value.has_value(); });
  return reply->value;
}

}  // namespace wek::win
