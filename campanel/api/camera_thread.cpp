#include "camera_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <map>

#include "wek/gui/gui_thread.h"

namespace wek::campanel::camera {
namespace {

std::mutex g_threads_mutex;
std::map<HANDLE, std::shared_ptr<CameraThread>>& threads() {
  static auto* map = new std::map<HANDLE, std::shared_ptr<CameraThread>>;  // outlives exit
  return *map;
}

std::shared_ptr<CameraThread> thread_of(HANDLE camera) {
  std::lock_guard lock(g_threads_mutex);
  auto it = threads().find(camera);
  return it != threads().end() ? it->second : nullptr;
}

// The result of one call, handed from the camera thread to the waiting GUI thread.
struct Outcome {
  std::mutex mutex;
  bool done = false;
  std::uint32_t result = 0;
};

}  // namespace

CameraThread::CameraThread() : thread_([this] { run(); }) {}

CameraThread::~CameraThread() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CameraThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void CameraThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // ending, and every job ran
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void attach(HANDLE camera, std::shared_ptr<CameraThread> thread) {
  std::lock_guard lock(g_threads_mutex);
  threads()[camera] = std::move(thread);
}

void detach(HANDLE camera, const CameraThread* thread) {
  std::shared_ptr<CameraThread> gone;  // ends outside the lock
  std::lock_guard lock(g_threads_mutex);
  auto it = threads().find(camera);
  if (it == threads().end() || it->second.get() != thread) return;
  gone = std::move(it->second);
  threads().erase(it);
}

std::uint32_t run_call(HANDLE camera, const std::function<std::uint32_t()>& call) {
  win::GuiThread& gui = win::GuiThread::instance();
  if (!gui.is_current()) return call();
  std::shared_ptr<CameraThread> thread = thread_of(camera);
  if (!thread) return call();
  // The GUI thread's dispatcher outlives this wait: the thread is inside it.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return call();
  win::GuiThread::Hold hold(camera);
  auto outcome = std::make_shared<Outcome>();
  // `call` refers to this frame, which waits below until the call has run.
  thread->post([outcome, &call, dispatcher] {
    const std::uint32_t result = call();
    std::lock_guard lock(outcome->mutex);
    outcome->result = result;
    outcome->done = true;
    dispatcher->wakeUp();  // under the lock: the waiter returns only after this
  });
  for (;;) {
    {
      std::lock_guard lock(outcome->mutex);
      if (outcome->done) return outcome->result;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace wek::campanel::camera
