// The CUDA module stored in the library: PTX the driver can load on every device from
// compute capability 7.5, with the kernels' entries.
#include <gtest/gtest.h>

#include <string>

#include "cuda/cuda_module.h"

namespace wek::develop::cuda {
namespace {

TEST(CudaModule, StoredPtxInflates) {
  const std::string text = module_text();
#ifdef WEK_CUDA_MODULE_BUILT
  for (const char* needed : {".target sm_75", ".address_size 64", ".entry shift_bits(", ".entry copy_8to16bits("})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
#else
  // Built without the CUDA compiler: no module, so no CUDA frame.
  EXPECT_TRUE(text.empty());
#endif
}

}  // namespace
}  // namespace wek::develop::cuda
