// The automatic back-end choice on a machine whose only OpenCL device is a CPU: objects start
// on the CPU back end unless the settings ask for OpenCL on a CPU device.
#include <string>

#include "opencl_api.h"

namespace wek::develop::test {
namespace {

TEST(OpenClChoice, ACpuDeviceIsTakenOnlyWhenTheSettingsAskForIt) {
  opencl_on_cpu = false;
  for (int round = 0; round < 2; ++round) {
    Object o;
    ASSERT_EQ(o.create_result(), 0u);
    const WEK_Convert r = o.record();
    EXPECT_EQ(r.iGpuMode, WEK_GPU_MODE_CPU) << round;
    EXPECT_EQ(r.dwStatus & WEK_STATUS_OPENCL_FRAME, 0u) << round;
    o.set_range(0, 4095);
    const std::vector<std::uint16_t> raw(16 * 8, 4095);
    std::vector<std::uint8_t> out(output_size(16, 8, 1));
    EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 16, 8, raw.data(), out.data()), 0u);
    EXPECT_EQ(out[0], 255);
  }
  // Said once, with what to do.
  const std::string log = log_text();
  const std::string hint = "set OpenCLOnCPU = 1 in wek_develop_GPU.ini";
  const auto at = log.find(hint);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(hint, at + 1), std::string::npos) << log;

  // The setting, as a user writes it, is read at the next Create.
  std::FILE* f = std::fopen((programdata() / "wek" / "wek_develop_GPU.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("[wek_develop]\nOpenCLOnCPU=1\nOpenCLState=0x3\n", f);
  std::fclose(f);
  Object o;
  ASSERT_EQ(o.create_result(), 0u);
  EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_OPENCL);
}

}  // namespace
}  // namespace wek::develop::test
