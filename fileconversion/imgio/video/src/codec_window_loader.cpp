#include "codec_window_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "wek/platform/library.h"

namespace wek::imgio::video {

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether a window could reach a user at all: a desktop session, or a Qt application the host
// already runs (on whatever platform it chose). Without either the module, and Qt with it,
// stay unloaded; the module itself decides the rest.
bool window_possible() {
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  void* qt = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (qt == nullptr) return false;
  dlclose(qt);
  return true;
}

// The module's entry point, loaded from this library's own folder on first use. It stays
// loaded for the life of the process: Qt's libraries are not made to be unloaded.
CodecWindowShowFn window_entry() {
  static std::mutex mutex;
  static CodecWindowShowFn entry = nullptr;
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    static auto* module = new platform::Library;  // never unloaded, see above
    const auto file = platform::module_folder_of(reinterpret_cast<const void*>(&show_codec_window)) /
                      kCodecWindowModule;
    if (module->load(file.string())) entry = module->function<CodecWindowShowFn>(kCodecWindowEntry);
  }
  return entry;
}

}  // namespace

bool show_codec_window(CodecDialogForm& form) {
  if (!window_possible()) return false;
  const CodecWindowShowFn show = window_entry();
  return show != nullptr && show(&form) != 0;
}

}  // namespace wek::imgio::video
