// Device memory of the test-only driver: host memory, each allocation tracked with its size and
// the context current when it was made, a device pointer being the host address. Every copy and fill is checked against the
// allocations it touches; a range outside them is refused and counted.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cuda/cuda_driver.h"
#include "fake_state.h"

namespace wek_fake_cuda {
namespace {

using wek::develop::cuda::Memcpy2D;

std::mutex g_mutex;
struct Allocation {
  std::size_t bytes;
  Context* context;  // current when it was made
};
std::map<std::uint64_t, Allocation> g_allocations;  // by base
std::size_t g_used = 0;
std::atomic<std::size_t> g_total{std::size_t{4} << 30};
std::atomic<std::size_t> g_reserved{0};  // in use outside this process

// What cuMemGetInfo reports free: the total less what is in use here and elsewhere.
std::size_t free_locked() {
  const std::size_t in_use = g_used + g_reserved;
  return g_total > in_use ? g_total - in_use : 0;
}

// Fills new memory with a pattern, so reading what was never written shows.
constexpr unsigned char kFresh = 0xA5;

// The last allocation starting at or below `address`, and the offset of `address` in it.
const Allocation* below_locked(std::uint64_t address, std::uint64_t& offset) {
  auto it = g_allocations.upper_bound(address);
  if (it == g_allocations.begin()) return nullptr;
  --it;
  offset = address - it->first;
  return &it->second;
}

// The bytes from `address` to the end of the allocation it lies in; 0 when in none.
std::size_t room_locked(std::uint64_t address) {
  std::uint64_t offset = 0;
  const Allocation* a = below_locked(address, offset);
  return a && offset < a->bytes ? a->bytes - offset : 0;
}

bool inside_locked(std::uint64_t address, std::size_t bytes) {
  std::uint64_t offset = 0;
  const Allocation* a = below_locked(address, offset);
  return a && offset <= a->bytes && bytes <= a->bytes - offset;
}

// A checked range: true when inside one allocation, else a counted violation.
bool checked(const char* call, std::uint64_t address, std::size_t bytes) {
  if (inside_allocation(address, bytes)) return true;
  violation(std::string(call) + ": " + std::to_string(bytes) + " bytes at " + std::to_string(address) +
            " are outside every allocation");
  return false;
}

// Calls that use device memory need a current context.
bool in_context(const char* call) {
  if (current_context()) return true;
  violation(std::string(call) + " without a current context");
  return false;
}

int allocate(std::uint64_t* pointer, std::size_t bytes) {
  std::lock_guard lock(g_mutex);
  if (bytes == 0) return kInvalidValue;
  if (bytes > free_locked()) return kOutOfMemory;
  void* p = std::malloc(bytes);
  if (!p) return kOutOfMemory;
  std::memset(p, kFresh, bytes);
  const auto base = reinterpret_cast<std::uint64_t>(p);
  g_allocations[base] = {bytes, current_context()};
  g_used += bytes;
  *pointer = base;
  return kSuccess;
}

}  // namespace

bool inside_allocation(std::uint64_t address, std::size_t bytes) {
  std::lock_guard lock(g_mutex);
  return inside_locked(address, bytes);
}

bool points_into_allocation(std::uint64_t address) {
  std::lock_guard lock(g_mutex);
  return inside_locked(address, 1);
}

std::size_t room_in_allocation(std::uint64_t address) {
  std::lock_guard lock(g_mutex);
  return room_locked(address);
}

}  // namespace wek_fake_cuda

using namespace wek_fake_cuda;

// The device's total memory (also what cuMemGetInfo counts free memory from).
WEK_EXPORT void wek_fake_cuda_set_total_memory(std::size_t bytes) { g_total = bytes; }

WEK_EXPORT std::size_t wek_fake_cuda_total_memory() { return g_total; }

// Memory the device has in use for other processes (less free memory, the same total).
WEK_EXPORT void wek_fake_cuda_set_reserved_memory(std::size_t bytes) { g_reserved = bytes; }

// The free memory cuMemGetInfo reports.
WEK_EXPORT std::size_t wek_fake_cuda_free_memory() {
  std::lock_guard lock(g_mutex);
  return free_locked();
}

// Allocations not yet freed.
WEK_EXPORT int wek_fake_cuda_live_allocations() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_allocations.size());
}

// Allocations not yet freed that were made while `context` was current.
WEK_EXPORT int wek_fake_cuda_live_allocations_in(const Context* context) {
  std::lock_guard lock(g_mutex);
  int count = 0;
  for (const auto& [base, a] : g_allocations) count += a.context == context ? 1 : 0;
  return count;
}

// The bytes of the allocations not yet freed (what cuMemGetInfo counts as used).
WEK_EXPORT std::size_t wek_fake_cuda_live_bytes() {
  std::lock_guard lock(g_mutex);
  return g_used;
}

WEK_EXPORT int cuMemAlloc_v2(std::uint64_t* pointer, std::size_t bytes) {
  if (const int rc = injected("cuMemAlloc")) return rc;
  if (!pointer) return kInvalidValue;
  if (!in_context("cuMemAlloc")) return kInvalidContext;
  return allocate(pointer, bytes);
}

WEK_EXPORT int cuMemAllocPitch_v2(std::uint64_t* pointer, std::size_t* pitch, std::size_t width_bytes,
                                  std::size_t height, unsigned element_bytes) {
  if (const int rc = injected("cuMemAllocPitch")) return rc;
  if (!pointer || !pitch) return kInvalidValue;
  if (!in_context("cuMemAllocPitch")) return kInvalidContext;
  if (element_bytes != 4 && element_bytes != 8 && element_bytes != 16) return kInvalidValue;
  if (width_bytes == 0 || height == 0 || width_bytes > (std::size_t{1} << 30) || height > (std::size_t{1} << 30))
    return kInvalidValue;
  const std::size_t p = (width_bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
  const int rc = allocate(pointer, p * height);
  if (rc == kSuccess) *pitch = p;
  return rc;
}

WEK_EXPORT int cuMemFree_v2(std::uint64_t pointer) {
  if (const int rc = injected("cuMemFree")) return rc;
  if (!in_context("cuMemFree")) return kInvalidContext;
  std::lock_guard lock(g_mutex);
  auto it = g_allocations.find(pointer);
  if (it == g_allocations.end()) {
    violation("cuMemFree of " + std::to_string(pointer) + ", which is no allocation");
    return kInvalidValue;
  }
  g_used -= it->second.bytes;
  g_allocations.erase(it);
  std::free(reinterpret_cast<void*>(pointer));
  return kSuccess;
}

WEK_EXPORT int cuMemGetInfo_v2(std::size_t* free_bytes, std::size_t* total_bytes) {
  if (const int rc = injected("cuMemGetInfo")) return rc;
  if (!free_bytes || !total_bytes) return kInvalidValue;
  if (!in_context("cuMemGetInfo")) return kInvalidContext;
  std::lock_guard lock(g_mutex);
  *total_bytes = g_total;
  *free_bytes = free_locked();
  return kSuccess;
}

WEK_EXPORT int cuMemcpyHtoD_v2(std::uint64_t target, const void* source, std::size_t bytes) {
  if (const int rc = injected("cuMemcpyHtoD")) return rc;
  if (!in_context("cuMemcpyHtoD")) return kInvalidContext;
  if (!source || !checked("cuMemcpyHtoD", target, bytes)) return kInvalidValue;
  std::memcpy(reinterpret_cast<void*>(target), source, bytes);
  return kSuccess;
}

WEK_EXPORT int cuMemcpyDtoH_v2(void* target, std::uint64_t source, std::size_t bytes) {
  if (const int rc = injected("cuMemcpyDtoH")) return rc;
  if (!in_context("cuMemcpyDtoH")) return kInvalidContext;
  if (!target || !checked("cuMemcpyDtoH", source, bytes)) return kInvalidValue;
  std::memcpy(target, reinterpret_cast<const void*>(source), bytes);
  return kSuccess;
}

WEK_EXPORT int cuMemcpyDtoD_v2(std::uint64_t target, std::uint64_t source, std::size_t bytes) {
  if (const int rc = injected("cuMemcpyDtoD")) return rc;
  if (!in_context("cuMemcpyDtoD")) return kInvalidContext;
  if (!checked("cuMemcpyDtoD", target, bytes) || !checked("cuMemcpyDtoD", source, bytes)) return kInvalidValue;
  std::memmove(reinterpret_cast<void*>(target), reinterpret_cast<const void*>(source), bytes);
  return kSuccess;
}

WEK_EXPORT int cuMemsetD32_v2(std::uint64_t target, unsigned value, std::size_t count) {
  if (const int rc = injected("cuMemsetD32")) return rc;
  if (!in_context("cuMemsetD32")) return kInvalidContext;
  if (target % 4 != 0 || count > SIZE_MAX / 4 || !checked("cuMemsetD32", target, count * 4)) return kInvalidValue;
  auto* words = reinterpret_cast<std::uint32_t*>(target);
  for (std::size_t i = 0; i < count; ++i) words[i] = value;
  return kSuccess;
}

WEK_EXPORT int cuMemsetD2D8_v2(std::uint64_t target, std::size_t pitch, unsigned char value, std::size_t width,
                               std::size_t height) {
  if (const int rc = injected("cuMemsetD2D8")) return rc;
  if (!in_context("cuMemsetD2D8")) return kInvalidContext;
  if (width > pitch || height == 0) return kInvalidValue;
  if (!checked("cuMemsetD2D8", target, (height - 1) * pitch + width)) return kInvalidValue;
  for (std::size_t y = 0; y < height; ++y) std::memset(reinterpret_cast<void*>(target + y * pitch), value, width);
  return kSuccess;
}

namespace {

// One end of a 2D copy: its first byte and whether its rows lie where they may.
bool copy_end(const char* side, int type, const void* host, std::uint64_t device, std::size_t x, std::size_t y,
              std::size_t pitch, std::size_t width, std::size_t height, unsigned char*& first) {
  if (x > pitch || width > pitch - x) {
    violation(std::string("cuMemcpy2DUnaligned: rows of the ") + side + " wider than its pitch");
    return false;
  }
  if (type == wek::develop::cuda::kMemoryHost) {
    if (!host) return false;
    first = static_cast<unsigned char*>(const_cast<void*>(host)) + y * pitch + x;
    return true;
  }
  if (type != wek::develop::cuda::kMemoryDevice) return false;
  const std::uint64_t start = device + y * pitch + x;
  if (!checked("cuMemcpy2DUnaligned", start, (height - 1) * pitch + width)) return false;
  first = reinterpret_cast<unsigned char*>(start);
  return true;
}

}  // namespace

WEK_EXPORT int cuMemcpy2DUnaligned_v2(const Memcpy2D* c) {
  if (const int rc = injected("cuMemcpy2DUnaligned")) return rc;
  if (!c) return kInvalidValue;
  if (!in_context("cuMemcpy2DUnaligned")) return kInvalidContext;
  if (c->WidthInBytes == 0 || c->Height == 0) return kSuccess;
  unsigned char* src = nullptr;
  unsigned char* dst = nullptr;
  if (!copy_end("source", c->srcMemoryType, c->srcHost, c->srcDevice, c->srcXInBytes, c->srcY, c->srcPitch,
                c->WidthInBytes, c->Height, src) ||
      !copy_end("destination", c->dstMemoryType, c->dstHost, c->dstDevice, c->dstXInBytes, c->dstY, c->dstPitch,
                c->WidthInBytes, c->Height, dst))
    return kInvalidValue;
  for (std::size_t y = 0; y < c->Height; ++y)
    std::memmove(dst + y * c->dstPitch, src + y * c->srcPitch, c->WidthInBytes);
  return kSuccess;
}
