#include "campanel_app.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "api/dialog_list.h"
#include "api/dialog_log.h"
#include "api/dialog_thread.h"
#include "wek/legacylog/modlog.h"
#include "wek/gui/gui_thread.h"

namespace wek::campanel {
namespace {

constexpr auto kCloseWait = std::chrono::milliseconds(5000);

}  // namespace

void CTQ5_CAMPANELApp::InitInstance() {
  legacylog::modlog_open("tq5_campanel", nullptr, 1);
  dialog_log("Camera control dialog\r\n");
}

void CTQ5_CAMPANELApp::ExitInstance() {
  EndDialogs();
  // The log's writer thread must not outlive the library's code.
  legacylog::modlog_close(0);
}

void CTQ5_CAMPANELApp::EndBeforeQtAtExit() {
  static std::once_flag registered;
  // In a shared library the handler is also run, and dropped, when the library is unloaded.
  std::call_once(registered, [] { std::atexit([] { EndDialogs(); }); });
}

void CTQ5_CAMPANELApp::EndDialogs() {
  auto open = DialogList::instance().all();
  if (!open.empty()) {
    // A message for the application's developer; the library shows no box while it unloads.
    dialog_log("Message for the developer: Error in TQ5_Campanel.dll! Close all TQ5 dialogs "
               "before shutting down the app!\r\n");
  }
  win::GuiThread& gui = win::GuiThread::instance();
  for (const auto& dialog : open) {
    const auto closed = gui.send<bool>(
        [dialog] {
          dialog->close();
          // The closed window is deleted now: the GUI thread's loop ends before it would be.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return true;
        },
        kCloseWait, dialog->owner());
    if (!closed) dialog->finish_close();  // the GUI thread is gone or stuck: forget the dialog
  }
  gui.stop();
}

}  // namespace wek::campanel
