// The version query and its "printmodules" listing of the project's loaded modules.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "wek/convert/wek_develop.h"
#include "wek/legacylog/modlog.h"
#include "wek/platform/library.h"
#include "wek/platform/modules.h"

namespace {

constexpr int kMajor = 1, kMinor = 51, kBuild = 2642;  // keep in step with the log header below

using VersionInfoFn = int (*)(char*, int, char*, int, int*, int*, int*);

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Lists every loaded module of the project (file name beginning "tq5_" or "wek_") that
// exports a version query, with the numbers it reports. Only queries of the seven-argument
// form (names beginning "WEK_GetVersionInfo") are called; the drivers' four-output queries
// take other arguments and are left out.
void print_modules() {
  for (const auto& module : wek::platform::loaded_modules()) {
    const std::string file = lower(module.path.filename().string());
    if (file.rfind("tq5_", 0) != 0 && file.rfind("wek_", 0) != 0) continue;
    auto it = std::find_if(module.exported_functions.begin(), module.exported_functions.end(),
                           [](const std::string& n) { return n.find("WEK_GetVersion") != std::string::npos; });
    if (it == module.exported_functions.end() || it->rfind("WEK_GetVersionInfo", 0) != 0) continue;
    // Hold a reference while calling into the module; nothing new is loaded.
    void* handle = dlopen(module.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) continue;
    auto fn = reinterpret_cast<VersionInfoFn>(dlsym(handle, it->c_str()));
    if (fn) {
      char name[50] = {};
      char folder[260] = {};
      int a = 0, b = 0, c = 0;
      fn(name, sizeof name, folder, sizeof folder, &a, &b, &c);
      name[sizeof name - 1] = '\0';
      char line[128];
      std::snprintf(line, sizeof line, "%s V%d.%d.0.%d\r\n", name, a, b, c);
      std::fputs(line, stdout);
      std::fflush(stdout);
      wek::legacylog::modlog_write(0, line, 1);
    }
    dlclose(handle);
  }
}

void write_text(char* buffer, int length, const std::string& text) {
  if (!buffer || length <= 0) return;
  std::snprintf(buffer, static_cast<std::size_t>(length), "%s", text.c_str());
}

}  // namespace

WEK_API uint32_t WEK_GetVersionInfoWEK_DEVELOP(char* name, int name_length, char* folder, int folder_length,
                                               int* major, int* minor, int* build) {
  try {
    if (name && name_length >= 12 && std::strncmp(name, "printmodules", 12) == 0) print_modules();
    const std::string path = wek::platform::module_path_of(reinterpret_cast<const void*>(&WEK_GetVersionInfoWEK_DEVELOP)).string();
    const auto slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    write_text(name, name_length, lower(file));
    write_text(folder, folder_length, slash == std::string::npos ? std::string{} : path.substr(0, slash + 1));
    if (major) *major = kMajor;
    if (minor) *minor = kMinor;
    if (build) *build = kBuild;
    return 0;
  } catch (...) {
    return WEK_CONVERT_ERR_MEMORY;
  }
}

// The version the module log reports in its header line.
extern "C" const char* wek_legacylog_product_version() { return "1.51.0.2642"; }
