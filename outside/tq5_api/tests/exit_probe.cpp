// Opens a camera behind the GenICam driver, lets it stream into a queued buffer and ends the
// process without closing it. Exit code 0 when every call worked; a fault in the teardown at
// exit shows as a sanitizer report and another exit code.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"

int main() {
  if (WEK_Sim_RouteInterface(WEK_INTERFACE_USB3, "tq5_gcbridge.so", "wek_simproducer.cti") != 0) return 2;
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_USB3;
  HANDLE cam = nullptr;
  if (WEK_OpenCameraByStruct(&cam, &os) != 0) return 3;
  if (WEK_SetROI(cam, 1, 1, 64, 32) != 0 || WEK_ArmCamera(cam) != 0 || WEK_SetRecordingState(cam, 1) != 0) return 4;
  static std::vector<std::uint8_t> image(64 * 32 * 2);
  static std::uint32_t status = 0;
  if (WEK_AddBufferExtern(cam, nullptr, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()), &status) != 0)
    return 5;
  std::puts("left open");
  return 0;
}
