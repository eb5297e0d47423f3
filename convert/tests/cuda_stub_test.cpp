// The library against the toolkit's stub driver, found first on the library path: the stub
// exports every driver function but has no device behind it, as on a machine with the CUDA
// libraries installed and no GPU. Every function binds, the initialisation fails, and the
// objects convert on the CPU.
#include <string>

#include "cuda_fallback_support.h"

namespace wek::develop::test {
namespace {

TEST(CudaOnStubDriver, BindsEveryFunctionAndFallsBackToTheCpu) {
  testing::internal::CaptureStdout();
  Object o;
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(o.create_result(), 0u);

  const std::string log = log_text();
  EXPECT_EQ(log.find("Error loading cuda lib"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error cuda load"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error getting cuda functions"), std::string::npos) << log;
  EXPECT_EQ(printed.find("Failed to find required function"), std::string::npos) << printed;
  EXPECT_NE(log.find("Error in cuda mcuInit\n"), std::string::npos) << log;
  EXPECT_NE(log.find("---WEK_ConvertCreate Cuda Init crashed. App maybe unstable.\r\n"), std::string::npos);

  WEK_Convert c = o.record();
  EXPECT_EQ(c.iGpuMode, WEK_GPU_MODE_CPU);
  EXPECT_EQ(c.dwStatus & WEK_STATUS_CUDA_USABLE, 0u);

  // Asked for CUDA anyway, a conversion large enough for a GPU still runs, on the CPU.
  c.iGpuMode = WEK_GPU_MODE_CUDA;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
  expect_cpu_conversion(o);

  // A second object does not bind or initialise the driver again.
  Object second;
  ASSERT_EQ(second.create_result(), 0u);
  const std::string after = log_text().substr(log.size());
  EXPECT_EQ(after.find("mcuInit"), std::string::npos) << after;
}

}  // namespace
}  // namespace wek::develop::test
