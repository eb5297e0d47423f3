// Where a file recording goes: the caller's path checked against the recorder's root, made
// absolute, without extension, inside a directory the recorder may write.
#pragma once

#include <cstdint>
#include <string>

namespace wek::capture {

// The base path of a recording (before "_Cam%02d") from the caller's path, or a failure code
// (logged). A path naming an existing directory gets a base named by the local time inside it.
std::uint32_t prepareFileTarget(const std::string& root, const char* path, std::string* base);

// Whether a new file can be made in `directory`: a file of a fresh exclusive name is created
// and removed again, so no file of the user's is ever opened, followed or removed. 0 or errno.
int probeWriteAccess(const std::string& directory);

}  // namespace wek::capture
