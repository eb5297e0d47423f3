// One open dialog: what it was opened with, its private settings record and its window. The
// window lives on the library's GUI thread; the members marked "GUI thread" are used only
// there. The object is shared: the list of open dialogs holds it while the dialog is listed,
// and every export call and every piece of GUI work holds it while it runs, so a close on
// another thread never frees what a call still uses.
#pragma once

#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "api/camera_thread.h"
#include "api/latch.h"
#include "dialog/options_dialog.h"

namespace wek::campanel {

class CDialogThread : public std::enable_shared_from_this<CDialogThread> {
 public:
  explicit CDialogThread(DialogSetup setup);

  void* handle() const { return setup_.handle; }
  HANDLE camera() const { return setup_.camera; }
  // The key of the dialog's work on the GUI thread (GuiThread::post's owner): its camera.
  const void* owner() const { return setup_.camera; }

  // GUI thread. Makes and shows the window (once; not after the dialog closed) and signals
  // the open waiting for it.
  void CreateCameraDialog();
  // GUI thread. Closes the window as its own close does; a dialog whose window was never made
  // closes at once.
  void close();
  // GUI thread. The window, or null before it is made and after it closed.
  CTQ5OptionsDlg* window() const { return window_.data(); }
  // GUI thread. The dialog's private record.
  tq5::CameraSettingsRecord& record() { return *setup_.record; }

  // Any thread. True once the window was made (or could not be); the result of making it.
  bool wait_created(std::chrono::milliseconds timeout) { return created_.wait(timeout); }
  std::uint32_t error_code() const { return error_code_.load(); }
  // Any thread. True once the dialog closed and left the list.
  bool wait_closed(std::chrono::milliseconds timeout) { return closed_.wait(timeout); }
  // Unlists the dialog and signals its close (when the GUI thread is gone, from the caller).
  void finish_close();

 private:
  DialogSetup setup_;
  // Runs the dialog's camera library calls from when its window is made until it closed.
  std::shared_ptr<camera::CameraThread> camera_thread_ = std::make_shared<camera::CameraThread>();
  QPointer<CTQ5OptionsDlg> window_;  // GUI thread
  std::atomic<bool> finished_{false};
  std::atomic<std::uint32_t> error_code_{0};
  Latch created_;
  Latch closed_;
};

}  // namespace wek::campanel
