// The names of a file recording on disk, and moving files aside without replacing others.
#pragma once

#include <cstdint>
#include <string>

namespace wek::capture {

// The highest number a name may carry: "@%04d" continuation files, "_%06d" single images.
inline constexpr std::uint32_t kMaxContinuation = 9999;
inline constexpr std::uint32_t kMaxSingleNumber = 999999;

// The part between base path and extension of file `n` (0-based) of a recording: "_%06d" with
// n + 1 for single images; "" for the main multi-image file, "@%04d" with n after it.
std::string fileSuffix(bool multi_image, std::uint32_t n);

// True when a directory entry of that name exists (a symbolic link counts as itself).
bool pathExists(const std::string& name);

// The file a name leads to, to tell later whether the name still leads to the same file.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file `name` leads to (not known when there is none).
FileIdentity identifyFile(const std::string& name);

// Moves `name` to the first free stem + "(m)" + extension, m = 1, 2, ...; never replaces a
// file that exists (checked by the move itself, not before it). False with errno set.
bool moveToFreeName(const std::string& name, const std::string& stem,
                    const std::string& extension, std::string* moved);

}  // namespace wek::capture
