// Contexts of the test-only driver: each thread has its own stack of current contexts, as the
// real driver keeps it; creating a context pushes it. Tests read the calling thread's depth
// and the number of live contexts to prove every push was popped and every context detached,
// and read or set the calling thread's whole stack (an application's own contexts current).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "fake_state.h"

namespace wek_fake_cuda {

struct Context {
  int device = 0;
};

namespace {

std::mutex g_mutex;
std::set<Context*> g_contexts;
thread_local std::vector<Context*> t_stack;

}  // namespace

Context* current_context() {
  if (t_stack.empty()) return nullptr;
  Context* c = t_stack.back();
  return live_context(c) ? c : nullptr;
}

bool live_context(Context* c) {
  std::lock_guard lock(g_mutex);
  return g_contexts.count(c) != 0;
}

}  // namespace wek_fake_cuda

using namespace wek_fake_cuda;

// Contexts pushed and not popped on the calling thread.
WEK_EXPORT int wek_fake_cuda_context_depth() { return static_cast<int>(t_stack.size()); }

// The calling thread's stack, bottom first, up to `capacity` entries; returns its depth.
WEK_EXPORT int wek_fake_cuda_context_stack(Context** contexts, int capacity) {
  const int depth = static_cast<int>(t_stack.size());
  for (int i = 0; i < depth && i < capacity; ++i) contexts[i] = t_stack[static_cast<std::size_t>(i)];
  return depth;
}

// Makes `contexts` (bottom first) the calling thread's stack, as if an application had pushed
// them, without counting calls; a context that is not live is a misuse and leaves it unchanged.
WEK_EXPORT void wek_fake_cuda_set_context_stack(Context* const* contexts, int count) {
  for (int i = 0; i < count; ++i) {
    if (!live_context(contexts[i])) {
      violation("wek_fake_cuda_set_context_stack with a context that is not live");
      return;
    }
  }
  t_stack.assign(contexts, contexts + (count > 0 ? count : 0));
}

// Contexts created and not yet detached.
WEK_EXPORT int wek_fake_cuda_live_contexts() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_contexts.size());
}

WEK_EXPORT int cuCtxCreate_v2(Context** context, unsigned flags, int device) {
  if (!initialised()) return kNotInitialized;
  if (const int rc = injected("cuCtxCreate")) return rc;
  if (!context || flags != 0) return kInvalidValue;
  if (device != 0) return 101;  // invalid device
  auto* c = new Context{device};
  {
    std::lock_guard lock(g_mutex);
    g_contexts.insert(c);
  }
  t_stack.push_back(c);
  *context = c;
  return kSuccess;
}

WEK_EXPORT int cuCtxDetach(Context* context) {
  if (const int rc = injected("cuCtxDetach")) return rc;
  {
    std::lock_guard lock(g_mutex);
    if (!g_contexts.erase(context)) {
      violation("cuCtxDetach of an unknown context");
      return kInvalidContext;
    }
  }
  // Detaching the current context leaves the stack without it, as the real driver does.
  if (!t_stack.empty() && t_stack.back() == context) t_stack.pop_back();
  delete context;
  return kSuccess;
}

WEK_EXPORT int cuCtxPushCurrent(Context* context) {
  if (const int rc = injected("cuCtxPushCurrent")) return rc;
  if (!live_context(context)) {
    violation("cuCtxPushCurrent of an unknown context");
    return kInvalidContext;
  }
  t_stack.push_back(context);
  return kSuccess;
}

WEK_EXPORT int cuCtxPopCurrent(Context** context) {
  if (const int rc = injected("cuCtxPopCurrent")) return rc;
  if (t_stack.empty()) {
    violation("cuCtxPopCurrent with no current context");
    return kInvalidContext;
  }
  if (context) *context = t_stack.back();
  t_stack.pop_back();
  return kSuccess;
}

WEK_EXPORT int cuCtxGetCurrent(Context** context) {
  if (const int rc = injected("cuCtxGetCurrent")) return rc;
  if (!context) return kInvalidValue;
  *context = current_context();
  return kSuccess;
}

WEK_EXPORT int cuCtxSynchronize() {
  if (const int rc = injected("cuCtxSynchronize")) return rc;
  if (!current_context()) {
    violation("cuCtxSynchronize with no current context");
    return kInvalidContext;
  }
  return kSuccess;  // launches run to completion inside cuLaunchKernel
}
