#include "wek/gui/gui_thread.h"

#include "display_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QInputEvent>
#include <QPointingDevice>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace wek::win {

struct GuiThread::DeferredInput {
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;  // null: the receiver's deferred deletion
};

namespace {

QEvent::Type wake_type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Runs the queued work when woken; tells the GUI thread object when it goes away with its
// thread's application.
class Context : public QObject {
 public:
  ~Context() override { GuiThread::instance().context_destroyed(this); }
  bool event(QEvent* e) override {
    // A wake-up is made and posted under the GUI thread object's lock on another thread, and
    // Qt hands it over with locks of its own that the thread sanitizer does not see: the lock
    // is taken here before the event is read.
    GuiThread::instance().take_over_posted();
    if (e->type() != wake_type()) return QObject::event(e);
    GuiThread::instance().run_queued_work();
    return true;
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == this) return false;  // the wake-ups; not a window's event, and read above
    return GuiThread::instance().withheld(watched, e);
  }
};

// The dynamic property that names a window's owner.
constexpr char kOwnerProperty[] = "wek_gui_owner";

// The owner of the window that `object` belongs to, or null.
const void* owner_of(QObject* object) {
  for (QObject* o = object; o != nullptr; o = o->parent()) {
    if (!o->isWidgetType()) continue;
    const QVariant owner = o->property(kOwnerProperty);
    if (owner.isValid()) return reinterpret_cast<const void*>(owner.value<quintptr>());
  }
  return nullptr;
}

// The user's input that a window waiting for a call gets once the call is back.
bool kept_for_later(const QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

// What reaches a window from outside its own code: the user, its timers, its close.
bool from_outside(const QEvent* e) {
  return e->type() == QEvent::Timer || e->type() == QEvent::Close ||
         e->type() == QEvent::Shortcut || e->type() == QEvent::ShortcutOverride ||
         dynamic_cast<const QInputEvent*>(e) != nullptr;
}

// What a window's own code left for later: the deferred deletion of one of its objects (a
// context menu closed while its action runs) and the messages it posted itself (the event
// types registered by the application's code). Run while the code that waits is still on the
// stack, either would delete or re-enter what that code is using.
bool left_for_later(const QEvent* e) { return e->type() == QEvent::DeferredDelete || e->type() >= QEvent::User; }

// Qt keeps the root object of every plug-in it loaded (the platform's, the input method's, the
// image formats') for the whole process and deletes it only in its own teardown at the process's
// exit. Made on the library's own GUI thread, such an object refers to that thread's Qt data,
// which goes with the thread: deleted after it, it would read and release again what is already
// freed. So the thread deletes them itself before it ends; Qt makes new ones when it is asked
// again. Qt places them on the thread it takes for its main thread, which stays the first GUI
// thread the process ran even once that has ended: a later GUI thread deletes those too.
// The functions that give them (qt_plugin_instance, defined by every plug-in library) are
// looked up once the GUI thread's last application has ended, when nothing more is loaded, by
// the thread that stops it: that thread may hold the dynamic loader's lock (a library's unload
// ends the GUI thread), which the GUI thread could not take.
std::vector<PluginInstanceFunction> plugin_instance_functions() {
  std::vector<std::string> loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &loaded);
  std::vector<PluginInstanceFunction> functions;
  for (const std::string& file : loaded) {
    void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) continue;
    void* symbol = dlsym(library, "qt_plugin_instance");
    Dl_info where{};
    // The library's own definition, not one of a library it depends on.
    if (symbol != nullptr && dladdr(symbol, &where) != 0 && where.dli_fname != nullptr &&
        file == where.dli_fname) {
      functions.push_back(reinterpret_cast<PluginInstanceFunction>(symbol));
    }
    dlclose(library);  // the plug-in stays loaded: Qt holds it
  }
  return functions;
}

// On the GUI thread, at its end: the plug-ins' root objects that live on it, or on a GUI thread
// that ended before it, are deleted (each plug-in's own guarded pointer to its object is cleared
// with it). Nothing runs on an ended thread any more; the host's threads are left alone.
void delete_plugin_instances(const std::vector<PluginInstanceFunction>& functions) {
  for (PluginInstanceFunction instance_of : functions) {
    QObject* instance = instance_of();
    if (instance == nullptr) continue;
    QThread* thread = instance->thread();
    if (thread == QThread::currentThread() || thread->isFinished()) delete instance;
  }
}

// How long the process's exit waits for the GUI thread to end, once the exit work has run.
constexpr std::chrono::milliseconds kExitStopLimit{10000};

// The process's main thread: its exit is the process's exit.
bool on_main_thread() { return gettid() == getpid(); }

// Destroyed when the thread that made it ends; made only on the main thread.
struct MainThreadExit {
  ~MainThreadExit() { GuiThread::instance().end_for_exit(); }
};

int g_argc = 1;
char g_arg0[] = "tq5_campanel";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

GuiThread& GuiThread::instance() {
  static GuiThread* gui = new GuiThread;  // outlives static destructors that may still post
  return *gui;
}

bool GuiThread::start() {
  std::unique_lock lock(mutex_);
  if (context_ != nullptr) return true;
  QCoreApplication* app = own_started_ ? nullptr : QCoreApplication::instance();
  if (app != nullptr) {
    if (qobject_cast<QApplication*>(app) == nullptr) return false;
    // The host's widget application: the context moves to its thread and ends with it.
    auto* context = new Context;
    context->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, context, [context] { delete context; },
                     Qt::DirectConnection);
    context_ = context;
    if (app->thread() == QThread::currentThread()) {
      gui_id_ = QThread::currentThreadId();
    } else {
      enqueue_locked(
          [this] {
            std::lock_guard inner(mutex_);
            gui_id_ = QThread::currentThreadId();
          },
          nullptr);
    }
    return true;
  }
  if (!own_started_) {
    if (exit_ran_) return false;  // the process is ending
    // Without a display to show windows on, Qt would end the whole process.
    if (!gui::platform_reachable()) return false;
    own_started_ = true;
    own_thread_ = std::thread([this] { run_own_thread(); });
  }
  watch_main_thread_exit();
  if (!own_ending_) want_application_ = true;
  ready_.notify_all();
  // Another caller may be starting it right now; one being stopped is not started again.
  ready_.wait(lock, [&] { return context_ != nullptr || own_ended_ || own_ending_; });
  return context_ != nullptr;
}

void GuiThread::run_own_thread() {
  // One thread for every application the library makes: Qt takes the first thread that uses
  // it for its main thread, and widgets belong there.
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return want_application_ || own_ending_; });
      if (own_ending_) break;
    }
    run_application();
  }
  std::vector<PluginInstanceFunction> plugins;
  bool look_up = false;
  {
    std::unique_lock lock(mutex_);
    own_loop_ended_ = true;
    ready_.notify_all();
    ready_.wait(lock, [&] { return plugins_given_ || stopper_gone_; });
    look_up = !plugins_given_;
    plugins.swap(plugin_instances_);
  }
  // The thread stopped itself, or its stopper no longer waits: no one else looks them up.
  if (look_up) plugins = plugin_instance_functions();
  delete_plugin_instances(plugins);
  {
    std::lock_guard lock(mutex_);
    own_ended_ = true;
    queue_.clear();  // work that can no longer run
  }
  ready_.notify_all();
}

void GuiThread::run_application() {
  {
    QApplication app(g_argc, g_argv);
    app.setQuitOnLastWindowClosed(false);
    // Hiding a window asks for the pointing device, which Qt otherwise first makes then. Made
    // now, it is destroyed at the process's exit only after the library's exit handler
    // (registered once a dialog is made) has closed what dialogs a caller left open.
    QPointingDevice::primaryPointingDevice();
    auto* context = new Context;
    {
      std::lock_guard lock(mutex_);
      application_ = true;
      context_ = context;
      gui_id_ = QThread::currentThreadId();
      wake_pending_ = false;
      if (runnable_locked()) {  // work that came while no application ran
        wake_pending_ = true;
        QCoreApplication::postEvent(context_, new QEvent(wake_type()));
      }
    }
    ready_.notify_all();
    QApplication::exec();
    {
      std::lock_guard lock(mutex_);
      context_ = nullptr;  // work from now on waits for the next application
      wake_pending_ = false;
      filtering_ = false;
      if (!queue_.empty() && !own_ending_) want_application_ = true;
    }
    // Windows closed last are deleted while the application is whole.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete context;
  }
  {
    std::lock_guard lock(mutex_);
    application_ = false;
    rests_pending_ = 0;  // what they asked for is done
  }
  ready_.notify_all();
}

bool GuiThread::wait_rested(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ready_.wait_for(lock, timeout, [&] {
    return !application_ || rests_pending_ == 0 || own_ending_;
  });
}

void GuiThread::rest_when(std::function<bool()> idle) {
  std::lock_guard lock(mutex_);
  if (!own_thread_.joinable() || context_ == nullptr) return;
  ++rests_pending_;
  enqueue_locked(
      [this, idle = std::move(idle)] {
        {
          std::lock_guard inner(mutex_);
          // Decided under the lock that post() takes: work queued after this still runs, on
          // the next application.
          if (context_ == nullptr || !queue_.empty() || !held_.empty() || modal_ > 0 || !idle()) {
            --rests_pending_;
            ready_.notify_all();
            return;
          }
          want_application_ = false;
        }
        QCoreApplication::exit(0);  // the loop ends; no window is asked to close
      },
      nullptr);
}

bool GuiThread::is_current() const {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) return false;
  if (gui_id_ != nullptr) return gui_id_ == QThread::currentThreadId();
  return context_->thread() == QThread::currentThread();
}

bool GuiThread::post(std::function<void()> work, const void* owner) {
  std::unique_lock lock(mutex_);
  if (context_ == nullptr) {
    // The library's own thread between two applications makes the next one for the work.
    if (!own_thread_.joinable() || own_ending_ || own_ended_) return false;
    queue_.emplace_back(owner, std::move(work));
    want_application_ = true;
    lock.unlock();
    ready_.notify_all();
    return true;
  }
  enqueue_locked(std::move(work), owner);
  return true;
}

void GuiThread::enqueue_locked(std::function<void()> work, const void* owner) {
  queue_.emplace_back(owner, std::move(work));
  if (context_ != nullptr && !wake_pending_ && runnable_locked()) {
    wake_pending_ = true;
    QCoreApplication::postEvent(context_, new QEvent(wake_type()));
  }
}

bool GuiThread::runnable_locked() const {
  for (const auto& [owner, work] : queue_) {
    if (owner == nullptr || !held_.contains(owner)) return true;
  }
  return false;
}

void GuiThread::run_queued_work() {
  // One piece of work per wake-up, so that the events it causes (deferred deletions, posted
  // messages) come before work queued after it. Work of a held owner stays queued, in order.
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    auto next = queue_.begin();
    while (next != queue_.end() && next->first != nullptr && held_.contains(next->first)) ++next;
    if (next == queue_.end()) {
      wake_pending_ = false;
      return;
    }
    work = std::move(next->second);
    queue_.erase(next);
    if (runnable_locked()) {
      QCoreApplication::postEvent(context_, new QEvent(wake_type()));
    } else {
      wake_pending_ = false;
    }
  }
  work();
}

void GuiThread::take_over_posted() { std::lock_guard lock(mutex_); }

void GuiThread::set_owner(QWidget* window, const void* owner) {
  window->setProperty(kOwnerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(owner)));
}

GuiThread::ModalScope::ModalScope() {
  auto& gui = GuiThread::instance();
  std::lock_guard lock(gui.mutex_);
  ++gui.modal_;
}
GuiThread::ModalScope::~ModalScope() {
  auto& gui = GuiThread::instance();
  std::lock_guard lock(gui.mutex_);
  --gui.modal_;
}

GuiThread::Hold::Hold(const void* owner) : owner_(owner) { GuiThread::instance().hold(owner_); }
GuiThread::Hold::~Hold() { GuiThread::instance().release(owner_); }

void GuiThread::hold(const void* owner) {
  std::lock_guard lock(mutex_);
  if (!filtering_ && context_ != nullptr) {
    // Called on the GUI thread, where the context and the application live.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      app->installEventFilter(context_);
      filtering_ = true;
    }
  }
  ++held_[owner];
  holds_.fetch_add(1);
}

void GuiThread::release(const void* owner) {
  std::vector<DeferredInput> input;
  {
    std::lock_guard lock(mutex_);
    holds_.fetch_sub(1);
    auto it = held_.find(owner);
    if (it == held_.end() || --it->second > 0) return;
    held_.erase(it);
    if (auto kept = deferred_.find(owner); kept != deferred_.end()) {
      input = std::move(kept->second);
      deferred_.erase(kept);
    }
    // The owner's work that waited may run now.
    if (!wake_pending_ && context_ != nullptr && runnable_locked()) {
      wake_pending_ = true;
      QCoreApplication::postEvent(context_, new QEvent(wake_type()));
    }
  }
  // Called on the GUI thread, where the windows live; a window gone meanwhile gets nothing.
  for (DeferredInput& d : input) {
    if (!d.receiver) continue;
    if (d.event) {
      QCoreApplication::postEvent(d.receiver, d.event.release());
    } else {
      d.receiver->deleteLater();  // once the code that waited has returned
    }
  }
}

bool GuiThread::withheld(QObject* receiver, QEvent* event) {
  if (holds_.load() == 0) return false;
  const bool outside = from_outside(event), later = !outside && left_for_later(event);
  if (!outside && !later) return false;
  const void* owner = owner_of(receiver);
  if (owner == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (!held_.contains(owner)) return false;
  if (event->type() == QEvent::DeferredDelete) {
    deferred_[owner].push_back({receiver, nullptr});
  } else if (later || kept_for_later(event)) {
    deferred_[owner].push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
  }
  return true;
}

void GuiThread::stop() { stop_within(std::nullopt); }

void GuiThread::stop_within(std::optional<std::chrono::milliseconds> limit) {
  // Waits until `done` holds, up to the limit when one is given (the deadline is read only then).
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds{0});
  const auto wait_until_done = [&](std::unique_lock<std::mutex>& lock, auto done) {
    if (limit) return ready_.wait_until(lock, deadline, done);
    ready_.wait(lock, done);
    return true;
  };
  {
    std::unique_lock lock(mutex_);
    if (own_ending_) {
      // Another thread is stopping it: this one waits for the end as that one does.
      wait_until_done(lock, [&] { return !own_ending_ || own_ended_ || stopper_gone_; });
      return;
    }
    if (!own_thread_.joinable()) return;
    own_ending_ = true;
    want_application_ = false;
    // Ends the loop without asking the windows: a window that refused to close would keep it.
    if (context_ != nullptr) enqueue_locked([] { QCoreApplication::exit(0); }, nullptr);
  }
  ready_.notify_all();
  if (own_thread_.get_id() == std::this_thread::get_id()) {
    std::lock_guard lock(mutex_);
    stopper_gone_ = true;
    own_thread_.detach();  // the thread ends when this call returns to its event loop
    return;
  }
  {
    std::unique_lock lock(mutex_);
    if (!wait_until_done(lock, [&] { return own_loop_ended_; })) {
      stopper_gone_ = true;  // the thread looks its plug-ins up itself, if it ever gets there
      own_thread_.detach();  // stuck in work that does not end: the exit goes on without it
      ready_.notify_all();
      return;
    }
  }
  std::vector<PluginInstanceFunction> plugins = plugin_instance_functions();
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    plugin_instances_ = std::move(plugins);
    plugins_given_ = true;
    ending = std::move(own_thread_);
  }
  ready_.notify_all();
  ending.join();
  {
    // The library may be loaded again and start a new thread.
    std::lock_guard lock(mutex_);
    own_started_ = own_ending_ = own_ended_ = false;
    own_loop_ended_ = plugins_given_ = stopper_gone_ = false;
  }
  ready_.notify_all();
}

void GuiThread::watch_main_thread_exit() {
  if (!on_main_thread()) return;
  // The first use registers its destructor with this thread's exit, which runs it before the
  // destructors of static objects.
  static thread_local MainThreadExit watch;
  (void)watch;
}

int GuiThread::add_exit_work(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  exit_work_.emplace(next_exit_key_, std::move(work));
  return next_exit_key_++;
}

void GuiThread::remove_exit_work(int key) {
  std::lock_guard lock(mutex_);
  exit_work_.erase(key);
}

void GuiThread::end_for_exit() {
  std::map<int, std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    if (exit_ran_) return;
    exit_ran_ = true;
    work.swap(exit_work_);
  }
  for (auto& [key, w] : work) w();
  stop_within(kExitStopLimit);
}

void GuiThread::context_destroyed(QObject* context) {
  std::lock_guard lock(mutex_);
  if (context_ == context) {
    context_ = nullptr;
    gui_id_ = nullptr;
    queue_.clear();  // work that can no longer run
    deferred_.clear();  // input for windows gone with the application
    wake_pending_ = false;
    filtering_ = false;
  }
}

}  // namespace wek::win
