#include "wek/testsupport/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "wek/testsupport/tool_run.h"

namespace wek::testsupport {

SmallDisk::SmallDisk(const std::filesystem::path& where, std::uint64_t bytes) : path_(where) {
  std::filesystem::create_directories(path_);
  const std::string options = "size=" + std::to_string((bytes + 1023) / 1024) + "k";
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

namespace {

// The system tools live in sbin, which a test's PATH may lack.
std::string system_tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string p = dir + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

LoopVolume::LoopVolume(const std::filesystem::path& folder, std::uint64_t bytes, const std::string& type,
                       const std::vector<std::string>& mkfs_options)
    : mount_point_(folder / "mnt") {
  if (::geteuid() != 0) {
    why_not_ = "mounting a loop device needs root";
    return;
  }
  const std::string mkfs = system_tool("mkfs." + type), losetup = system_tool("losetup");
  if (mkfs.empty() || losetup.empty()) {
    why_not_ = "mkfs." + type + " (e2fsprogs) or losetup (util-linux) is not installed";
    return;
  }
  const std::filesystem::path image = folder / ("volume." + type);
  std::error_code ec;
  std::filesystem::create_directories(mount_point_, ec);
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
      why_not_ = "cannot make the volume's image file " + image.string();
      return;
    }
  }
  std::vector<std::string> argv{mkfs, "-q", "-F"};
  argv.insert(argv.end(), mkfs_options.begin(), mkfs_options.end());
  argv.push_back(image.string());
  const ToolOutput made = runTool(argv, ErrorOutput::merged);
  if (made.exitCode != 0) {
    why_not_ = "mkfs." + type + " failed: " + trimmed(made.out);
    return;
  }
  // A free device is found and attached in one step, so that tests running beside this one
  // cannot take the same device.
  const ToolOutput attached = runTool({losetup, "-f", "--show", image.string()}, ErrorOutput::separate);
  const std::string device = trimmed(attached.out);
  if (attached.exitCode != 0 || device.empty()) {
    why_not_ = "no loop device: losetup says " + trimmed(attached.err);
    return;
  }
  mounted_ = ::mount(device.c_str(), mount_point_.c_str(), type.c_str(), 0, nullptr) == 0;
  if (!mounted_) why_not_ = "mounting " + device + " as " + type + " failed: " + std::strerror(errno);
  // Mounted, the device is only marked to be detached at the unmount; else it goes now.
  runTool({losetup, "-d", device}, ErrorOutput::dropped);
}

LoopVolume::~LoopVolume() {
  // A file still open on it (a test that failed half-way) keeps it busy: then it goes once
  // that file is closed.
  if (mounted_ && ::umount2(mount_point_.c_str(), 0) != 0) ::umount2(mount_point_.c_str(), MNT_DETACH);
}

}  // namespace wek::testsupport
