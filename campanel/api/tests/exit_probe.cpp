// An application of the dialog library that ends as applications do: it opens a camera and a
// dialog for it, closes the dialog and the camera (or leaves the dialog open), and then returns
// from main or calls exit(). Arguments: "return" or "exit", then "closed" or "open".
// Exit codes other than 0 name the step that failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wek/campanel/tq5_campanel.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"
#include "window_wait.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s return|exit closed|open\n", argv[0]);
    return 64;
  }
  const bool by_exit = std::strcmp(argv[1], "exit") == 0;
  const bool leave_open = std::strcmp(argv[2], "open") == 0;
  WEK_Sim_Reset();
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_ANY;
  HANDLE camera = nullptr;
  if (WEK_OpenCameraByStruct(&camera, &os) != 0) return 2;
  DialogHandle dialog = nullptr;
  const std::uint32_t opened = WEK_OpenDialogCam(&dialog, camera, nullptr, 0, 0, 0, 0, 0, nullptr);
  if (opened != 0 && opened != WEK_ERROR_DLG_TIMEOUT) return 3;
  // An open that timed out has its window still being built (a busy machine): the application
  // waits for it, well within the test's deadline for the whole program.
  constexpr std::chrono::seconds kWindowWait{20};
  std::uint32_t status = 0;
  const std::uint32_t answered = wek::campanel::test::status_once_made(WEK_GetStatusDialogCam, dialog, &status, kWindowWait);
  if (answered == WEK_ERROR_DLG_TIMEOUT) {
    std::fprintf(stderr, "waited %lld s for the dialog's window\n", static_cast<long long>(kWindowWait.count()));
    return 3;
  }
  if (answered != 0 || (status & DLGSTATUS_OPEN) == 0) return 4;
  if (!leave_open) {
    if (WEK_CloseDialogCam(dialog) != 0) return 5;
    if (WEK_CloseCamera(camera) != 0) return 6;
  }
  if (by_exit) std::exit(0);
  return 0;
}
