// Emulated GigE cameras started for the driver's tests, each in a namespace of its own on the
// harness's wire.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "wek/testsupport/netns_harness.h"

namespace wek::gvlink::test {

inline const std::string kEmulator = std::string(WEK_BIN_DIR) + "/wek_gige_camera";

// The address of the n-th camera a test starts on the 192.0.2.0/24 adapter (from .10 up).
inline std::string cameraAddress(int n) { return "192.0.2." + std::to_string(10 + n); }

// Starts the emulator at `address` on the harness's adapter with its options; a `linkMtu`
// other than 0 narrows the camera's link below the adapter's MTU. Returns its index.
inline int startCamera(testsupport::NetnsHarness& harness, int adapter, const std::string& address,
                       std::vector<std::string> options, unsigned linkMtu = 0) {
  testsupport::NetnsHarness::Camera c;
  c.program = kEmulator;
  c.adapters = {adapter};
  c.addresses = {address};
  c.arguments = std::move(options);
  c.linkMtu = linkMtu;
  return harness.addCamera(c);
}

}  // namespace wek::gvlink::test
