// Where the camera library sends the streaming test's GigE opens, for the failure box: the
// driver file it loads, or none when it opens its simulated cameras instead.
#pragma once

#include <string>

namespace wek::ipsetup {

struct CameraRoute {
  std::string driver;     // the driver file; empty: the camera library's simulated cameras
  std::string loadError;  // why the last load of the driver failed; empty when it did not
};

CameraRoute gigeCameraRoute();

// "Driver: <file>", with ": <why it did not load>" when it did not, or the simulated cameras.
std::string cameraRouteText(const CameraRoute& route);

}  // namespace wek::ipsetup
