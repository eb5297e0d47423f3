/*
 * Keeps the driver settings in an INI file that is read, changed and rewritten in one step under
 * an exclusive lock on its folder. update parses the current text into a SimpleIni document, lets
 * the caller's function change it through SettingsDocument, then saves the whole text and replaces
 * the file. readAndWriteBack and the log-mask helpers build on that path.
 */
#include "wek/ifdrv/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
// The templates are instantiated here, in the one file that uses them.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "wek/platform/paths.h"

namespace wek::ifdrv {
namespace {

class IniDocument : public SettingsDocument {
 public:
  IniDocument() : ini_(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false) {
    // Without spaces, entries are written as key=value rather than key = value.
    ini_.SetSpaces(false);
  }
  CSimpleIniA& ini() { return ini_; }
  std::string get(const char* section, const char* key, const char* fallback) const override {
    const char* v = ini_.GetValue(section, key, nullptr);
    return v ? std::string(v) : std::string(fallback ? fallback : "");
  }
  void set(const char* section, const char* key, const std::string& value) override {
    ini_.SetValue(section, key, value.c_str(), nullptr, /*a_bForceReplace=*/true);
  }
  void remove(const char* section, const char* key) override {
    ini_.Delete(section, key, /*bRemoveEmpty=*/true);
  }

 private:
  CSimpleIniA ini_;
};

// An exclusive lock on the folder of the file for one read-modify-write; the file itself is
// replaced by rename, so it cannot carry the lock.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      // flock is retried when a signal interrupts it; the lock lasts until the destructor closes
      // the descriptor, and if the folder cannot be opened the update runs unlocked.
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

bool SettingsFile::update(const std::function<void(SettingsDocument&)>& change) const {
  const auto folder = path_.parent_path();
  FolderLock lock(folder.empty() ? std::filesystem::path(".") : folder);
  IniDocument doc;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path_, ec);
  if (exists) {
    auto text = wek::platform::read_file(path_);
    if (!text) return false;  // never overwrite what could not be read
    // A missing file starts from an empty document, but an unparsable one aborts without writing.
    if (doc.ini().LoadData(*text) < 0) return false;
  }
  change(doc);
  std::string out;
  // The signature is the UTF-8 byte-order mark at the head of the file.
  if (doc.ini().Save(out, /*a_bAddSignature=*/true) < 0) return false;
  return wek::platform::write_file_atomic(path_, out);
}

std::string SettingsFile::readAndWriteBack(const char* section, const char* key,
                                           const char* fallback) const {
  std::string value = fallback;
  update([&](SettingsDocument& doc) {
    value = doc.get(section, key, fallback);
    // Writing the value back puts the fallback into the file when the key was missing.
    doc.set(section, key, value);
  });
  return value;
}

bool SettingsFile::createIfMissing() const {
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) return true;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // EEXIST counts as success: another process may create the file between the check and the open.
  return errno == EEXIST;
}

std::string formatLogMask(std::uint32_t mask) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", mask);
  return text;
}

std::optional<std::uint32_t> parseLogMask(const std::string& text) {
  std::size_t i = 0;
  unsigned base = 10;
  // Only a lower-case 0x prefix selects hex; "0X10" is read in decimal and stops at the X, giving
  // 0.
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    base = 16;
    i = 2;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // Parsing stops at the first non-digit, so "12 ; note" gives 12.
      break;
    }
    value = value * base + d;
    // Overflow is checked after every digit, so "0x100000000" is rejected instead of wrapping.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace wek::ifdrv
