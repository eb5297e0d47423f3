// The driver binding on the test driver: complete, and with one function missing, where the
// binding stops at that function with the result its row gives.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cuda/cuda_driver.h"

namespace wek::develop::cuda {
namespace {

TEST(CudaBinding, StopsAtTheFirstMissingFunction) {
  struct Case {
    const char* variant;  // folder of the test driver below the tests' folder
    int result;
    const char* printed;
  };
  const Case cases[] = {
      {"fake-cuda-driver", 0, ""},
      // A function with its own log line.
      {"fake-cuda-driver-no-texobject", 1, ""},
      // One of the rest: a line on the standard output.
      {"fake-cuda-driver-no-capability", 999, "Failed to find required function cuDeviceComputeCapability"},
  };
  for (const Case& c : cases) {
    const std::string path = (std::filesystem::path(WEK_TEST_DIR) / c.variant / "libcuda.so.1").string();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    nvcuda_fun fun;
    testing::internal::CaptureStdout();
    EXPECT_EQ(bind_driver(fun, library), c.result) << c.variant;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.variant;
    if (c.result == 0) {
      EXPECT_NE(fun.mcuDeviceComputeCapability, nullptr);
      EXPECT_NE(fun.mcuTexObjectCreate, nullptr);
    }
    if (c.result == 1) {
      // Found up to the gap, nothing after it.
      EXPECT_NE(fun.mcuTexRefSetAddress2D, nullptr);
      EXPECT_EQ(fun.mcuTexObjectDestroy, nullptr);
    }
    dlclose(library);
  }
}

}  // namespace
}  // namespace wek::develop::cuda
