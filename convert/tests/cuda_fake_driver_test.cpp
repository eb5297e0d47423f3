// The library on the test driver, found first on the library path: a driver with a device
// makes new objects CUDA objects; a driver whose initialisation fails or throws, or that
// cannot count its devices, leaves them on the CPU. CTest runs each test in a process of its
// own, so each sees the one-time driver start-up.
#include <ostream>
#include <string>

#include "cuda_fake_control.h"
#include "cuda_fallback_support.h"

namespace wek::develop::test {
namespace {

void fail_call(const char* call, int result) { fake_cuda().wek_fake_cuda_fail(call, result); }

TEST(CudaOnTestDriver, ADeviceMakesCudaObjects) {
  Object o;
  ASSERT_EQ(o.create_result(), 0u);
  const std::string log = log_text();
  EXPECT_NE(log.find("Device cuda count: 1\r\n"), std::string::npos) << log;
  const WEK_Convert c = o.record();
  EXPECT_EQ(c.iGpuMode, WEK_GPU_MODE_CUDA);
  EXPECT_NE(c.dwStatus & WEK_STATUS_CUDA_USABLE, 0u);
  // No context was made yet, so the device texts are the ones from before.
  EXPECT_STREQ(c.szDeviceName, "No GPU available");
  EXPECT_STREQ(c.szDeviceMemory, "No GPU available");
  expect_cpu_conversion(o);
}

struct StartUpFault {
  const char* name;
  const char* call;
  int result;  // < 0: the call throws
  const char* logged;
};

void PrintTo(const StartUpFault& fault, std::ostream* os) { *os << fault.name; }

class CudaStartUpFault : public testing::TestWithParam<StartUpFault> {};

TEST_P(CudaStartUpFault, LeavesObjectsOnTheCpu) {
  const StartUpFault& c = GetParam();
  fail_call(c.call, c.result);
  Object o;
  ASSERT_EQ(o.create_result(), 0u);
  const std::string log = log_text();
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  const WEK_Convert r = o.record();
  EXPECT_EQ(r.iGpuMode, WEK_GPU_MODE_CPU);
  EXPECT_EQ(r.dwStatus & WEK_STATUS_CUDA_USABLE, 0u);
  expect_cpu_conversion(o);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CudaStartUpFault,
    testing::Values(StartUpFault{"init_fails", "cuInit", 100, "Error in cuda mcuInit\n"},
                    StartUpFault{"init_throws", "cuInit", -1,
                                 "---WEK_ConvertCreate Cuda Init crashed. App maybe unstable.\r\n"},
                    StartUpFault{"count_fails", "cuDeviceGetCount", 3, "Error in cuda mcuDeviceGetCount\r\n"},
                    StartUpFault{"count_throws", "cuDeviceGetCount", -1, "Error in cuda mcuDeviceGetCount\r\n"}),
    [](const testing::TestParamInfo<StartUpFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wek::develop::test
