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

int g_exit_work = -1;  // the key of CloseDialogs among the GUI thread's exit work

}  // namespace

void CTQ5_CAMPANELApp::InitInstance() {
  legacylog::modlog_open("tq5_campanel", nullptr, 1);
  dialog_log("Camera control dialog\r\n");
  // A program that opened a dialog from its main thread and then ends there (also while a
  // window is still being built, after an open that timed out) has its dialogs closed and the
  // GUI thread ended before anything of Qt is destroyed.
  g_exit_work = win::GuiThread::instance().add_exit_work([] { CloseDialogs(); });
}

void CTQ5_CAMPANELApp::ExitInstance() {
  win::GuiThread::instance().remove_exit_work(g_exit_work);  // this code is going away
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
  CloseDialogs();
  win::GuiThread::instance().stop();
}

void CTQ5_CAMPANELApp::CloseDialogs() {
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
}

}  // namespace wek::campanel
