/*
 * Stands in for the CUDA driver through a binding of plain functions over process-wide state.
 * Device pointers are host addresses from new[], kept with their sizes in an ordered map, and
 * contexts are fixed values pushed on a vector stack. Each call first asks injected() whether a
 * test has scheduled its failure, then checks its rules, recording each broken one in the faults
 * list rather than stopping. Copy-kernel launches are recorded, checked against the live
 * allocations and run on the host kernel runner. Tests call reset_driver() between cases, since
 * nothing here resets itself.
 */
#include "denoiser_test_driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <type_traits>

#include "host_kernels.h"
#include "wek/legacylog/modlog.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::develop::cuda::test {
namespace {

// The error codes this driver returns besides kSuccess.
constexpr CUresult kInvalidValue = 1;
constexpr CUresult kInvalidContext = 201;
constexpr CUresult kInvalidHandle = 400;

DriverState g_state;
// Maps each live block's start to its length; the ordering is what lets inside() find the block
// around a pointer.
std::map<CUdeviceptr, std::size_t> g_allocations;

// A scheduled failure: the call name, the result to give (negative throws) and a countdown of
// matching calls.
struct Injection {
  std::string call;
  int result = 0;
  int countdown = 0;
};
Injection g_injection;

// The injected result of a call (0 when none); throws when asked to.
int injected(const char* call) {
  // Only calls of the scheduled name decrement the countdown, so other calls never use it up. With
  // nth = 1 the first matching call brings it to 0 and fails; with nth = 3 two calls pass and the
  // third fails; 0 or less fails at once.
  if (g_injection.call != call || --g_injection.countdown > 0) return kSuccess;
  const int result = g_injection.result;
  // Cleared before returning or throwing, so an injection fires once and later calls behave
  // normally; a scheduled result of 0 only clears it.
  g_injection = {};
  if (result < 0) throw std::runtime_error(std::string("test driver fault in ") + call);
  return result;
}

void fault(const std::string& rule) { g_state.faults.push_back(rule); }

// Whether [pointer, pointer + bytes) lies inside one live allocation.
bool inside(CUdeviceptr pointer, std::size_t bytes) {
  // upper_bound finds the first block starting after pointer, so the one before it is the only
  // block that can hold pointer. Example: a 64-byte block at 0x1000 holds (0x1010, 48), since
  // 0x1040 <= 0x1040, but not (0x1010, 49). A range running across two adjacent blocks is refused.
  auto it = g_allocations.upper_bound(pointer);
  if (it == g_allocations.begin()) return false;
  --it;
  return pointer >= it->first && pointer + bytes <= it->first + it->second;
}

CUresult get_current(CUcontext* context) {
  if (const int rc = injected("cuCtxGetCurrent")) return rc;
  *context = g_state.stack.empty() ? nullptr : g_state.stack.back();
  return kSuccess;
}

CUresult push(CUcontext context) {
  if (const int rc = injected("cuCtxPushCurrent")) return rc;
  // A null context is refused before the stack changes, so pushes counts only real pushes.
  if (!context) return kInvalidContext;
  g_state.stack.push_back(context);
  ++g_state.pushes;
  return kSuccess;
}

CUresult pop(CUcontext* context) {
  if (const int rc = injected("cuCtxPopCurrent")) return rc;
  if (g_state.stack.empty()) {
    fault("pop with no context current");
    return kInvalidContext;
  }
  // The popped context is written out only when a place for it is given.
  if (context) *context = g_state.stack.back();
  g_state.stack.pop_back();
  ++g_state.pops;
  return kSuccess;
}

CUresult synchronise() {
  if (const int rc = injected("cuCtxSynchronize")) return rc;
  ++g_state.synchronises;
  return kSuccess;
}

CUresult mem_alloc(CUdeviceptr* pointer, std::size_t bytes) {
  if (const int rc = injected("cuMemAlloc")) return rc;
  // A zero-byte request is refused before any rule is checked and allocates nothing.
  if (bytes == 0) return kInvalidValue;
  // An allocation with another context on top is recorded as a fault but still served, so the test
  // sees both the fault and the rest of its run.
  if (g_state.stack.empty() || g_state.stack.back() != frame_context()) fault("allocation off the frame's context");
  *pointer = test_image_alloc(bytes);
  // The free count is clamped at zero instead of wrapping when more is taken than is left.
  g_state.free_bytes -= std::min(bytes, g_state.free_bytes);
  return kSuccess;
}

CUresult mem_free(CUdeviceptr pointer) {
  if (const int rc = injected("cuMemFree")) return rc;
  const auto it = g_allocations.find(pointer);
  // Pointers this driver never handed out, or already freed, are recorded and refused without
  // touching memory.
  if (it == g_allocations.end()) {
    fault("free of memory not allocated");
    return kInvalidValue;
  }
  // The block's size goes back into the free count, read from the map before test_image_free()
  // drops the entry.
  g_state.free_bytes += it->second;
  test_image_free(pointer);
  return kSuccess;
}

CUresult mem_get_info(std::size_t* free_bytes, std::size_t* total_bytes) {
  if (const int rc = injected("cuMemGetInfo")) return rc;
  *free_bytes = g_state.free_bytes;
  *total_bytes = g_state.total_bytes;
  return kSuccess;
}

// The denoiser's copy kernels: how many integer parameters follow the two buffers, the bytes
// of one sample, and the direction.
struct CopyKernel {
  Kernel kernel;
  int ints;  // w, h, [pixel bytes or samples per pixel,] pitch
  // 1 for the byte kernels, 2 for the word kernels.
  int sample_bytes;
  // True when the image is the source and the float buffer the destination.
  bool to_float;
};

// Only these six kernels may be launched; each entry says how many int parameters to read and how
// to size the kernel's image.
constexpr CopyKernel kCopyKernels[] = {
    {Kernel::copy_1_byte_to_floatbuf, 3, 1, true},   {Kernel::copy_1_byte_from_floatbuf, 3, 1, false},
    {Kernel::copy_3_byte_to_floatbuf, 4, 1, true},   {Kernel::copy_3_byte_from_floatbuf, 4, 1, false},
    {Kernel::copy_1_word_to_floatbuf, 4, 2, true},   {Kernel::copy_1_word_from_floatbuf, 4, 2, false},
};

// Records the launch, checks its shape and that it stays within its buffers, and runs it on
// the module's host kernel runner.
CUresult launch_kernel(CUfunction function, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by,
                       unsigned bz, unsigned shared, CUstream stream, void** params, void** extra) {
  if (const int rc = injected("cuLaunchKernel")) return rc;
  const auto& functions = test_module().functions;
  const auto it = std::find(functions.begin(), functions.end(), function);
  // Unknown handles and launches using extra, shared memory, a stream or a third dimension are
  // refused with the handle error before being recorded.
  if (it == functions.end() || !params || extra || shared || stream || gz != 1 || bz != 1) return kInvalidHandle;
  LaunchRecord r;
  // Handles in test_module() are numbered in kernel order, so the handle's position is the kernel.
  r.kernel = static_cast<Kernel>(it - functions.begin());
  r.shape = {gx, gy, bx, by};
  const CopyKernel* copy = nullptr;
  for (const CopyKernel& c : kCopyKernels) {
    if (c.kernel == r.kernel) copy = &c;
  }
  // Known kernels other than the copy kernels are refused, also unrecorded.
  if (!copy) return kInvalidHandle;
  r.dst = *static_cast<CUdeviceptr*>(params[0]);
  r.src = *static_cast<CUdeviceptr*>(params[1]);
  for (int i = 0; i < copy->ints; ++i) r.ints.push_back(*static_cast<int*>(params[2 + i]));
  // Recorded before the shape and bounds checks, so a launch that breaks them still appears in
  // launches next to its fault.
  g_state.launches.push_back(r);

  const int w = r.ints[0], h = r.ints[1], pitch = r.ints.back();
  // The 1-byte kernels take no pixel-size parameter and move one byte a pixel; the others move
  // ints[2] samples of sample_bytes each, e.g. a word kernel with 3 samples moves 6 bytes a pixel.
  const int pixel_bytes = copy->ints == 3 ? 1 : r.ints[2] * copy->sample_bytes;
  // The grid must cover the image in 16 x 16 blocks: a width of 72 needs gx of at least 5, since 4
  // x 16 = 64 falls short.
  if (bx != 16 || by != 16 || gx * 16 < static_cast<unsigned>(w) || gy * 16 < static_cast<unsigned>(h)) {
    fault("launch not on 16 x 16 tiles covering the image");
    return kInvalidValue;
  }
  // The image reaches to the end of the last row's pixels, not a whole last pitch: w = 72, h = 66,
  // pitch 80 and 1 byte a pixel give 65 x 80 + 72 = 5272 bytes. The float buffer is taken as 16
  // bytes a pixel.
  const std::size_t image_extent = static_cast<std::size_t>(h - 1) * pitch + static_cast<std::size_t>(w) * pixel_bytes;
  const std::size_t float_extent = static_cast<std::size_t>(w) * h * 16;
  const CUdeviceptr image = copy->to_float ? r.src : r.dst;
  const CUdeviceptr floats = copy->to_float ? r.dst : r.src;
  // Sizes that are not positive fail before inside() is asked, so extents computed from them are
  // never used.
  if (w <= 0 || h <= 0 || !inside(image, image_extent) || !inside(floats, float_extent)) {
    fault("launch beyond its buffers");
    return kInvalidValue;
  }
  const wek_fake_cuda::Launch launch{{gx, gy, gz}, {bx, by, bz}};
  // Runs the kernel by name with the launch's own parameter pointers, so the host runner works on
  // the same host memory the device pointers name.
  if (!wek_fake_cuda::run_kernel(kKernelNames[static_cast<std::size_t>(r.kernel)], launch, params)) {
    fault("the host runner refused the launch");
    return kInvalidValue;
  }
  return kSuccess;
}

}  // namespace

DriverState& driver() { return g_state; }

void reset_driver() {
  // Frees every block still live, tests' images included, then clears the state and any pending
  // injection so the next test starts clean.
  for (auto& [pointer, bytes] : g_allocations) delete[] reinterpret_cast<unsigned char*>(pointer);
  g_allocations.clear();
  g_state = {};
  g_injection = {};
}

void fail_driver_call(const std::string& call, int result, int nth) { g_injection = {call, result, nth}; }

// Real host memory whose address is the device pointer; tracked like a driver allocation but left
// out of free_bytes.
CUdeviceptr test_image_alloc(std::size_t bytes) {
  const auto pointer = reinterpret_cast<CUdeviceptr>(new unsigned char[bytes]);
  g_allocations[pointer] = bytes;
  return pointer;
}

void test_image_free(CUdeviceptr pointer) {
  // Only a pointer in the map is deleted, so freeing an unknown or already freed pointer does
  // nothing.
  if (g_allocations.erase(pointer)) delete[] reinterpret_cast<unsigned char*>(pointer);
}

std::size_t live_allocations() { return g_allocations.size(); }

std::size_t live_bytes() {
  std::size_t total = 0;
  for (const auto& [pointer, bytes] : g_allocations) total += bytes;
  return total;
}

const nvcuda_fun& test_binding() {
  // Built once for the process; only these eight entries point at this driver's functions.
  static const nvcuda_fun f = [] {
    nvcuda_fun b;
    b.initialised = true;
    b.mcuCtxGetCurrent = &get_current;
    b.mcuCtxPushCurrent = &push;
    b.mcuCtxPopCurrent = &pop;
    b.mcuCtxSynchronize = &synchronise;
    b.mcuMemAlloc = &mem_alloc;
    b.mcuMemFree = &mem_free;
    b.mcuMemGetInfo = &mem_get_info;
    b.mcuLaunchKernel = &launch_kernel;
    return b;
  }();
  return f;
}

// Fixed, distinct values that this driver only stores and compares.
CUcontext frame_context() { return reinterpret_cast<CUcontext>(std::uintptr_t{0xc0de0}); }
CUcontext other_context() { return reinterpret_cast<CUcontext>(std::uintptr_t{0xd0de0}); }

const ModuleRecord& test_module() {
  static const ModuleRecord m = [] {
    ModuleRecord r;
    r.context = frame_context();
    r.module = reinterpret_cast<CUmodule>(std::uintptr_t{0x30de});
    // Handle i is 0x1000 + i, so launch_kernel() turns a handle back into kernel i by its
    // position.
    for (std::size_t i = 0; i < kKernelCount; ++i) r.functions[i] = reinterpret_cast<CUfunction>(0x1000 + i);
    return r;
  }();
  return m;
}

std::string FakeOptix::broken_rule() const {
  char text[256];
  violation(text, sizeof text);
  return text;
}

const FakeOptix* fake_optix() {
  static const FakeOptix* fake = []() -> const FakeOptix* {
    // Opened by the name the denoiser loads and kept open; RTLD_LOCAL keeps its symbols out of
    // global lookup.
    void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static FakeOptix f;
    bool complete = true;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      // One missing control makes the whole fake count as absent.
      complete = complete && slot;
    };
    bind(f.fail, "wek_fake_optix_fail");
    bind(f.omit, "wek_fake_optix_omit");
    bind(f.current_context, "wek_fake_optix_current_context");
    bind(f.calls, "wek_fake_optix_calls");
    bind(f.live, "wek_fake_optix_live");
    bind(f.violation, "wek_fake_optix_violation");
    bind(f.reset, "wek_fake_optix_reset");
    return complete ? &f : nullptr;
  }();
  // The result, null included, is worked out on the first call and kept.
  return fake;
}

std::string log_text() {
  static testsupport::TempDir dir;
  static const std::filesystem::path file = [] {
    // The first call points PROGRAMDATA at a fresh temporary folder, writes the settings file
    // there, creates an empty log and opens the library's log; later calls only read the file.
    setenv("PROGRAMDATA", dir.path().c_str(), 1);
    std::filesystem::create_directories(dir.path() / "wek");
    std::FILE* f = std::fopen((dir.path() / "wek" / "wek_develop.ini").c_str(), "w");
    std::fputs("logging=0x1\nflush=1\n", f);
    std::fclose(f);
    const std::filesystem::path log = dir.path() / "wek" / "wek_develop_a.log";
    std::fclose(std::fopen(log.c_str(), "w"));
    legacylog::modlog_open("wek_develop", nullptr, 0);
    return log;
  }();
  return testsupport::read_text(file);
}

}  // namespace wek::develop::cuda::test
