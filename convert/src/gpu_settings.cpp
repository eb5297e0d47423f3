/*
 * Reads and writes keys of one INI section in a single settings file. Each read parses the whole
 * file again. An update holds an exclusive lock on the settings folder while it reads the file,
 * applies the caller's change and writes the file back, so updates from several processes take
 * turns. write_gpu_setting is an update whose change ignores the old value.
 */
#include "gpu_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <SimpleIni.h>

#include "wek/platform/paths.h"

namespace wek::develop {
namespace {

constexpr const char* kSection = "wek_develop";

// Holds an exclusive lock on the settings folder for one read-modify-write, so two processes
// writing the file at once cannot lose each other's keys.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // flock blocks until any other holder of the folder lock lets go.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path gpu_settings_file() {
  return platform::to_native_path("C:\\Programdata\\wek\\wek_develop_GPU.ini");
}

// A missing or unparsable file gives `fallback`, and so does a key whose text is not an integer.
long read_gpu_setting(const char* key, long fallback) {
  const auto content = platform::read_file(gpu_settings_file());
  if (!content) return fallback;
  CSimpleIniA ini;
  if (ini.LoadData(content->data(), content->size()) < 0) return fallback;
  return ini.GetLongValue(kSection, key, fallback);
}

bool write_gpu_setting(const char* key, const std::string& value) {
  // The change never looks at the old value, so the 0 passed here cannot reach the file.
  return update_gpu_setting(key, 0, [&](long) { return value; });
}

bool update_gpu_setting(const char* key, long fallback, const std::function<std::string(long)>& change) {
  const auto file = gpu_settings_file();
  if (!platform::ensure_folder(file.parent_path())) {
    // `change` still runs, on the value a plain read finds, so callers that rely on its result see
    // it even when nothing is saved.
    change(read_gpu_setting(key, fallback));
    return false;
  }
  FolderLock lock(file.parent_path());
  CSimpleIniA ini;
  // With no file yet, the update starts from an empty section, so the first write creates the file
  // holding only this key.
  if (platform::file_exists(file)) {
    const auto content = platform::read_file(file);
    if (!content || ini.LoadData(content->data(), content->size()) < 0) {
      change(fallback);
      return false;
    }
  }
  // The read and the write both happen under the lock, so another process's write cannot fall
  // between them.
  ini.SetValue(kSection, key, change(ini.GetLongValue(kSection, key, fallback)).c_str());
  std::string out;
  if (ini.Save(out) < 0) return false;
  return platform::write_file_atomic(file, out);
}

}  // namespace wek::develop
