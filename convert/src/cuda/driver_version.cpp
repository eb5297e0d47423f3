/*
 * Finds the driver's major.minor version, first from the real file name of the loaded library with
 * links followed, otherwise from the first line of the kernel module's version file. Both routes
 * share parse_pair, and a zero major means nothing was found.
 */
#include "driver_version.h"

#include <dlfcn.h>
#include <link.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace wek::develop::cuda {
namespace {

// "<major>.<minor>" at the start of text, each a run of digits that fits an int.
bool parse_pair(std::string_view text, DriverVersion& out) {
  const char* end = text.data() + text.size();
  int major = 0, minor = 0;
  auto r = std::from_chars(text.data(), end, major);
  // For "535.104.05" the first parse stops at the dot with major 535; a missing number, no dot or
  // an int overflow fails.
  if (r.ec != std::errc() || r.ptr == text.data() || r.ptr == end || *r.ptr != '.') return false;
  const char* second = r.ptr + 1;
  // The minor parse stops at the next non-digit, so "104.05" gives 104 and the rest is ignored.
  r = std::from_chars(second, end, minor);
  if (r.ec != std::errc() || r.ptr == second || major < 0 || minor < 0) return false;
  out = {major, minor};
  return true;
}

}  // namespace

DriverVersion version_from_file_name(std::string_view file_name) {
  const auto slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  constexpr std::string_view kPrefix = "libcuda.so.";
  DriverVersion v;
  // "libcuda.so" and "libcuda.so.1" both yield zeros: the first lacks the prefix, the second has
  // no dot after its digit.
  if (file_name.substr(0, kPrefix.size()) != kPrefix) return v;
  file_name.remove_prefix(kPrefix.size());
  if (!parse_pair(file_name, v)) return {};
  return v;
}

DriverVersion version_from_module_text(std::string_view text) {
  constexpr std::string_view kMarker = "Kernel Module";
  const auto at = text.find(kMarker);
  if (at == std::string_view::npos) return {};
  text.remove_prefix(at + kMarker.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  DriverVersion v;
  if (!parse_pair(text, v)) return {};
  return v;
}

DriverVersion driver_version_of(void* library) {
  link_map* map = nullptr;
  if (library && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    // The file the loader found, through the usual libcuda.so.1 -> libcuda.so.<version> link.
    char* real = realpath(map->l_name, nullptr);
    const DriverVersion v = version_from_file_name(real ? real : map->l_name);
    std::free(real);
    // A zero major means the file name carried no version, so the module text is tried.
    if (v.major != 0) return v;
  }
  std::ifstream in("/proc/driver/nvidia/version");
  if (!in) return {};
  std::string text;
  // The first line names the module and its version; it is short.
  std::getline(in, text);
  // Bounds the text searched for the marker.
  if (text.size() > 4096) text.resize(4096);
  return version_from_module_text(text);
}

}  // namespace wek::develop::cuda
