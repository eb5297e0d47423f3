// What the denoiser's tests share. The CUDA driver is the test-only driver found first on the
// library path, bound the way the conversion library binds it and steered through its
// wek_fake_cuda_* controls; a frame's context carries a module that declares the denoiser's
// six copy kernels (run by the driver's host kernel runner). The test denoiser library, when on
// the library path, is steered through its wek_fake_optix_* functions; the conversion
// library's log is read back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cuda/cuda_driver.h"
#include "cuda/cuda_module_record.h"
#include "cuda_fake_control.h"

namespace wek::develop::cuda::test {

// The driver's functions as the library binds them, the driver initialised.
const nvcuda_fun& driver_binding();
// The test driver's controls.
inline const develop::test::FakeCuda& fake_cuda() { return develop::test::fake_cuda(); }

// A context made on the device and left not current (an application's own); detached with
// the object.
class DeviceContext {
 public:
  DeviceContext();
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  CUcontext get() const { return context_; }

 private:
  CUcontext context_ = nullptr;
};

// A frame's context with the module of the denoiser's copy kernels, as a frame hands them to
// its denoiser; unloaded and detached with the object.
class FrameContext {
 public:
  FrameContext();
  ~FrameContext();
  FrameContext(const FrameContext&) = delete;
  FrameContext& operator=(const FrameContext&) = delete;
  const ModuleRecord& record() const { return record_; }
  CUcontext get() const { return record_.context; }

 private:
  DeviceContext context_;
  ModuleRecord record_;
};

// The calling thread's current contexts, bottom first; setting them as an application would
// have pushed them (no driver call is counted).
std::vector<CUcontext> context_stack();
void set_context_stack(const std::vector<CUcontext>& stack);

// Calls named so (cuCtxPushCurrent, cuMemAlloc, ...) the driver carried out since the counts
// were cleared.
long driver_calls(const char* call);

// A launch the driver recorded, read as a copy kernel's: two buffers, then integers.
struct Launch {
  std::string kernel_name;
  Kernel kernel = Kernel::copy_1_byte_to_floatbuf;  // meaningful when known
  bool known = false;                               // a kernel of the module record
  const void* context = nullptr;
  LaunchShape shape;
  unsigned grid_z = 0, block_z = 0, shared_bytes = 0;
  CUdeviceptr dst = 0, src = 0;
  std::size_t dst_room = 0, src_room = 0;  // bytes from each to the end of its allocation
  std::vector<int> ints;
};
// The launches recorded since recording was started (fake_cuda().wek_fake_cuda_record_launches).
std::vector<Launch> recorded_launches();

// Device memory for a test's image, made and freed with `context` current; filled with a
// pattern.
class DeviceImage {
 public:
  DeviceImage(CUcontext context, int h, std::size_t pitch);
  ~DeviceImage();
  DeviceImage(const DeviceImage&) = delete;
  DeviceImage& operator=(const DeviceImage&) = delete;
  std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(pointer_); }
  std::vector<std::uint8_t> copy() const { return {data(), data() + bytes_}; }
  CUdeviceptr pointer() const { return pointer_; }

 private:
  CUcontext context_;
  std::size_t bytes_;
  CUdeviceptr pointer_ = 0;
};

// The denoiser library fake's controls (the library the denoiser loads by name).
struct FakeOptix {
  void (*fail)(const char* entry, int result);
  void (*omit)(const char* entry);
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
