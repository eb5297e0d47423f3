// A simulated camera of the camera library stand-in, described as a test needs it: a profile's
// description changed by the test, made the only camera and opened.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::campanel::test {

inline HANDLE open_described_camera(const char* profile, const std::function<void(WEK_SimCamera&)>& change = {}) {
  WEK_SimCamera c{};
  c.size = sizeof c;
  EXPECT_EQ(WEK_Sim_DescribeProfile(profile, &c), 0u);
  if (change) change(c);
  WEK_Sim_ClearCameras();
  std::uint16_t iface = 0, number = 0;
  EXPECT_EQ(WEK_Sim_AddDescribedCamera(&c, &iface, &number), 0u);
  EXPECT_EQ(WEK_Sim_RouteInterface(iface, nullptr, nullptr), 0u);  // the simulated camera, GigE too
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = iface;
  os.cameraNumber = number;
  HANDLE h = nullptr;
  EXPECT_EQ(WEK_OpenCameraByStruct(&h, &os), 0u);
  return h;
}

// The settings record of such a camera, taken while it is open; the simulation is reset after.
inline tq5::CameraSettingsRecord described_record(const char* profile,
                                                  const std::function<void(WEK_SimCamera&)>& change = {}) {
  WEK_Sim_Reset();
  HANDLE camera = open_described_camera(profile, change);
  tq5::CameraSettingsRecord r{};
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(camera, &r, sizeof r), 0u);
  WEK_Sim_Reset();
  return r;
}

}  // namespace wek::campanel::test
