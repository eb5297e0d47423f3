/*
 * Stores registry-style keys and values as files under the user's config folder: each key is a
 * nested folder, each value a file whose first line names its type and whose rest holds the raw
 * data. Names are encoded into safe file names on the way in and decoded when listed, and writes
 * go through write_file_atomic so a reader never sees half a value.
 */
#include "wek/platform/registry.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "wek/platform/paths.h"

namespace wek::platform {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name becomes one safe file name: lower-cased (names are case-insensitive), with every
// byte outside [a-z0-9_-] written as %XX, so no name can climb out of its folder.
std::string encode_name(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : lower(name)) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Example: "My Key" is lowered to "my key" and its space (0x20) becomes %20, giving
      // "my%20key".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out.empty() ? std::string("%40") : out;  // the default value has the empty name
}

const char* type_tag(int t) {
  switch (t) {
    case 0: return "number";
    case 1: return "string";
    default: return "bytes";
  }
}

}  // namespace

std::filesystem::path RegistryKey::root() {
  // XDG_CONFIG_HOME wins; otherwise HOME/.config, or /tmp/.config when HOME is unset or empty.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
  }
  return base / "wek" / "registry";
}

RegistryKey::RegistryKey(const std::string& key_path) : folder_(root()) {
  std::string part;
  std::istringstream in(key_path);
  // Both backslash and slash separate levels and empty pieces are skipped, so "Software\Wek//Sub"
  // gives root/k_software/k_wek/k_sub.
  while (std::getline(in, part, '\\')) {
    std::istringstream slash(part);
    std::string piece;
    while (std::getline(slash, piece, '/'))
      if (!piece.empty()) folder_ /= "k_" + encode_name(piece);
  }
}

std::filesystem::path RegistryKey::value_file(const std::string& value) const {
  // The v_ and k_ prefixes keep a value file from colliding with a subkey folder of the same name.
  return folder_ / ("v_" + encode_name(value));
}

std::optional<std::string> RegistryKey::read_raw(const std::string& value, Type type) const {
  auto content = read_file(value_file(value));
  if (!content) return std::nullopt;
  auto nl = content->find('\n');
  // A value stored under another type reads as absent, as does a file without the tag line.
  if (nl == std::string::npos || content->substr(0, nl) != type_tag(static_cast<int>(type))) return std::nullopt;
  return content->substr(nl + 1);
}

bool RegistryKey::write_raw(const std::string& value, Type type, const std::string& data) {
  // The key's folders are created on the first write.
  if (!ensure_folder(folder_)) return false;
  return write_file_atomic(value_file(value), std::string(type_tag(static_cast<int>(type))) + "\n" + data);
}

std::optional<std::uint32_t> RegistryKey::get_number(const std::string& value) const {
  auto raw = read_raw(value, Type::number);
  // Stored data of any size other than four bytes reads as absent.
  if (!raw || raw->size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  // Four bytes, least significant first: stored bytes 04 03 02 01 read back as 0x01020304.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
  return n;
}

std::optional<std::string> RegistryKey::get_string(const std::string& value) const {
  return read_raw(value, Type::string);
}

std::optional<std::vector<std::uint8_t>> RegistryKey::get_bytes(const std::string& value) const {
  auto raw = read_raw(value, Type::bytes);
  if (!raw) return std::nullopt;
  return std::vector<std::uint8_t>(raw->begin(), raw->end());
}

bool RegistryKey::set_number(const std::string& value, std::uint32_t n) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return write_raw(value, Type::number, data);
}

bool RegistryKey::set_string(const std::string& value, const std::string& text) {
  return write_raw(value, Type::string, text);
}

bool RegistryKey::set_bytes(const std::string& value, const std::vector<std::uint8_t>& bytes) {
  return write_raw(value, Type::bytes, std::string(bytes.begin(), bytes.end()));
}

bool RegistryKey::remove_value(const std::string& value) {
  std::error_code ec;
  // False when the value did not exist or could not be removed.
  return std::filesystem::remove(value_file(value), ec);
}

bool RegistryKey::exists() const {
  std::error_code ec;
  return std::filesystem::is_directory(folder_, ec);
}

namespace {
std::string decode_name(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Reverses encode_name's %XX escapes; names come back lower-cased, since encoding lowered
    // them.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> list(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing key folder sets ec and yields an empty list.
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
    auto n = e.path().filename().string();
    // Encoded names escape '.', so ".tmp" can only mark a temporary file from write_file_atomic,
    // which is skipped.
    if (n.rfind(prefix, 0) == 0 && n.find(".tmp") == std::string::npos) names.push_back(decode_name(n.substr(prefix.size())));
  }
  return names;
}
}  // namespace

std::vector<std::string> RegistryKey::subkeys() const { return list(folder_, "k_"); }
std::vector<std::string> RegistryKey::values() const { return list(folder_, "v_"); }

}  // namespace wek::platform
