// An interface driver's settings file in the "wek" folder.
//
// Written through SimpleIni: keys compared without regard to case, UTF-8 with a byte-order
// mark, one "key=value" line per entry. Every reader of a key writes it back, so every key
// is present after first use. A read-modify-write holds an exclusive lock on the file's
// folder (other processes of the driver, and the set-up program, use the same file), writes
// a temporary file and renames it; a file that exists but cannot be read is never
// overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wek::ifdrv {

inline constexpr char kSectionLogging[] = "Logging";
inline constexpr char kKeyLogging[] = "LOGGING";

// One open document of the settings file, used inside SettingsFile::update.
class SettingsDocument {
 public:
  virtual ~SettingsDocument() = default;
  // The value, or `fallback` when the key is missing.
  virtual std::string get(const char* section, const char* key, const char* fallback) const = 0;
  // Sets the key, replacing any value it had.
  virtual void set(const char* section, const char* key, const std::string& value) = 0;
  // Deletes the key, and the section when that leaves it empty.
  virtual void remove(const char* section, const char* key) = 0;
};

class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  // Loads the file (a missing file is an empty document), lets `change` read and set keys,
  // and saves the whole document. False when the file could not be read or saved; a file
  // that could not be read is left as it is.
  bool update(const std::function<void(SettingsDocument&)>& change) const;

  // Reads a key with its default and writes the value read back (the common reader).
  std::string readAndWriteBack(const char* section, const char* key, const char* fallback) const;

  // Creates an empty file when there is none. False when it cannot be created.
  bool createIfMissing() const;

 private:
  std::filesystem::path path_;
};

// "0x" and the mask in eight upper-case hexadecimal digits.
std::string formatLogMask(std::uint32_t mask);
// A value that begins with "0x" is hexadecimal, any other decimal; only leading digits
// count. Nothing when no digit can be read or the number does not fit 32 bits.
std::optional<std::uint32_t> parseLogMask(const std::string& text);

}  // namespace wek::ifdrv
