// The one thread on which every window of the process's libraries lives: the settings dialogs,
// and the boxes and dialogs the other libraries show. Qt allows one widget application per
// process, so this lives once, in a shared library of its own. Qt widgets belong to the thread
// of the process's widget application: when the host already runs one, that thread is used;
// otherwise the library starts a thread of its own that runs an application whenever there is
// work for it, until rest_when() ends that application, and ends with stop(). Other threads
// reach it only by posting work to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "wek/platform/export.h"

class QEvent;
class QObject;
class QWidget;

namespace wek::win {

using PluginInstanceFunction = QObject* (*)();

class WEK_EXPORT GuiThread {
 public:
  static GuiThread& instance();

  // Makes sure a GUI thread runs. False when the process has a Qt application object that is
  // not a widget application (no window could be made on it), when there is neither a Qt
  // platform named (QT_QPA_PLATFORM) nor a desktop session (DISPLAY, WAYLAND_DISPLAY) to show
  // windows on, while stop() runs, or once the process's exit began. After stop() it starts a
  // new thread (a library unloaded and loaded again).
  bool start();
  // The calling thread is the GUI thread.
  bool is_current() const;
  // Queues `work` for the GUI thread (never runs it inline); the library's own thread makes a
  // new application for it when its last one ended. False when no GUI thread runs (or after
  // stop()). Work of an `owner` (a dialog's key; null for none) waits while that owner is held.
  bool post(std::function<void()> work, const void* owner = nullptr);
  // Runs `work` on the GUI thread and returns its result: inline when called on the GUI thread,
  // otherwise posted and waited for up to `timeout`. Empty after the time-out (the work may
  // still run later) or when no GUI thread runs. The work keeps its result in its own place
  // until the caller takes it, so it never writes into the caller's memory after a time-out;
  // it must capture what it uses by value.
  template <class R>
  std::optional<R> send(std::function<R()> work, std::chrono::milliseconds timeout,
                        const void* owner = nullptr);
  // Ends the library's own application, while Qt is whole, once `idle` holds on the GUI thread
  // with no work queued: its windows are deleted and the application with them; the thread
  // waits for work and makes a new application for it. The host's application is left alone.
  void rest_when(std::function<bool()> idle);
  // Any thread but the GUI thread. Waits up to `timeout` until the rests asked for are done
  // (the application has ended) or declined: true then.
  bool wait_rested(std::chrono::milliseconds timeout);
  // Ends the library's own GUI thread and waits for it; the host's thread is left running.
  // Windows on it must be gone by then. The Qt plug-in objects that live on it are deleted
  // before it ends, also those loaded while it was being stopped. Called while another thread
  // stops it, it waits for that end.
  void stop();

  // The process's exit. Once the library's own thread was started from the process's main
  // thread, that thread's exit (a return from main, exit()) first runs the work given here, in
  // the order it was given, and then ends the own thread (as stop() does, waiting up to 10 s
  // for it): before any static object of Qt or of a library is destroyed, and after work that
  // the GUI thread is doing right then (a window being built) has ended. Without this a window could still be built on the GUI
  // thread while the exit destroys what Qt uses, and the thread's end would be left to the
  // C runtime's teardown. Returns a key for remove_exit_work (a library that is unloaded first
  // takes its work back). The work runs on the exiting thread, not on the GUI thread.
  int add_exit_work(std::function<void()> work);
  void remove_exit_work(int key);
  // Runs the exit work and stops (as the main thread's exit does); again, it does nothing.
  void end_for_exit();

  // GUI thread. While one is in effect a modal window runs its own event loop on the GUI
  // thread: the library's own application is not ended under it (a rest asked for meanwhile
  // is declined).
  class WEK_EXPORT ModalScope {
   public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
  };

  // Marks `window` and the widgets in it as the windows of `owner`.
  static void set_owner(QWidget* window, const void* owner);
  // GUI thread. While an owner is held (its window's code waits on the GUI thread for a call
  // that runs elsewhere, and the GUI thread serves the other windows meanwhile), work queued
  // for it waits, and its windows get no timer, input or close events: nothing re-enters the
  // waiting code or closes the window under it. Holds of one owner may nest.
  class WEK_EXPORT Hold {
   public:
    explicit Hold(const void* owner);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    const void* owner_;
  };
  // True when `event` for `receiver` is one that a held owner's window must not get now. The
  // user's keys, clicks and wheel turns are kept and handed to the window, in the order they
  // came, when its owner is released: a key's release or a button's release that came while
  // the window waited would otherwise be lost. Timer, close and move events are dropped. What
  // the window's own code left for later (its objects' deferred deletions, the events of the
  // application's own types posted to it) is kept too, and posted again on the release: the
  // waiting code may be the action of a context menu whose deletion is pending. Events of the
  // application's own types must therefore copy themselves whole (QEvent::clone).
  bool withheld(QObject* receiver, QEvent* event);

  // The GUI thread's context object went away (the host's application ended).
  void context_destroyed(QObject* context);
  // On the GUI thread: runs the work queued so far.
  void run_queued_work();
  // On the GUI thread, before it reads a wake-up event: orders it after the post.
  void take_over_posted();

 private:
  GuiThread() = default;
  void run_own_thread();
  void run_application();
  void enqueue_locked(std::function<void()> work, const void* owner);
  bool runnable_locked() const;
  void hold(const void* owner);
  void release(const void* owner);
  void watch_main_thread_exit();
  // stop(), waiting at most `limit` (when given) for the thread to end; one still running then
  // is left to itself.
  void stop_within(std::optional<std::chrono::milliseconds> limit);

  // The only lock of the class. Never held while waiting for the GUI thread's work, nor while
  // calling into the dynamic loader; the GUI thread's work takes it.
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  QObject* context_ = nullptr;  // lives on the GUI thread; work is queued to it
  // The GUI thread's native id, once known. Asking Qt for the current thread instead would
  // give every thread that merely posts a Qt thread record of its own.
  void* gui_id_ = nullptr;
  // Work waits here, under our own lock, and one wake-up event at a time tells the GUI thread.
  std::deque<std::pair<const void*, std::function<void()>>> queue_;
  bool wake_pending_ = false;
  std::map<const void*, int> held_;  // owner -> holds in effect
  struct DeferredInput;
  std::map<const void*, std::vector<DeferredInput>> deferred_;  // owner -> input kept meanwhile
  int modal_ = 0;                    // modal windows running on the GUI thread
  std::atomic<int> holds_{0};        // all holds, read without the lock by the event filter
  bool filtering_ = false;           // the context filters the application's events
  std::thread own_thread_;  // moved out by the stop that joins it
  bool own_started_ = false;
  bool want_application_ = false;  // the own thread is to run an application
  bool own_ending_ = false;        // stop() was called
  bool own_loop_ended_ = false;    // its last application ended; it waits for plugin_instances_
  bool plugins_given_ = false;     // the stopper looked up plugin_instances_
  bool stopper_gone_ = false;      // no stopper waits: the thread looks them up itself
  bool own_ended_ = false;
  bool application_ = false;  // the own thread's application exists
  int rests_pending_ = 0;     // rest_when() work not yet decided
  // The Qt plug-ins' functions that give their root objects, for the own thread to delete
  // those on it before it ends.
  std::vector<PluginInstanceFunction> plugin_instances_;
  std::map<int, std::function<void()>> exit_work_;  // key -> work, in the order given
  int next_exit_key_ = 0;
  bool exit_ran_ = false;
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
std::optional<R> GuiThread::send(std::function<R()> work, std::chrono::milliseconds timeout,
                                 const void* owner) {
  if (is_current()) return work();
  auto reply = std::make_shared<detail::Reply<R>>();
  const bool queued = post([reply, work = std::move(work)] {
    R result = work();
    std::lock_guard lock(reply->mutex);
    reply->value = std::move(result);
    reply->done.notify_all();
  }, owner);
  if (!queued) return std::nullopt;
  std::unique_lock lock(reply->mutex);
  reply->done.wait_for(lock, timeout, [&] { return reply->value.has_value(); });
  return reply->value;
}

}  // namespace wek::win
