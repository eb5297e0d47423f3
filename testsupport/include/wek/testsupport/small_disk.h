// A small tmpfs volume of a test's own, for recordings that must meet a full disk: mounted on
// a folder at construction (as root) and detached again at destruction.
#pragma once

#include <cstdint>
#include <filesystem>

namespace wek::testsupport {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole KiB) on `where`, made if missing.
  SmallDisk(const std::filesystem::path& where, std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // False when the volume could not be mounted (not root): the test skips, saying so.
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace wek::testsupport
