#include "dialog_thread.h"

#include "api/campanel_app.h"
#include "api/dialog_list.h"
#include "api/dialog_log.h"
#include "wek/gui/gui_thread.h"

namespace wek::campanel {

CDialogThread::CDialogThread(DialogSetup setup) : setup_(std::move(setup)) {}

void CDialogThread::CreateCameraDialog() {
  if (finished_.load() || window_ != nullptr) {
    created_.set();
    return;
  }
  dialog_log("CreateCameraDialog. Try to create dialog.\r\n");
  // The window keeps this object alive until it has closed.
  auto* window = new CTQ5OptionsDlg(setup_, [self = shared_from_this()] { self->finish_close(); });
  window_ = window;
  win::GuiThread::set_owner(window, owner());
  camera::attach(camera(), camera_thread_);
  if (finished_.load()) camera::detach(camera(), camera_thread_.get());  // closed meanwhile
  window->create();
  CTQ5_CAMPANELApp::EndBeforeQtAtExit();
  dialog_log("CreateCameraDialog. Created dialog.\r\n");
  created_.set();
}

void CDialogThread::close() {
  if (CTQ5OptionsDlg* window = window_.data(); window != nullptr && !window->closing()) {
    window->on_message(win::WM_CLOSE, 0, 0);
  } else {
    finish_close();
  }
}

void CDialogThread::finish_close() {
  if (finished_.exchange(true)) return;
  camera::detach(camera(), camera_thread_.get());
  DialogList& list = DialogList::instance();
  list.remove(handle());
  // With the last dialog gone the library's application ends while Qt is whole, not at the
  // process's exit, when Qt's own teardown may already have begun.
  if (list.empty()) {
    win::GuiThread::instance().rest_when([] { return DialogList::instance().empty(); });
  }
  created_.set();  // an open still waiting for the window stops waiting
  closed_.set();
}

}  // namespace wek::campanel
