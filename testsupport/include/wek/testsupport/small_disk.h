// Small volumes of a test's own, for recordings that must meet a full disk: mounted on a
// folder at construction (as root) and detached again at destruction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A small volume of a real disk file system on a loop device: an image file of `bytes` in
// `folder` (the test's temporary folder), made with mkfs.<type> (e2fsprogs), attached with
// losetup and mounted on `folder`/mnt. ext2, for one, cannot allocate ahead (fallocate gives
// EOPNOTSUPP). The loop device is detached as soon as the volume is mounted, so the kernel
// gives it back at the unmount even if the test dies; the destructor unmounts.
class LoopVolume {
 public:
  LoopVolume(const std::filesystem::path& folder, std::uint64_t bytes, const std::string& type,
             const std::vector<std::string>& mkfs_options = {});
  ~LoopVolume();
  LoopVolume(const LoopVolume&) = delete;
  LoopVolume& operator=(const LoopVolume&) = delete;
  // False when the volume could not be made or mounted; why_not() says what failed, for the
  // test's skip message.
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_point_; }

 private:
  std::filesystem::path mount_point_;
  std::string why_not_;
  bool mounted_ = false;
};

}  // namespace wek::testsupport
