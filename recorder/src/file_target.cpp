/*
 * Turns a caller's recording path into a checked base path, and sizes the memory queues of a file
 * recording. prepareFileTarget makes the path absolute and normal, and requires it to begin with
 * the root's components. It then strips the extension, adds a local-time name when the path is an
 * existing directory, and probes the parent with probeWriteAccess before storing the result.
 * fileWriterSlots and fileCameraBuffers both call slotsWithinMemory, which divides a quarter of
 * the free memory, capped at 1 GiB, by the size of one slot.
 */
#include "file_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "wek/capture/wek_capture.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace fs = std::filesystem;

namespace {

// How many slots of `slot_bytes` fit into a quarter of the free memory and 1 GiB, from `fewest`
// to `most`; `fewest` when the free memory is not known (0).
std::uint32_t slotsWithinMemory(std::uint64_t slot_bytes, std::uint64_t free_bytes,
                                std::uint32_t fewest, std::uint32_t most) {
  constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 30;
  if (free_bytes == 0 || slot_bytes == 0) return fewest;
  // Example: 8 GiB free gives min(2 GiB, 1 GiB) = 1 GiB; a 4 MiB image plus the 4096-byte record
  // is 4198400 bytes, so 1073741824 / 4198400 = 255 slots, which lies inside 10..1000.
  const std::uint64_t budget = std::min(free_bytes / 4, kMostBytes);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(budget / slot_bytes, fewest, most));
}

}  // namespace

std::uint32_t fileWriterSlots(std::uint64_t image_bytes, std::uint64_t free_bytes) {
  // A slot holds the image and its record; 10 is the writer's own default.
  constexpr std::uint64_t kRecordBytes = 4096;
  return slotsWithinMemory(image_bytes + kRecordBytes, free_bytes, 10, 1000);
}

std::uint32_t fileCameraBuffers(std::uint64_t buffer_bytes, std::uint64_t free_bytes) {
  return slotsWithinMemory(buffer_bytes, free_bytes, 4, 16);
}

int probeWriteAccess(const std::string& directory) {
  std::string name = (fs::path(directory) / "access_wekcapture_XXXXXX").string();
  // mkostemp replaces the six X with a unique name and creates the file exclusively; O_CLOEXEC
  // keeps the descriptor out of programs this process executes. EACCES is returned when errno is
  // 0.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EACCES;
  ::close(fd);
  ::unlink(name.c_str());
  return 0;
}

std::uint32_t prepareFileTarget(const std::string& root, const char* path, std::string* base) {
  constexpr const char* kLead = "CRecorder::init: While creating file paths";
  if (path == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "CRecorder::init: File path handle is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  std::error_code ec;
  fs::path target = *path != '\0' ? fs::absolute(fs::path(path), ec) : fs::path();
  if (target.empty() || ec) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: invalid path syntax", kLead);
    return WEK_CAPTURE_ERR_RANGE;
  }
  target = target.lexically_normal();
  // The path must lie under the root the recorder sized its recording for.
  const fs::path root_path = fs::path(root).lexically_normal();
  auto t = target.begin();
  // Compares whole components, so root /data does not accept /database. After lexically_normal, a
  // root written with a trailing slash ends in an empty component, which is skipped.
  for (auto r = root_path.begin(); r != root_path.end(); ++r) {
    if (r->empty()) continue;  // the trailing separator of the root
    if (t == target.end() || *t != *r) {
      log_printf(LOG_FLAG_ERROR, 1, "%s: path is not on the defined drive/volume", kLead);
      return WEK_CAPTURE_ERR_RANGE;
    }
    ++t;
  }
  // The extension is removed before the directory test, so a path x.raw becomes x and the test
  // below sees the stripped path.
  if (target.has_filename()) target.replace_extension();
  if (fs::is_directory(target, ec)) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d_%H%M%S", &local);
    target /= name;
  }
  const fs::path directory = target.parent_path();
  if (!target.has_filename() || !fs::is_directory(directory, ec)) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: directory of path doesn't exist", kLead);
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (const int error = probeWriteAccess(directory.string()); error != 0) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: no write access to directory, error %d", kLead, error);
    return WEK_CAPTURE_ERR_RESOURCE;
  }
  *base = target.string();
  return 0;
}

}  // namespace wek::capture
