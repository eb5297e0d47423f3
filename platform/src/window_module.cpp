/*
 * Decides whether a GUI window could be shown, and finds functions in modules that sit in the same
 * folder as a given anchor's library. window_may_be_shown accepts either a usable platform named
 * in the environment or a Qt core library already mapped into the process. window_module_function
 * builds the module path from the anchor's folder and loads each path at most once under a
 * process-wide mutex. It keeps every Library it made, so later lookups reuse the load.
 */
#include "wek/platform/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "wek/platform/library.h"

namespace wek::platform {
namespace {

// A variable set to an empty string counts as unset, so "DISPLAY=" means no display.
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool qt_loaded() {
  // RTLD_NOLOAD only finds a library already loaded and never loads Qt; the dlclose drops the
  // reference this lookup added.
  void* qt = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (qt == nullptr) return false;
  dlclose(qt);
  return true;
}

}  // namespace

bool window_platform_named() {
  if (const char* platform = variable("QT_QPA_PLATFORM")) {
    const std::string_view named = platform;
    // A named platform wins over the display variables: QT_QPA_PLATFORM=offscreen with DISPLAY set
    // gives false.
    return !named.starts_with("offscreen") && !named.starts_with("minimal");
  }
  return variable("DISPLAY") != nullptr || variable("WAYLAND_DISPLAY") != nullptr;
}

bool window_may_be_shown() { return window_platform_named() || qt_loaded(); }

void* window_module_function(const void* anchor, const char* file, const char* function) {
  static std::mutex mutex;
  // Every module asked for, with what its load gave: a module that did not load is not tried
  // again. Never unloaded, see above.
  static auto* modules = new std::map<std::string, Library>;
  const std::filesystem::path folder = module_folder_of(anchor);
  // With no folder for the anchor there is no path to build, so nothing is loaded or cached.
  if (folder.empty()) return nullptr;
  const std::string path = (folder / file).string();
  std::lock_guard lock(mutex);
  // try_emplace inserts only on the first request for a path, so load runs once per path even when
  // it fails.
  auto [it, added] = modules->try_emplace(path);
  if (added) it->second.load(path);
  return it->second.is_loaded() ? it->second.symbol(function) : nullptr;
}

}  // namespace wek::platform
