// Each dialog's own thread for its camera library calls. The dialog's windows stay on the GUI
// thread, which Qt requires; a camera library call made there for a camera whose dialog is
// open runs on that dialog's camera thread instead, and its result is posted back. While the
// call runs the GUI thread keeps serving every other dialog (their exports, their windows),
// so a camera that takes seconds to answer delays only its own dialog.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "wek/platform/types.h"

namespace wek::campanel::camera {

class CameraThread {
 public:
  CameraThread();
  // Runs the jobs still queued, then ends the thread. Never called on the thread itself: jobs
  // hold no reference to it.
  ~CameraThread();
  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;
};

// The camera thread of the dialog open for `camera` from now on; detach() takes it back (only
// when it is still that camera's thread: a new dialog of the camera may have its own by then).
void attach(HANDLE camera, std::shared_ptr<CameraThread> thread);
void detach(HANDLE camera, const CameraThread* thread);

// Runs a camera library call for `camera`: on the GUI thread, for a camera with a dialog's
// camera thread, there, with the GUI thread serving other work until the result is back (the
// camera's dialog is held meanwhile: see GuiThread::Hold); anywhere else, inline.
std::uint32_t run_call(HANDLE camera, const std::function<std::uint32_t()>& call);

}  // namespace wek::campanel::camera
