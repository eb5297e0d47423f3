// Where the camera library sends GigE opens in a process of its own, as the machine's
// configuration at the library's load makes it: one line "<when> <driver>|<error>" as it starts,
// after asking for the simulated cameras, and after a reset. With the argument "open" it first
// opens camera 0 of the interface type that follows (GigE when none does) and writes
// "open 0x<result>".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

void writeRoute(const char* when) {
  char driver[512], error[512];
  if (WEK_Sim_GetInterfaceRoute(WEK_INTERFACE_GIGE, driver, sizeof driver, error, sizeof error) != 0) {
    std::printf("%s refused\n", when);
    return;
  }
  std::printf("%s %s|%s\n", when, driver, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "open") == 0) {
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = argc > 2 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : WEK_INTERFACE_GIGE;
    HANDLE camera = nullptr;
    const std::uint32_t r = WEK_OpenCameraByStruct(&camera, &os);
    std::printf("open 0x%08X\n", static_cast<unsigned>(r));
    if (r == 0) WEK_CloseCamera(camera);
  }
  writeRoute("loaded");
  WEK_Sim_RouteInterface(WEK_INTERFACE_GIGE, nullptr, nullptr);
  writeRoute("simulated");
  WEK_Sim_Reset();
  writeRoute("reset");
  return 0;
}
