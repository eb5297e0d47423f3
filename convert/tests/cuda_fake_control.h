// The test CUDA driver's controls, bound from the driver the library loads (the same object:
// same name, found first on the library path).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

#include "fake_cuda/launch_record.h"

namespace wek::develop::test {

// Each row gives one control's result type, symbol name and argument list; the FakeCuda fields and
// the binding in fake_cuda() both expand this list, so a new row adds the field and its lookup
// together.
#define WEK_FAKE_CUDA_CONTROLS(X) \
  X(void, wek_fake_cuda_fail, (const char*, int)) \
  X(void, wek_fake_cuda_fail_nth, (const char*, long, int)) \
  X(void, wek_fake_cuda_set_capability, (int, int)) \
  X(void, wek_fake_cuda_set_total_memory, (std::size_t)) \
  X(void, wek_fake_cuda_accept_any_kernel, (int)) \
  X(long, wek_fake_cuda_violations, ()) \
  X(int, wek_fake_cuda_context_depth, ()) \
  X(int, wek_fake_cuda_live_contexts, ()) \
  X(int, wek_fake_cuda_live_allocations, ()) \
  X(int, wek_fake_cuda_live_modules, ()) \
  X(int, wek_fake_cuda_live_textures, ()) \
  X(int, wek_fake_cuda_runs_kernel, (const char*)) \
  X(int, wek_fake_cuda_latest_texture_sample, (int, int)) \
  X(void, wek_fake_cuda_latest_texture_size, (int*, int*)) \
  X(long, wek_fake_cuda_calls, (const char*)) \
  X(void, wek_fake_cuda_clear_calls, ()) \
  X(int, wek_fake_cuda_context_stack, (void**, int)) \
  X(void, wek_fake_cuda_set_context_stack, (void* const*, int)) \
  X(int, wek_fake_cuda_live_allocations_in, (const void*)) \
  X(std::size_t, wek_fake_cuda_live_bytes, ()) \
  X(std::size_t, wek_fake_cuda_total_memory, ()) \
  X(void, wek_fake_cuda_set_reserved_memory, (std::size_t)) \
  X(std::size_t, wek_fake_cuda_free_memory, ()) \
  X(void, wek_fake_cuda_record_launches, (int)) \
  X(long, wek_fake_cuda_launch_count, ()) \
  X(int, wek_fake_cuda_launch_record, (long, wek_fake_cuda::LaunchRecord*))

// One function pointer per control row, null until fake_cuda() binds it.
struct FakeCuda {
#define WEK_MEMBER(result, name, args) result(*name) args = nullptr;
  WEK_FAKE_CUDA_CONTROLS(WEK_MEMBER)
#undef WEK_MEMBER
};

inline const FakeCuda& fake_cuda() {
  // A function-local static, built once on the first call; if the lambda throws, the next call
  // tries again.
  static const FakeCuda f = [] {
    // The same soname as the driver the library loads, so dlopen hands back that loaded driver and
    // the controls act on the state the library sees.
    void* library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library) throw std::runtime_error(dlerror());
    FakeCuda x;
// Each symbol is looked up by the row's stringised name, and a missing one throws, so no bound
// member is ever left null.
#define WEK_BIND(result, name, args) \
  x.name = reinterpret_cast<result(*) args>(dlsym(library, #name)); \
  if (!x.name) throw std::runtime_error("the test driver lacks " #name);
    WEK_FAKE_CUDA_CONTROLS(WEK_BIND)
#undef WEK_BIND
    return x;
  }();
  return f;
}

}  // namespace wek::develop::test
