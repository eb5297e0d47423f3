// The plain exported functions of the image file library and its version query.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "plugin_host.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/platform/modules.h"

namespace {

using wek::imgio::host::state;

constexpr const char* kVersionText = "1,25,0,6";
constexpr int kModuleNameSize = 50;
constexpr int kModuleFolderSize = 260;

// Writes `text` into a caller's buffer of `size` bytes, cut to fit, always terminated.
void write_bounded(char* buffer, int size, const std::string& text) {
  if (buffer == nullptr || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Lists every loaded module of this system ("tq5_" or "wek_") whose first version export is a
// version-information query, with the version it reports.
void print_modules() {
  for (const auto& module : wek::platform::loaded_modules()) {
    const std::string name = lower(module.path.filename().string());
    if (name.rfind("tq5_", 0) != 0 && name.rfind("wek_", 0) != 0) continue;
    const auto& names = module.exported_functions;
    const auto it = std::find_if(names.begin(), names.end(), [](const std::string& n) {
      return n.find("WEK_GetVersion") != std::string::npos;
    });
    if (it == names.end() || it->find("WEK_GetVersionInfo") == std::string::npos) continue;
    // Hold the module while its query runs; never load one that is not loaded already.
    void* handle = dlopen(module.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    auto query = reinterpret_cast<PFN_WEK_GetVersionInfo>(dlsym(handle, it->c_str()));
    if (query != nullptr) {
      char got_name[kModuleNameSize] = {};
      char got_folder[kModuleFolderSize] = {};
      int major = 0, minor = 0, build = 0;
      query(got_name, kModuleNameSize, got_folder, kModuleFolderSize, &major, &minor, &build);
      // The module wrote into our buffers; read no further than they reach.
      const std::string shown(got_name, strnlen(got_name, kModuleNameSize));
      std::printf("%s V%d.%d.0.%d\r\n", shown.c_str(), major, minor, build);
      std::fflush(stdout);
    }
    dlclose(handle);
  }
}

}  // namespace

WEK_API int WEK_Imgio_PlugInit(const char* host_name) {
  try {
    return wek::imgio::host::plug_init(host_name);
  } catch (...) {
    return 0;
  }
}

WEK_API int WEK_Imgio_PlugUnInit() {
  try {
    return wek::imgio::host::plug_uninit();
  } catch (...) {
    return 0;
  }
}

WEK_API CWEKImgio* WEK_Imgio_CreateObject(int value, char* software, char* settings_key) {
  try {
    auto* object = new CWEKImgio(static_cast<std::uint16_t>(value), software, settings_key);
    state().created.AddTail(object);
    return object;
  } catch (...) {
    return nullptr;
  }
}

WEK_API int WEK_Imgio_DeleteObject(CWEKImgio* object) {
  try {
    // Only objects this library made are deleted; anything else is left to its owner.
    if (state().created.RemoveItem(object) == nullptr) {
      return object == nullptr ? 0 : wek::imgio::kImgioBadArgument;
    }
    delete object;
    return 0;
  } catch (...) {
    return wek::imgio::kImgioFailed;
  }
}

WEK_API int WEK_Imgio_PlugIsInit(int* object_count) {
  const auto& s = state();
  if (!s.initialised) return 0;
  if (object_count != nullptr) *object_count = s.live.GetCount() + s.created.GetCount();
  return s.plugins.GetCount();
}

WEK_API int WEK_GetVersionInfoWEK_IMGIO(char* name, int name_size, char* folder, int folder_size,
                                        int* major, int* minor, int* build) {
  try {
    if (name != nullptr && name_size >= 12 && std::strncmp(name, "printmodules", 12) == 0) {
      print_modules();
    }
    const std::string path = wek::imgio::host::own_path().string();
    const std::size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    write_bounded(name, name_size, lower(file));
    write_bounded(folder, folder_size, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    int v[4] = {0, 0, 0, 0};
    std::sscanf(kVersionText, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
    if (major != nullptr) *major = v[0];
    if (minor != nullptr) *minor = v[1];
    if (build != nullptr) *build = v[3];
    return 0;
  } catch (...) {
    return wek::imgio::kImgioVersionFailed;
  }
}
