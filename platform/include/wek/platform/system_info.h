// Free disk space and free memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "wek/platform/export.h"

namespace wek::platform {

struct DiskSpace {
  std::uint64_t free_to_caller = 0;  // bytes an unprivileged writer may still use
  std::uint64_t total = 0;
  std::uint64_t free_total = 0;
};

// statvfs of the folder (or of the nearest existing parent of a path that does not exist).
WEK_EXPORT std::optional<DiskSpace> disk_space(const std::filesystem::path& folder);
// MemAvailable of /proc/meminfo, in bytes.
WEK_EXPORT std::optional<std::uint64_t> available_memory();
WEK_EXPORT std::optional<std::uint64_t> total_memory();

}  // namespace wek::platform
