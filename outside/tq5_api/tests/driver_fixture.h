// Set-up of the tests of cameras behind an interface driver: the GenICam driver, loaded by the
// library by file name, over the simulated GenTL producer, whose cameras the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim_producer.h"
#include "sim_registers.h"
#include "wek/platform/event.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace tq5test {

namespace simreg = wek::simproducer::reg;

// reg32 and reg_double read this camera's registers.
inline constexpr std::uint32_t kSerial = 1001;  // the producer's default camera
// GenICam tests use the USB3 interface type, which SetUp routes to the GenICam bridge driver.
inline constexpr std::uint16_t kGenicamInterface = WEK_INTERFACE_USB3;

class GenicamCameraTest : public ::testing::Test {
 protected:
  // Resets the producer's cameras and then the library's routes before routing the type anew, so
  // no state carries over between tests. The producer is named by file name and found through
  // GENICAM_GENTL64_PATH, which the gentl_path member has already set by now.
  void SetUp() override {
    ASSERT_NE(sim.lib, nullptr) << "simulated producer not loadable";
    sim.Reset();
    WEK_Sim_Reset();
    ASSERT_EQ(WEK_Sim_RouteInterface(kGenicamInterface, "tq5_gcbridge.so", "wek_simproducer.cti"), 0u);
  }
  // Undoes SetUp in reverse order: the library's routes are reset first, then the producer's
  // cameras.
  void TearDown() override {
    WEK_Sim_Reset();
    sim.Reset();
  }

  // Zero for number and ip leaves the choice of camera to the driver; size is set to the struct's
  // own size.
  static WEK_OpenStruct open_struct(std::uint16_t number = 0, std::uint32_t ip = 0) {
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = kGenicamInterface;
    os.cameraNumber = number;
    os.ipAddress = ip;
    return os;
  }
  static std::uint32_t open_camera(HANDLE* h, std::uint16_t number = 0) {
    WEK_OpenStruct os = open_struct(number);
    return WEK_OpenCameraByStruct(h, &os);
  }

  // Reads straight from the simulated camera rather than through the library, so a test sees what
  // actually reached the camera. A failed read is recorded as a test failure and yields 0.
  std::uint32_t reg32(std::uint64_t address) {
    std::uint32_t v = 0;
    EXPECT_EQ(sim.ReadRegister(kSerial, address, &v, sizeof v), 0);
    return v;
  }
  double reg_double(std::uint64_t address) {
    double v = 0;
    EXPECT_EQ(sim.ReadRegister(kSerial, address, &v, sizeof v), 0);
    return v;
  }

  // Members are built before SetUp and destroyed after TearDown in reverse order, so the
  // environment and the search path hold for the whole test.
  wek::testsupport::IsolatedEnvironment env;
  wek::testsupport::ScopedEnv gentl_path{"GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string()};
  gcbridge::testing::SimProducer& sim = gcbridge::testing::SimProducer::instance();
};

}  // namespace tq5test
