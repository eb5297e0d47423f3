// A CUDA driver of small test functions for the denoiser's tests: device memory is host
// memory (a device pointer is the host address), a context stack, fault injection by call
// name, free-memory accounting, and launches of the denoiser's six copy kernels, recorded and
// run by the conversion module's host kernel runner. The denoiser library's fake is found on the library path and steered
// through its wek_fake_optix_* functions; the log of the conversion library is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cuda/cuda_driver.h"
#include "cuda/cuda_module_record.h"

namespace wek::develop::cuda::test {

// One launch as the driver saw it: the kernel, its shape and its integer parameters after the
// two buffers.
struct LaunchRecord {
  Kernel kernel = Kernel::copy_1_byte_to_floatbuf;
  LaunchShape shape;
  CUdeviceptr dst = 0, src = 0;
  std::vector<int> ints;
};

struct DriverState {
  std::vector<CUcontext> stack;  // current context last
  int pushes = 0, pops = 0, synchronises = 0;
  std::vector<LaunchRecord> launches;
  std::size_t free_bytes = std::size_t{1} << 30;
  std::size_t total_bytes = std::size_t{1} << 31;
  std::vector<std::string> faults;  // broken rules seen by the driver
};

// The driver's state (one per process; reset by reset_driver()).
DriverState& driver();
void reset_driver();
// Makes `call` fail with `result` (< 0: throw) on its `nth` call from now (1 = the next one).
void fail_driver_call(const std::string& call, int result, int nth = 1);
// Device memory for a test's image, outside the driver's calls and its free-memory account.
CUdeviceptr test_image_alloc(std::size_t bytes);
void test_image_free(CUdeviceptr pointer);
// Device allocations not yet freed (the tests' images included), and their bytes.
std::size_t live_allocations();
std::size_t live_bytes();

// The binding whose functions are this driver's.
const nvcuda_fun& test_binding();
// A module record of the frame's context whose kernel handles this driver knows.
const ModuleRecord& test_module();
// The frame's context in the record, and another one an application may have current.
CUcontext frame_context();
CUcontext other_context();

// The denoiser library fake's controls (the library the denoiser loads by name).
struct FakeOptix {
  void (*fail)(const char* entry, int result);
  void (*omit)(const char* entry);
  void (*current_context)(CUcontext (*query)());
  int (*calls)(const char* entry);
  int (*live)();
  void (*violation)(char* text, std::size_t size);
  void (*reset)();
  std::string broken_rule() const;
};
// Null when the fake is not on the library path.
const FakeOptix* fake_optix();

// Starts the conversion library's log in a fresh folder on first use; the log's text.
std::string log_text();

}  // namespace wek::develop::cuda::test
