// A program that uses the dialog library's windows as an application does and then returns
// from main, for the test that runs it under a memory checker on an X server of its own.
//   typed:   asks the user a question in a message box (through the platform's question), then
//            opens a camera's settings dialog, waits until the user changed a setting in it,
//            closes the dialog and the camera.
//   unbuilt: opens a camera's dialog, waiting for its window up to the open's time limit
//            (on a slow machine the open gives up first), then asks for the dialogs of two
//            more cameras without waiting and returns from main at once: the dialogs are left
//            open, and windows are still being built while the program exits.
// It prints what the calls gave, one line each ("box Yes by user", "open 0xa00a3005"). Exit
// codes other than 0 name the step that failed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/prompt.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 3;

HANDLE open_camera(std::uint16_t interface_type, std::uint16_t number) {
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = interface_type;
  os.cameraNumber = number;
  HANDLE camera = nullptr;
  return WEK_OpenCameraByStruct(&camera, &os) == 0 ? camera : nullptr;
}

// Until the dialog's status has every bit of `bits`, for up to `limit`.
bool status_shows(DialogHandle dialog, std::uint32_t bits, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::uint32_t status = 0;
    if (WEK_GetStatusDialogCam(dialog, &status) == 0 && (status & bits) == bits) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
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
  const std::uint32_t opened =
      WEK_OpenDialogCam(&dialog, camera, nullptr, DLGFLAG_NO_WAIT, 0, 0, 0, 0, nullptr);
  std::printf("open %#x\n", opened);
  std::fflush(stdout);
  if (opened != 0) return 3;
  // The user's change shows as a pending change (the Accept button).
  if (!status_shows(dialog, DLGSTATUS_OPEN, std::chrono::seconds(60))) return 4;
  if (!status_shows(dialog, DLGSTATUS_CHANGED, std::chrono::seconds(90))) return 5;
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
  const std::uint32_t opened =
      WEK_OpenDialogCam(&dialog, cameras[0], nullptr, 0, 0, 0, 0, 0, nullptr);
  std::printf("open %#x\n", opened);
  std::fflush(stdout);
  for (int i = 1; i < kCameras; ++i) {
    const std::uint32_t asked =
        WEK_OpenDialogCam(&dialog, cameras[i], nullptr, DLGFLAG_NO_WAIT, 0, 0, 0, 0, nullptr);
    if (asked != 0) return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "typed") != 0 && std::strcmp(argv[1], "unbuilt") != 0)) {
    std::fprintf(stderr, "usage: %s typed|unbuilt\n", argv[0]);
    return 64;
  }
  WEK_Sim_Reset();
  return std::strcmp(argv[1], "typed") == 0 ? typed() : unbuilt();
}
