// The driver version read from the driver library's file name or the kernel module's text.
#include <gtest/gtest.h>

#include "cuda/driver_version.h"

namespace wek::develop::cuda {
namespace {

TEST(CudaDriverVersion, FromFileName) {
  struct Case {
    const char* name;
    int major, minor;
  };
  const Case cases[] = {
      {"/usr/lib/x86_64-linux-gnu/libcuda.so.535.104.05", 535, 104},
      {"libcuda.so.580.65.06", 580, 65},
      {"libcuda.so.470.42", 470, 42},
      {"libcuda.so.1", 0, 0},        // the link, not the file
      {"libcuda.so", 0, 0},          // the toolkit's stub
      {"libcuda.so.535.", 0, 0},
      {"libcuda.so.99999999999.1.2", 0, 0},  // does not fit
      {"libother.so.535.104.05", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const DriverVersion v = version_from_file_name(c.name);
    EXPECT_EQ(v.major, c.major) << c.name;
    EXPECT_EQ(v.minor, c.minor) << c.name;
  }
}

TEST(CudaDriverVersion, FromKernelModuleText) {
  const DriverVersion v = version_from_module_text(
      "NVRM version: NVIDIA UNIX x86_64 Kernel Module  535.104.05  Sat Aug 19 01:15:15 UTC 2023\n");
  EXPECT_EQ(v.major, 535);
  EXPECT_EQ(v.minor, 104);
  EXPECT_EQ(version_from_module_text("no module here").major, 0);
  EXPECT_EQ(version_from_module_text("Kernel Module").major, 0);
  EXPECT_EQ(version_from_module_text("Kernel Module  x.1").major, 0);
}

}  // namespace
}  // namespace wek::develop::cuda
