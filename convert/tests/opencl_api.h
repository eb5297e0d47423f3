// Conversion objects on the OpenCL runtime (PoCL on the test machines), and the same object's
// conversion on the CPU frame to compare with.
#pragma once

#include "gpu_compare.h"

namespace wek::develop::test {

// The library sees the OpenCL runtime in every test program that includes this file.
inline const bool kOpenClRuntime = (opencl_runtime = true);

}  // namespace wek::develop::test
