// A camera behind the GenICam interface driver opened and closed again and again by one thread
// while others send it settings, queue and cancel buffers and use the library's own buffers
// (stress_workers.h); the simulated producer streams images meanwhile.
#include "driver_fixture.h"
#include "stress_workers.h"

using namespace tq5test;
using namespace tq5test::stress;

namespace {

class DriverCloseStressTest : public GenicamCameraTest {};

TEST_F(DriverCloseStressTest, OpenCloseAgainstSettersAndBuffers) {
  const double rate = 1000.0;
  const std::uint32_t enable = 1;
  ASSERT_EQ(sim.WriteRegister(kSerial, simreg::AcquisitionFrameRate, &rate, sizeof rate), 0);
  ASSERT_EQ(sim.WriteRegister(kSerial, simreg::AcquisitionFrameRateEnable, &enable, sizeof enable), 0);
  open_close_against({setters_and_getters, setters_and_getters, caller_buffers, caller_buffers, library_buffers},
                     [this] {
                       HANDLE cam = nullptr;
                       EXPECT_EQ(open_camera(&cam), 0u);
                       EXPECT_EQ(WEK_SetROI(cam, 1, 1, 64, 16), 0u);
                       return cam;
                     });
}

}  // namespace
