/*
 * Sets up the CUDA side of a frame in two calls. init_CUDA_Ctx picks the device by ordinal and
 * creates a context on it. It logs the device and hands its name, memory, compute capability and
 * driver version to the device texts, then loads the stored module, looks up every kernel and pops
 * the context off the calling thread. alloc_device_mem later pushes that same context, allocates
 * and zeroes the per-size buffers, and pops it again. Both reach the driver only through the
 * nvcuda_fun pointers; init failures are undone by abandon, while failed allocations leave what
 * was made to the caller.
 */
#include "cuda/cuda_context.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cuda/cuda_module.h"
#include "cuda/cuda_texts.h"
#include "develop_log.h"
#include "gpu_backends.h"

namespace wek::develop::cuda {
namespace {

constexpr int kMinimumCcMajor = 3;
constexpr int kMinimumCcMinor = 0;
// The stored module is PTX ISA 9.0 (for compute capability 7.5), which drivers load from the
// R580 series on.
constexpr int kMinimumDriverMajor = 580;

// Ends a set-up that failed after the context was made: nothing of it stays.
int abandon(const nvcuda_fun& fun, ModuleRecord& record, int rc) {
  // The module is unloaded before its context is detached, because the module lives in that
  // context; a null handle is skipped, so this works at any stage of set-up.
  if (record.module) fun.mcuModuleUnload(record.module);
  if (record.context) fun.mcuCtxDetach(record.context);
  // Resetting the whole record also clears any kernel handles already found, so no stale handle
  // outlives the unloaded module.
  record = ModuleRecord{};
  return rc;
}

// What the log and the device texts say of the device.
struct DeviceFacts {
  char name[200] = {};
  std::size_t total = 0;
};

// Each query is logged on its own, and a failing query is only logged, never returned; the
// returned name and total stay empty and 0 when their queries fail.
DeviceFacts describe_device(const CudaBinding& binding, CUdevice device) {
  const nvcuda_fun& fun = *binding.fun;
  DeviceFacts d;
  // The driver is given one byte less than the array, and the last byte is forced to zero below,
  // so the name is always terminated, even when the driver fills the whole length.
  if (fun.mcuDeviceGetName(d.name, static_cast<int>(sizeof d.name) - 1, device) == kSuccess)
    log_info("GPU name:%s;\r\n", d.name);
  else
    log_info("Error in init_CUDA_Ctx/mcuDeviceGetName\r\n");
  d.name[sizeof d.name - 1] = '\0';
  int version = 0;
  if (fun.mcuDriverGetVersion(&version) == kSuccess)
    log_info("Runtime version:%d;\r\n", version);
  else
    log_info("Error in mcuDriverGetVersion\r\n");
  if (fun.mcuDeviceTotalMem(&d.total, device) == kSuccess)
    log_info("GPU total mem:%.2f;\r\n", static_cast<double>(d.total) / 1e6);
  else
    log_info("Error in mcuDeviceTotalMem\r\n");
  std::size_t free_bytes = 0, max_bytes = 0;
  // The result is not checked; on failure both values stay 0 and the log line shows zeros.
  fun.mcuMemGetInfo(&free_bytes, &max_bytes);
  log_info("Free memory %zd. Max. %zd\r\n", free_bytes, max_bytes);
  log_info("Runtime version %d.%d\r\n", binding.driver_major, binding.driver_minor);
  return d;
}

// Loads the stored module into the current context.
int load_module(const nvcuda_fun& fun, ModuleRecord& record) {
  // An empty text, from a build without the module or a damaged stream, still yields a buffer of
  // ten zero bytes, and the load below then reports whatever the driver returns.
  const std::string text = module_text();
  // The driver reads a zero-terminated text; two zero bytes end it.
  std::vector<char> image(text.size() + 10, '\0');
  text.copy(image.data(), text.size());
  // The first number logged is -3 when the inflated text is empty, else 0; the two sizes are the
  // stored (compressed) size and the inflated size.
  log_info("mz_uncompress returned %d. Comp.size %d vs Original size %d. Decompressed size %ld.\r\n",
           text.empty() ? -3 : 0, static_cast<int>(stored_module_bytes()), static_cast<int>(text.size()),
           static_cast<long>(text.size()));
  const int rc = fun.mcuModuleLoadData(&record.module, image.data());
  // Overwrites the host copy of the module text once the driver has read it.
  std::fill(image.begin(), image.end(), static_cast<char>(0xFE));
  if (rc != kSuccess) {
    // Keeps the handle null so that abandon does not unload a module that was never loaded.
    record.module = nullptr;
    log_info("Error %d in init_CUDA_Ctx, for nvcuda_fun->mcuModuleLoad.\r\n", rc);
  }
  return rc;
}

// Looks up the kernels in kKernelNames order into the matching slots of record.functions, so
// ModuleRecord::function(Kernel) finds them by enum value. It stops at the first name the module
// lacks and returns that error; the handles found so far are cleared by the caller's abandon.
int find_kernels(const nvcuda_fun& fun, ModuleRecord& record) {
  for (std::size_t i = 0; i < kKernelCount; ++i) {
    const int rc = fun.mcuModuleGetFunction(&record.functions[i], record.module, kKernelNames[i]);
    if (rc == kSuccess) continue;
    const std::string name = kKernelNames[i];
    if (name == "copy_pixels_bw")
      log_info("\nError %d in init_CUDA_Ctx, in load copy_pixels_bw.", rc);
    else if (name == "kernel_dfpd_3_RGGB")
      log_info("nError %d in init_CUDA_Ctx, in load kernel_dfpd_3_RGGB\r\n", rc);
    else
      log_info("Error %d in init_CUDA_Ctx, in load %s\r\n", rc, kKernelNames[i]);
    return rc;
  }
  return kSuccess;
}

}  // namespace

int init_CUDA_Ctx(const CudaBinding& binding, ModuleRecord& record, int ordinal) {
  const nvcuda_fun& fun = *binding.fun;
  log_info("Initializing CUDA context\r\n");
  // The record is cleared first, so an early failure leaves null handles rather than those of a
  // previous call.
  record = ModuleRecord{};
  CUdevice device = 0;
  int rc = fun.mcuDeviceGet(&device, ordinal);
  if (rc != kSuccess) {
    log_info("Error %d in init_CUDA_Ctx/mcuDeviceGet\r\n", rc);
    return rc;
  }
  // The new context is current on the calling thread from here on; load_module and find_kernels
  // rely on that, and the pop at the end leaves the thread without it.
  rc = fun.mcuCtxCreate(&record.context, 0, device);
  if (rc != kSuccess) {
    // Cleared so that a later abandon never detaches an invalid handle.
    record.context = nullptr;
    log_info("Error %d in init_CUDA_Ctx/mcuCtxCreate\r\n", rc);
    return rc;
  }
  log_info("init_CUDA_Ctx/mcuCtxCreate hcuContext: %p\r\n", static_cast<void*>(record.context));

  DeviceProperties properties{};
  if (fun.mcuDeviceGetProperties(&properties, device) != kSuccess) {
    log_info("Error %d in init_CUDA_Ctx/mcuDeviceGetProperties\r\n", kErrorInvalidImage);
    return abandon(fun, record, kErrorInvalidImage);
  }
  int alignment = 0;
  // The texture pitch alignment is stored in the shared nvcuda_fun for later users; when the query
  // fails, the value set before is kept.
  if (fun.mcuDeviceGetAttribute(&alignment, kAttributeTexturePitchAlignment, device) == kSuccess)
    binding.fun->pitch_alignment = alignment;
  const DeviceFacts facts = describe_device(binding, device);

  int major = 0, minor = 0;
  rc = fun.mcuDeviceComputeCapability(&major, &minor, device);
  if (rc != kSuccess) {
    std::printf("Cuda Error %04x in demosaicking3 line %d\r\n", static_cast<unsigned>(rc), 2240);
    std::fflush(stdout);
    return abandon(fun, record, rc);
  }
  log_info("CUDA CC %d.%d\r\n", major, minor);
  // Too old a device or driver is only logged; set-up goes on. Only the major numbers are
  // compared: CC 2.1 or driver 575 would log, while CC 3.0 or driver 580 would not.
  if (major < kMinimumCcMajor)
    log_info("GPU CC problem!! Minimum requested CUDA CC is %d.%d. Your GPU is obsolete!\r\n", kMinimumCcMajor,
             kMinimumCcMinor);
  if (binding.driver_major < kMinimumDriverMajor)
    log_info("Nvidia runtime problem!! Minimum requested runtime is %d.xx. Your runtime package is obsolete! Please "
             "upgrade driver.\r\n",
             kMinimumDriverMajor);
  set_device_texts(facts.name, binding.driver_major, binding.driver_minor, static_cast<double>(facts.total), major,
                   minor);

  rc = load_module(fun, record);
  if (rc != kSuccess) return abandon(fun, record, rc);
  rc = find_kernels(fun, record);
  if (rc != kSuccess) return abandon(fun, record, rc);
  // Popping leaves the context unattached, so every later user (alloc_device_mem, the pipelines)
  // must push it before use and pop it after.
  rc = fun.mcuCtxPopCurrent(nullptr);
  if (rc != kSuccess) {
    log_info("Error %d in init_CUDA_Ctx, in mcuCtxPopCurrent\r\n", rc);
    return abandon(fun, record, rc);
  }
  return kSuccess;
}

int alloc_device_mem(const nvcuda_fun& fun, ModuleRecord& record, DeviceBuffers& b, int convert_type, int w, int h) {
  log_info("Alloc CUDA GPU device memory\r\n");
  // A zero or negative side is refused before anything is pushed or allocated.
  if (w <= 0 || h <= 0) return kErrorInvalidValue;
  // n = w h, s8 = n + 20 w + 4 h, s4 = 4 (n + 20 w + h); sizes no memory could hold are refused.
  const std::size_t uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
  std::size_t n = 0, s8 = 0, s4 = 0;
  // Every product and sum is checked, and s4 is capped at SIZE_MAX / 8; since s4 is never below
  // s8, the largest requests, 2 s4 and 2 s8, cannot wrap. For w = 100 and h = 50: n = 5000, s8 =
  // 5000 + 2000 + 200 = 7200, and s4 = 4 × 7050 = 28200.
  if (__builtin_mul_overflow(uw, uh, &n) || __builtin_add_overflow(n, 20 * uw + 4 * uh, &s8) ||
      __builtin_mul_overflow(n + 20 * uw + uh, std::size_t{4}, &s4) || s4 > (SIZE_MAX >> 3))
    return kErrorOutOfMemory;
  int rc = fun.mcuCtxPushCurrent(record.context);
  if (rc != kSuccess) return rc;
  std::size_t free_before = 0, free_after = 0, total = 0;
  fun.mcuMemGetInfo(&free_before, &total);

  // Grey kinds get the 8-bit buffer and no colour buffers; colour kinds get the two colour work
  // buffers and no 8-bit buffer. The rest is allocated for both kinds.
  const bool colour = colour_kind(convert_type);
  struct Step {
    bool wanted;
    CUdeviceptr* pointer;
    std::size_t bytes;
  };
  // The histogram sizes are byte counts for 32-bit words: 262144 = 65536 × 4 for each raw
  // histogram, 3072 = 768 × 4 for the output histogram.
  const Step steps[] = {
      {!colour, &b.out8, s8},          {true, &b.in16, 2 * s8},         {true, &b.work16, 2 * s8},
      {true, &b.display, s4},          {colour, &b.colour[0], 2 * s4},  {colour, &b.colour[1], 2 * s4},
      {true, &b.table, 768},           {true, &b.raw_hist[0], 262144},  {true, &b.raw_hist[1], 262144},
      {true, &b.raw_hist[2], 262144},  {true, &b.raw_hist[3], 262144},  {true, &b.out_hist, 3072},
  };
  // Counts only the bytes requested by the wanted steps, for the log line below.
  std::size_t allocated = 0;
  for (const Step& s : steps) {
    if (!s.wanted) continue;
    rc = device_alloc(fun, *s.pointer, s.bytes);
    if (rc != kSuccess) {
      // The context pushed above is popped here too; the caller releases what was made.
      fun.mcuCtxPopCurrent(nullptr);
      return rc;
    }
    allocated += s.bytes;
  }
  // Row paddings of the outputs are never written by a kernel: they read as zero.
  const CUdeviceptr zeroed[] = {b.out8, b.display};
  const std::size_t zeroed_bytes[] = {s8, s4};
  // A pointer of 0, as left by a skipped step, is not cleared; the count passed is the byte size
  // divided by four, in 32-bit words.
  for (int i = 0; i < 2; ++i)
    if (zeroed[i] && (rc = fun.mcuMemsetD32(zeroed[i], 0, zeroed_bytes[i] / 4)) != kSuccess) {
      fun.mcuCtxPopCurrent(nullptr);
      return rc;
    }
  fun.mcuMemGetInfo(&free_after, &total);
  log_info("Device GPU CUDA mem alloc(%d * %d):%f; CUDA output free before %zd, after %zd (%zd)\r\n", w, h,
           static_cast<double>(allocated) / 1e6, free_before, free_after, free_before - free_after);
  fun.mcuCtxPopCurrent(nullptr);
  return kSuccess;
}

}  // namespace wek::develop::cuda
