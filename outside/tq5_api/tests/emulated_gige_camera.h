// One emulated GigE camera (192.0.2.10, serial 500) on an adapter of its own in network
// namespaces of the harness, opened through the camera library with GigE routed to the GigE
// driver. For tests of the library and of its users.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace tq5test {

inline constexpr std::uint32_t kEmulatedGigeIp = 0xC000020A;  // 192.0.2.10, host byte order

// Starts the emulator (with `extra` arguments beyond identity and heartbeat) and opens it into
// `camera`; answers the harness's index of the camera.
inline int open_emulated_gige_camera(wek::testsupport::NetnsHarness& harness, const std::vector<std::string>& extra,
                                     HANDLE& camera) {
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  wek::testsupport::NetnsHarness::Camera c;
  c.program = (wek::testsupport::bin_dir() / "wek_gige_camera").string();
  c.adapters = {adapter};
  c.addresses = {"192.0.2.10"};
  c.arguments = {"--mac", "00:0b:2a:00:01:10", "--serial", "500", "--heartbeat-ms", "600000"};
  c.arguments.insert(c.arguments.end(), extra.begin(), extra.end());
  const int index = harness.addCamera(c);
  WEK_Sim_Reset();
  EXPECT_EQ(WEK_Sim_RouteInterface(WEK_INTERFACE_GIGE, "tq5_gvlink.so", nullptr), 0u);
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_GIGE;
  os.ipAddress = kEmulatedGigeIp;
  EXPECT_EQ(WEK_OpenCameraByStruct(&camera, &os), 0u);
  return index;
}

}  // namespace tq5test
