// OpenCL_env: the context, command queue, platform and devices an OpenCL frame converts on,
// and the program of the conversion kernels built for them (from source, or from the
// per-user program cache).
#pragma once

#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "opencl_cache.h"
#include "opencl_guard.h"

namespace wek::develop {

// Vendor kinds: 0 any vendor, 1 the CPU runtime kind (also the fallback), 2 and 3 the two GPU
// vendors' kinds.
enum VendorKind : int { kAnyVendor = 0, kCpuVendor = 1, kNvidiaVendor = 2, kAmdVendor = 3 };

// The kind a platform name stands for, 0 when none. `test_kind` (1..3, else ignored) presents
// the portable CPU runtime under another kind, so a machine with only that runtime can run
// the other kinds' paths.
int platform_kind(const std::string& name, int test_kind);

struct PlatformChoice {
  int index = -1;  // into the platform list; -1: none fits
  int kind = -1;
};
// The platform of each kind is the last one of that kind in the list; the first GPU kind is
// taken when requested (or any), then the second, then the CPU kind whatever was requested.
PlatformChoice choose_platform(const std::vector<int>& kinds, int requested);

// Whether a platform version text names OpenCL 3.0 or later.
bool platform_version_ok(const std::string& version);

// The test setting of platform_kind, from WEK_DEVELOP_OPENCL_TEST_KIND (0 when unset).
int test_vendor_kind();

class OpenCL_env {
 public:
  explicit OpenCL_env(int requested_kind) : requested_kind_(requested_kind) {}
  ~OpenCL_env();
  OpenCL_env(const OpenCL_env&) = delete;
  OpenCL_env& operator=(const OpenCL_env&) = delete;

  // Finds the platform and devices and makes the context and queue; false when OpenCL cannot
  // be used (the reason is logged). Runs the crash guard of the start-up. A device that is
  // only a CPU is taken when the settings key "OpenCLOnCPU" is 1: there the CPU back end is
  // faster and needs no program build.
  bool initialize();
  // The program built for the devices, or null (opencl_error() tells why). Runs the crash
  // guard of the build and the program cache.
  cl_program createProgram(const std::string& text);

  cl_context context() const { return context_; }
  cl_command_queue queue() const { return queue_; }
  cl_device_id device() const { return devices_.empty() ? nullptr : devices_[0]; }
  int selected_kind() const { return selected_kind_; }
  int requested_kind() const { return requested_kind_; }
  const std::string& device_name() const { return device_name_; }
  const std::string& driver_version() const { return driver_version_; }

 private:
  void release();
  cl_program program_for(const std::string& text);
  cl_program build_from_source(const std::string& text, const std::string& cache_path, const CacheContents& key);
  cl_program load_binaries(const std::vector<std::vector<unsigned char>>& binaries);
  bool device_allowed();

  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
  std::vector<cl_platform_id> platforms_;
  std::vector<cl_device_id> devices_;
  int selected_kind_ = -1;
  int requested_kind_;
  std::string device_name_;
  std::string driver_version_;
  StartLock start_lock_;  // held from initialize until the program is ready
};

}  // namespace wek::develop
