// The denoiser where the driver's denoiser library cannot be used: not on the library path
// (built without a folder for it), or present without its entry (the test library built so).
// WEK_OPTIX_EXPECTED is the result each case gives, WEK_OPTIX_CASE its test's name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "cuda/optix_denoiser.h"
#include "denoiser_test_support.h"

namespace wek::develop::cuda::test {
namespace {

TEST(DenoiserLibrary, WEK_OPTIX_CASE) {
  if (WEK_OPTIX_EXPECTED == optix::kErrorLibraryNotFound && dlopen(optix::kLibraryFile, RTLD_NOW | RTLD_LOCAL)) {
    GTEST_SKIP() << "this machine has the driver's denoiser library";
  }
  optix::FunctionTable table;
  EXPECT_EQ(optix::load_function_table(table), WEK_OPTIX_EXPECTED);

  const std::size_t start = log_text().size();
  FrameContext frame;
  fake_cuda().wek_fake_cuda_clear_calls();
  const long violations = fake_cuda().wek_fake_cuda_violations();
  {
    CudaDenoiser d(frame.record(), driver_binding(), 1);
    EXPECT_EQ(d.error(), WEK_OPTIX_EXPECTED);
    EXPECT_NE(d.Setup(8, 8, 1), 0);
  }
  char line[64];
  std::snprintf(line, sizeof line, "CUDA denoiser: Init failed, err %x\r\n", WEK_OPTIX_EXPECTED);
  EXPECT_NE(log_text().find(line, start), std::string::npos) << log_text().substr(start);
  EXPECT_EQ(context_stack(), std::vector<CUcontext>{});
  EXPECT_EQ(driver_calls("cuCtxPushCurrent"), 1);
  EXPECT_EQ(driver_calls("cuCtxPopCurrent"), 1);
  EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), violations);
}

}  // namespace
}  // namespace wek::develop::cuda::test
