/*
 * Asks the camera library which driver its GigE interface routes through and turns the answer into
 * one line of text. A nonzero status gives an empty route, which the text shows as the simulated
 * cameras.
 */
#include "model/camera_route.h"

#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"

namespace wek::ipsetup {

CameraRoute gigeCameraRoute() {
  char driver[1024] = {};
  char error[1024] = {};
  if (WEK_Sim_GetInterfaceRoute(WEK_INTERFACE_GIGE, driver, sizeof driver, error, sizeof error) != 0) return {};
  return {driver, error};
}

std::string cameraRouteText(const CameraRoute& route) {
  if (route.driver.empty()) return "Driver: none, GigE cameras open as the camera library's simulated cameras";
  std::string text = "Driver: " + route.driver;
  if (route.loadError.empty()) return text;
  // The loader's reason often starts with the file again.
  const std::string prefix = route.driver + ": ";
  // Example: driver "d" with error "d: not found" gives "Driver: d: not found".
  const bool named = route.loadError.compare(0, prefix.size(), prefix) == 0;
  return text + ": " + (named ? route.loadError.substr(prefix.size()) : route.loadError);
}

}  // namespace wek::ipsetup
