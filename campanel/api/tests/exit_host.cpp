// A program that uses the dialog library's windows as an application does and then returns
// from main, for the test that runs it under a memory checker on an X server of its own.
//   typed:   asks the user a question in a message box (through the platform's question), then
//            opens a camera's settings dialog, waits until the user changed a setting in it,
//            closes the dialog and the camera.
//   unbuilt: opens a camera's dialog, waiting for its window up to the open's time limit
//            (on a slow machine the open gives up first), then asks for the dialogs of two
//            more cameras without waiting and returns from main at once: the dialogs are left
//            open, and windows are still being built while the program exits.
//   slow:    asks for a camera's dialog without waiting and returns from main at once, while
//            the window is still being built: its first paint is held on the GUI thread until
//            the program's exit has given the dialog up (after the exit's wait for its close).
//            The window is then painted (its style's pictures load the image format plug-ins)
//            while the exit stops the library's GUI thread.
// It prints what the calls gave, one line each ("box Yes by user", "open 0xa00a3005"). Exit
// codes other than 0 name the step that failed.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "host_steps.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/prompt.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

// The slow window's dialog, once its open returned.
std::mutex g_slow_mutex;
std::condition_variable g_slow_known;
bool g_slow_asked = false;
DialogHandle g_slow_dialog = nullptr;
constexpr auto kSlowLimit = std::chrono::seconds(60);

// Waits until the slow window's dialog is no longer listed: only the program's exit unlists it.
void hold_until_given_up() {
  DialogHandle dialog = nullptr;
  {
    std::unique_lock lock(g_slow_mutex);
    if (!g_slow_known.wait_for(lock, kSlowLimit, [] { return g_slow_dialog != nullptr; })) {
      std::fprintf(stderr, "the slow window waited %lld s for its dialog's open to return\n",
                   static_cast<long long>(kSlowLimit.count()));
      return;
    }
    dialog = g_slow_dialog;
  }
  const auto deadline = std::chrono::steady_clock::now() + kSlowLimit;
  std::uint32_t status = 0;
  while (WEK_GetStatusDialogCam(dialog, &status) != WEK_ERROR_DLG_INVALID_HANDLE) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the slow window waited %lld s for the exit to give its dialog up\n",
                   static_cast<long long>(kSlowLimit.count()));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

// Qt's picture of a widget, which the dialog's window takes once at the end of its build (its
// first paint: the style's pictures load the image format plug-ins). In the slow mode the
// first one waits on the GUI thread, as a window that takes long to build keeps it busy, until
// the exit has given the dialog up; then Qt's own runs.
QPixmap QWidget::grab(const QRect& rectangle) {
  // The member function as the platform's C++ calling convention passes it.
  using Grab = QPixmap (*)(QWidget*, const QRect&);
  static const auto qt = reinterpret_cast<Grab>(dlsym(RTLD_NEXT, "_ZN7QWidget4grabERK5QRect"));
  bool hold = false;
  {
    std::lock_guard lock(g_slow_mutex);
    hold = g_slow_asked;
    g_slow_asked = false;
  }
  if (hold) hold_until_given_up();
  return qt(this, rectangle);
}

namespace {

using wek::campanel::host::open_camera;

// Until the dialog's status shows `bits`, for up to `limit` seconds.
bool status_shows(DialogHandle dialog, std::uint32_t bits, int limit) {
  return wek::campanel::host::status_shows(&WEK_GetStatusDialogCam, dialog, bits,
                                           std::chrono::seconds(limit));
}

constexpr int kCameras = 3;

// Opens a dialog on `camera` and prints the open's result before the program goes on.
std::uint32_t open_dialog(DialogHandle* dialog, HANDLE camera, std::uint32_t flags) {
  const std::uint32_t opened = WEK_OpenDialogCam(dialog, camera, nullptr, flags, 0, 0, 0, 0, nullptr);
  std::printf("open %#x\n", opened);
  std::fflush(stdout);
  return opened;
}

int typed() {
  wek::platform::PromptRequest question;
  question.caption = "Exit host question";
  question.text = "Open the camera's settings?";
  question.buttons = wek::platform::PromptButtons::yes_no;
  question.safe_answer = wek::platform::PromptAnswer::no;
  const wek::platform::PromptReply reply = wek::platform::ask_user(question);
  std::printf("box %s by %s\n", wek::platform::answer_name(reply.answer),
              reply.by == wek::platform::PromptAnsweredBy::user ? "user" : "no user");
  std::fflush(stdout);
  HANDLE camera = open_camera(WEK_INTERFACE_ANY, 0);
  if (camera == nullptr) return 2;
  DialogHandle dialog = nullptr;
  if (open_dialog(&dialog, camera, DLGFLAG_NO_WAIT) != 0) return 3;
  // The user's change shows as a pending change (the Accept button).
  if (!status_shows(dialog, DLGSTATUS_OPEN, 60)) return 4;
  if (!status_shows(dialog, DLGSTATUS_CHANGED, 90)) return 5;
  std::printf("changed\n");
  if (WEK_CloseDialogCam(dialog) != 0) return 6;
  if (WEK_CloseCamera(camera) != 0) return 7;
  std::printf("closed\n");
  return 0;
}

int unbuilt() {
  HANDLE cameras[kCameras] = {};
  for (HANDLE& camera : cameras) {
    std::uint16_t interface_type = 0, number = 0;
    if (WEK_Sim_AddCamera("cl_ram_mono14", 0, 0, &interface_type, &number) != 0) return 2;
    camera = open_camera(interface_type, number);
    if (camera == nullptr) return 2;
  }
  DialogHandle dialog = nullptr;
  open_dialog(&dialog, cameras[0], 0);
  for (int i = 1; i < kCameras; ++i) {
    const std::uint32_t asked =
        WEK_OpenDialogCam(&dialog, cameras[i], nullptr, DLGFLAG_NO_WAIT, 0, 0, 0, 0, nullptr);
    if (asked != 0) return 3;
  }
  return 0;
}

int slow() {
  HANDLE camera = open_camera(WEK_INTERFACE_ANY, 0);
  if (camera == nullptr) return 2;
  {
    std::lock_guard lock(g_slow_mutex);
    g_slow_asked = true;
  }
  DialogHandle dialog = nullptr;
  if (open_dialog(&dialog, camera, DLGFLAG_NO_WAIT) != 0) return 3;
  {
    std::lock_guard lock(g_slow_mutex);
    g_slow_dialog = dialog;
  }
  g_slow_known.notify_all();
  return 0;
}

struct Mode {
  const char* name;
  int (*run)();
};
constexpr Mode kModes[] = {{"typed", typed}, {"unbuilt", unbuilt}, {"slow", slow}};

}  // namespace

int main(int argc, char** argv) {
  for (const Mode& mode : kModes) {
    if (argc == 2 && std::strcmp(argv[1], mode.name) == 0) {
      WEK_Sim_Reset();
      return mode.run();
    }
  }
  std::fprintf(stderr, "usage: %s typed|unbuilt|slow\n", argv[0]);
  return 64;
}
