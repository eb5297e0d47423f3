/*
 * Reports free and total space of the file system holding a folder, and memory figures read from
 * /proc/meminfo.
 */
#include "wek/platform/system_info.h"

#include <sys/statvfs.h>

#include <fstream>
#include <string>

namespace wek::platform {

std::optional<DiskSpace> disk_space(const std::filesystem::path& folder) {
  std::filesystem::path p = folder.empty() ? std::filesystem::path(".") : folder;
  // The path then climbs to its nearest existing ancestor, so a folder not yet created reports the
  // file system it would live on; the climb stops at the root.
  std::error_code ec;
  while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  struct statvfs st {};
  if (statvfs(p.c_str(), &st) != 0) return std::nullopt;
  DiskSpace d;
  // f_bavail excludes blocks reserved for the superuser, unlike f_bfree; both count fragments of
  // f_frsize bytes.
  d.free_to_caller = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  d.free_total = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
  d.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  return d;
}

namespace {
std::optional<std::uint64_t> meminfo_field(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::uint64_t kb = 0;
  std::string unit;
  while (in >> name >> kb) {
    std::getline(in, unit);
    // Lines look like "MemTotal: 16384 kB"; the rest of each line is skipped and the kB figure
    // becomes bytes.
    if (name == key + ":") return kb * 1024;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::uint64_t> available_memory() { return meminfo_field("MemAvailable"); }
std::optional<std::uint64_t> total_memory() { return meminfo_field("MemTotal"); }

}  // namespace wek::platform
