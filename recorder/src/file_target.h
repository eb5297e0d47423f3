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

// Image slots for the writer of a multi-image file when the settings name none: enough to take
// the images of a few seconds while the disk falls behind, so that the camera's buffers keep
// moving, but never more than a quarter of the free memory nor 1 GiB in all, and 10 to 1000
// slots (10 is the writer's own default). `free_bytes` 0: the free memory is not known.
std::uint32_t fileWriterSlots(std::uint64_t image_bytes, std::uint64_t free_bytes);

// Camera buffers of a file recording, each of `buffer_bytes`: while one is saved or kept for a
// reader the others stay queued, so a camera at 50 images/s can wait a quarter of a second for
// the thread on a busy machine. Sized like the writer's queue, by a quarter of the free memory
// and 1 GiB, but 4 to 16 buffers: 4 when the free memory is not known or a large sensor leaves
// room for no more.
std::uint32_t fileCameraBuffers(std::uint64_t buffer_bytes, std::uint64_t free_bytes);

}  // namespace wek::capture
