#include "gui_thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <cstdlib>

namespace wek::win {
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
    if (e->type() != wake_type()) return QObject::event(e);
    GuiThread::instance().run_queued_work();
    return true;
  }
};

int g_argc = 1;
char g_arg0[] = "tq5_campanel";
char* g_argv[] = {g_arg0, nullptr};

// A platform for windows: one named for Qt, or a desktop session to connect to.
bool display_available() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

GuiThread& GuiThread::instance() {
  static GuiThread* gui = new GuiThread;  // outlives static destructors that may still post
  return *gui;
}

bool GuiThread::start() {
  std::unique_lock lock(mutex_);
  if (context_ != nullptr) return true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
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
      enqueue_locked([this] {
        std::lock_guard inner(mutex_);
        gui_id_ = QThread::currentThreadId();
      });
    }
    return true;
  }
  if (!own_started_) {
    // Without a display to show windows on, Qt would end the whole process.
    if (!display_available()) return false;
    own_started_ = true;
    own_thread_ = std::thread([this] { run_own_thread(); });
  }
  // Another caller may be starting it right now; once it has ended it stays ended.
  ready_.wait(lock, [&] { return context_ != nullptr || own_ended_; });
  return context_ != nullptr;
}

void GuiThread::run_own_thread() {
  QApplication app(g_argc, g_argv);
  app.setQuitOnLastWindowClosed(false);
  auto* context = new Context;
  {
    std::lock_guard lock(mutex_);
    context_ = context;
    gui_id_ = QThread::currentThreadId();
  }
  ready_.notify_all();
  QApplication::exec();
  delete context;
  {
    std::lock_guard lock(mutex_);
    own_ended_ = true;
  }
  ready_.notify_all();
}

bool GuiThread::is_current() const {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) return false;
  if (gui_id_ != nullptr) return gui_id_ == QThread::currentThreadId();
  return context_->thread() == QThread::currentThread();
}

bool GuiThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) return false;
  enqueue_locked(std::move(work));
  return true;
}

void GuiThread::enqueue_locked(std::function<void()> work) {
  queue_.push_back(std::move(work));
  if (!wake_pending_) {
    wake_pending_ = true;
    QCoreApplication::postEvent(context_, new QEvent(wake_type()));
  }
}

void GuiThread::run_queued_work() {
  // One piece of work per wake-up, so that the events it causes (deferred deletions, posted
  // messages) come before work queued after it.
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      wake_pending_ = false;
      return;
    }
    work = std::move(queue_.front());
    queue_.pop_front();
    if (queue_.empty()) {
      wake_pending_ = false;
    } else {
      QCoreApplication::postEvent(context_, new QEvent(wake_type()));
    }
  }
  work();
}

void GuiThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!own_thread_.joinable() || context_ == nullptr) return;
    enqueue_locked([] { QCoreApplication::quit(); });
  }
  if (own_thread_.get_id() == std::this_thread::get_id()) {
    own_thread_.detach();  // the thread ends when this call returns to its event loop
  } else {
    own_thread_.join();
  }
}

void GuiThread::context_destroyed(QObject* context) {
  std::lock_guard lock(mutex_);
  if (context_ == context) {
    context_ = nullptr;
    gui_id_ = nullptr;
    queue_.clear();  // work that can no longer run
    wake_pending_ = false;
  }
}

}  // namespace wek::win
