#include "wek/gui/modal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "display_probe.h"
#include "wek/gui/gui_thread.h"
#include "wek/platform/window_module.h"

namespace wek::gui {
namespace {

constexpr auto kRestWait = std::chrono::milliseconds(5000);

// The answer of one window, handed from the GUI thread to the waiting caller. The work that
// fills it may be dropped unrun (the GUI thread ended): its guard then says so.
struct Reply {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<int> value;
  bool finished = false;
  void finish(std::optional<int> v) {
    std::lock_guard lock(mutex);
    value = v;
    finished = true;
    done.notify_all();
  }
};

struct DroppedGuard {
  std::shared_ptr<Reply> reply;
  bool ran = false;
  ~DroppedGuard() {
    if (!ran && reply) reply->finish(std::nullopt);
  }
};

}  // namespace

bool can_show_windows() {
  if (QCoreApplication::instance() != nullptr) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
    const std::string platform = QGuiApplication::platformName().toStdString();
    return !platform.starts_with("offscreen") && !platform.starts_with("minimal");
  }
  return platform::window_platform_named() && platform_reachable();
}

std::optional<int> run_modal(std::function<int()> show) {
  if (!can_show_windows()) return std::nullopt;
  auto& gui = win::GuiThread::instance();
  if (!gui.start()) return std::nullopt;
  if (gui.is_current()) {
    win::GuiThread::ModalScope modal;
    return show();
  }
  auto reply = std::make_shared<Reply>();
  auto guard = std::make_shared<DroppedGuard>();
  guard->reply = reply;
  const bool queued = gui.post([guard, show = std::move(show)] {
    guard->ran = true;
    win::GuiThread::ModalScope modal;
    guard->reply->finish(show());
  });
  guard.reset();  // from here only the queued work keeps it
  if (!queued) return std::nullopt;
  {
    std::unique_lock lock(reply->mutex);
    reply->done.wait(lock, [&] { return reply->finished; });
  }
  // The library's own application ends once no window of it is left (a settings dialog keeps
  // it), so that a program does not exit with Qt still running on that thread.
  gui.rest_when([] { return QApplication::topLevelWidgets().isEmpty(); });
  gui.wait_rested(kRestWait);
  return reply->value;
}

}  // namespace wek::gui
