#include "file_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wek::capture {
namespace {

// How many "(m)" names are tried before giving up.
constexpr int kMaxFreeNameTries = 100000;

// Renames without replacing: the kernel's no-replace rename, or a hard link and an unlink on
// file systems without it (a link never replaces either).
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

std::string fileSuffix(bool multi_image, std::uint32_t n) {
  char text[24] = "";
  if (!multi_image)
    std::snprintf(text, sizeof text, "_%06u", n + 1);
  else if (n > 0)
    std::snprintf(text, sizeof text, "@%04u", n);
  return text;
}

bool pathExists(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

bool moveToFreeName(const std::string& name, const std::string& stem,
                    const std::string& extension, std::string* moved) {
  for (int m = 1; m <= kMaxFreeNameTries; ++m) {
    const std::string target = stem + "(" + std::to_string(m) + ")" + extension;
    if (renameNoReplace(name, target)) {
      if (moved) *moved = target;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

FileIdentity identifyFile(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace wek::capture
