/*
 * Loads tq5_api.so and fills the SDK function table by name, once per process; bind_sdk makes sure
 * the binding runs only once, and sdk() returns the table it filled.
 */
#include "sdk.h"

#include <mutex>

#include "library_binding.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

std::mutex bind_mutex;
wek::platform::Library sdk_library;
SdkFunctions functions;
std::atomic<bool> bound{false};

bool bind_all() {
  if (!load_by_name_or_beside_us(sdk_library, "tq5_api.so")) return false;
  SdkFunctions found;
  bool complete = true;
#define WEK_CAPTURE_SDK_BIND(name)                                                   \
  found.name = sdk_library.function<decltype(&::WEK_##name)>("WEK_" #name);           \
  if (found.name == nullptr) {                                                        \
    log_printf(LOG_FLAG_ERROR, 1, "tq5_api.so lacks %s", "WEK_" #name);               \
    complete = false;                                                                 \
  }
  WEK_CAPTURE_SDK_FUNCTIONS(WEK_CAPTURE_SDK_BIND)
#undef WEK_CAPTURE_SDK_BIND
  if (!complete) return false;
  // Every missing name is logged first, and the shared table is written only when all of them were
  // found.
  functions = found;
  return true;
}

}  // namespace

bool bind_sdk() {
  // The acquire load pairs with the release store below, so a thread that sees bound also sees the
  // filled table; the re-check under the mutex stops a second bind.
  if (bound.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(bind_mutex);
  if (bound.load(std::memory_order_relaxed)) return true;
  if (!bind_all()) return false;
  bound.store(true, std::memory_order_release);
  return true;
}

const SdkFunctions& sdk() { return functions; }

}  // namespace wek::capture
