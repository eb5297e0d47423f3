// A program that loads tq5_campanel.so only while it needs a dialog, as plug-in hosts and
// scripting bindings do, for the test that runs it under a memory checker on an X server of its
// own. In each of three rounds it loads the library, opens a camera's settings dialog, waits
// until its window is shown, closes it and unloads the library; then it returns from main.
//   main:    the opens and closes are made on the main thread
//   threads: each round's open and close are made on a thread of the program's own
// It prints what the calls gave, one line each ("round 2 open 0"). Exit codes other than 0
// name the step that failed.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host_steps.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

constexpr int kRounds = 3;

// The loaded library's exports this program uses.
struct DialogLibrary {
  void* handle = nullptr;
  decltype(&WEK_OpenDialogCam) open = nullptr;
  decltype(&WEK_CloseDialogCam) close = nullptr;
  wek::campanel::host::StatusFunction status = nullptr;
};

bool load(DialogLibrary& lib) {
  lib.handle = dlopen(CAMPANEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  lib.open = reinterpret_cast<decltype(lib.open)>(dlsym(lib.handle, "WEK_OpenDialogCam"));
  lib.close = reinterpret_cast<decltype(lib.close)>(dlsym(lib.handle, "WEK_CloseDialogCam"));
  lib.status = reinterpret_cast<decltype(lib.status)>(dlsym(lib.handle, "WEK_GetStatusDialogCam"));
  return lib.open != nullptr && lib.close != nullptr && lib.status != nullptr;
}

// Opens the camera's dialog, waits for its window and closes it: 0, or the failed step's code.
int show_dialog(const DialogLibrary& lib, HANDLE camera, int round) {
  DialogHandle dialog = nullptr;
  const std::uint32_t opened =
      lib.open(&dialog, camera, nullptr, DLGFLAG_NO_WAIT, 0, 0, 0, 0, nullptr);
  std::printf("round %d open %#x\n", round, opened);
  std::fflush(stdout);
  if (opened != 0) return 4;
  if (!wek::campanel::host::status_shows(lib.status, dialog, DLGSTATUS_OPEN,
                                         std::chrono::seconds(60))) {
    return 5;
  }
  if (lib.close(dialog) != 0) return 6;
  std::printf("round %d closed\n", round);
  std::fflush(stdout);
  return 0;
}

int rounds(bool on_threads) {
  HANDLE camera = wek::campanel::host::open_camera(WEK_INTERFACE_ANY, 0);
  if (camera == nullptr) return 2;
  for (int round = 1; round <= kRounds; ++round) {
    DialogLibrary lib;
    if (!load(lib)) return 3;
    int shown = 0;
    if (on_threads) {
      std::thread([&] { shown = show_dialog(lib, camera, round); }).join();
    } else {
      shown = show_dialog(lib, camera, round);
    }
    if (shown != 0) return shown;
    if (dlclose(lib.handle) != 0) return 7;
  }
  return WEK_CloseCamera(camera) == 0 ? 0 : 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "main") != 0 && std::strcmp(argv[1], "threads") != 0)) {
    std::fprintf(stderr, "usage: %s main|threads\n", argv[0]);
    return 64;
  }
  WEK_Sim_Reset();
  return rounds(std::strcmp(argv[1], "threads") == 0);
}
