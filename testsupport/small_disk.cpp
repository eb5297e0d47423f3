#include "wek/testsupport/small_disk.h"

#include <sys/mount.h>

#include <string>

namespace wek::testsupport {

SmallDisk::SmallDisk(const std::filesystem::path& where, std::uint64_t bytes) : path_(where) {
  std::filesystem::create_directories(path_);
  const std::string options = "size=" + std::to_string((bytes + 1023) / 1024) + "k";
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace wek::testsupport
