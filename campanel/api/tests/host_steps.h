// The steps the test hosts of the dialog library share: a camera of the simulated camera
// library opened, and a wait until a dialog's status shows what the host waits for.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "wek/campanel/tq5_campanel.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::host {

inline HANDLE open_camera(std::uint16_t interface_type, std::uint16_t number) {
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = interface_type;
  os.cameraNumber = number;
  HANDLE camera = nullptr;
  return WEK_OpenCameraByStruct(&camera, &os) == 0 ? camera : nullptr;
}

using StatusFunction = decltype(&WEK_GetStatusDialogCam);

// Until the dialog's status, asked through `status_of`, has every bit of `bits`, for up to
// `limit`.
inline bool status_shows(StatusFunction status_of, DialogHandle dialog, std::uint32_t bits,
                         std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::uint32_t status = 0;
    if (status_of(dialog, &status) == 0 && (status & bits) == bits) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace wek::campanel::host
