// The NVIDIA driver version (major.minor, e.g. 535.104) of the loaded driver library: from its
// file name ("libcuda.so.535.104.05") or, where that carries none, from the kernel module's
// version text.
#pragma once

#include <string_view>

namespace wek::develop::cuda {

struct DriverVersion {
  int major = 0;
  int minor = 0;
};

// The version a driver library's file name carries; zeros when it carries none.
DriverVersion version_from_file_name(std::string_view file_name);
// The version in the kernel module's version text ("... Kernel Module  535.104.05  ...").
DriverVersion version_from_module_text(std::string_view text);
// The version of an open driver library (dlopen handle).
DriverVersion driver_version_of(void* library);

}  // namespace wek::develop::cuda
