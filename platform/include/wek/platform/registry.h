// The per-user settings store in place of the Windows registry of the current user.
//
// A key path such as "Software\WEK\WEK_Imgio\Plugins" is a folder below
// ${XDG_CONFIG_HOME:-$HOME/.config}/wek/registry/; each value is one file in it holding a type
// line and the data. Values are typed (number, string, bytes); a missing value is distinct
// from an empty one. Every write goes to a temporary file that is then renamed, so a reader
// never sees half a value. Key and value names are matched case-insensitively, as on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wek/platform/export.h"

namespace wek::platform {

class WEK_EXPORT RegistryKey {
 public:
  // Names a key below the store's root; nothing is touched until a value is written.
  explicit RegistryKey(const std::string& key_path);

  std::optional<std::uint32_t> get_number(const std::string& value) const;
  std::optional<std::string> get_string(const std::string& value) const;
  std::optional<std::vector<std::uint8_t>> get_bytes(const std::string& value) const;
  bool set_number(const std::string& value, std::uint32_t number);
  bool set_string(const std::string& value, const std::string& text);
  bool set_bytes(const std::string& value, const std::vector<std::uint8_t>& bytes);
  bool remove_value(const std::string& value);
  bool exists() const;
  // Names of the sub-keys and values currently stored (lower-case).
  std::vector<std::string> subkeys() const;
  std::vector<std::string> values() const;

  const std::filesystem::path& folder() const { return folder_; }
  static std::filesystem::path root();

 private:
  enum class Type { number, string, bytes };
  std::optional<std::string> read_raw(const std::string& value, Type type) const;
  bool write_raw(const std::string& value, Type type, const std::string& data);
  std::filesystem::path value_file(const std::string& value) const;

  std::filesystem::path folder_;
};

}  // namespace wek::platform
