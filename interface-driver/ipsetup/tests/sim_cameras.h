// Simulated GigE cameras of the camera library for the streaming test: small images, one
// image every few milliseconds on the real camera clock, and images that wait for a queued
// buffer instead of being lost, so which image fails never depends on thread timing.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::ipsetup::testing {

inline constexpr std::uint16_t kSimWidth = 128, kSimHeight = 64;
inline constexpr std::uint32_t kSimImageBytes = kSimWidth * kSimHeight * 2;

inline std::uint32_t tryOpenSim(const char* address, HANDLE* h) {
  WEK_OpenStruct s{};
  s.size = sizeof s;
  s.interfaceType = WEK_INTERFACE_GIGE;
  s.ipAddress = ntohl(inet_addr(address));
  return WEK_OpenCameraByStruct(h, &s);
}

// The simulation's controls act on an open camera; what they set stays with the camera.
inline void whileOpen(const char* address, const std::function<void(HANDLE)>& act) {
  HANDLE h = nullptr;
  ASSERT_EQ(tryOpenSim(address, &h), 0u) << address;
  act(h);
  EXPECT_EQ(WEK_CloseCamera(h), 0u);
}

inline void addSimCamera(const char* address, std::uint32_t serial, std::uint32_t periodMs = 20) {
  WEK_SimCamera c{};
  c.size = sizeof c;
  ASSERT_EQ(WEK_Sim_DescribeProfile("gige_mono12", &c), 0u);
  c.type.serialNumber = serial;
  c.ipAddress = ntohl(inet_addr(address));
  c.description.maxWidthStd = c.description.maxWidthExt = kSimWidth;
  c.description.maxHeightStd = c.description.maxHeightExt = kSimHeight;
  c.description.maxDelayMs = std::max<std::uint32_t>(c.description.maxDelayMs, 60000);
  std::uint16_t iface = 0, number = 0;
  ASSERT_EQ(WEK_Sim_AddDescribedCamera(&c, &iface, &number), 0u);
  // GigE opens go to the GigE driver unless the simulated cameras are asked for.
  ASSERT_EQ(WEK_Sim_RouteInterface(iface, nullptr, nullptr), 0u);
  whileOpen(address, [&](HANDLE h) {
    EXPECT_EQ(WEK_SetDelayExposureTime(h, periodMs, c.description.minExposureNs, 2, 0), 0u);
    EXPECT_EQ(WEK_Sim_SetImagesWaitForBuffers(h, 1), 0u);
  });
}

}  // namespace wek::ipsetup::testing
