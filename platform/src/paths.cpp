/*
 * File-system helpers: where shared program data lives, turning Windows-style paths into native
 * ones, and reading and writing whole files, with writes going through a temporary file renamed
 * into place.
 */
#include "wek/platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace wek::platform {

std::filesystem::path common_app_data_folder() {
  const char* env = std::getenv("PROGRAMDATA");
  // A set, non-empty PROGRAMDATA overrides the default /var/lib.
  if (env && *env) return std::filesystem::path(env);
  return "/var/lib";
}

std::filesystem::path wek_folder(bool create) {
  auto folder = common_app_data_folder() / "wek";
  if (create) ensure_folder(folder);
  return folder;
}

std::filesystem::path to_native_path(const std::string& windows_path) {
  std::string p = windows_path;
  static const std::string prefix = "c:\\programdata";
  std::string lower;
  for (char c : p.substr(0, prefix.size())) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::filesystem::path base;
  // Example: "C:\ProgramData\wek\a.ini" matches case-insensitively, leaves "\wek\a.ini", becomes
  // "/wek/a.ini", loses its leading slash and ends as /var/lib/wek/a.ini.
  if (lower == prefix) {
    base = common_app_data_folder();
    p = p.substr(prefix.size());
  }
  // Backslashes become slashes; leading slashes are then dropped only when there is a base, since
  // base / "/x" would discard base.
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.front() == '/' && !base.empty()) p.erase(0, 1);
  return base.empty() ? std::filesystem::path(p) : base / p;
}

bool ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The result comes from is_directory, so a folder that already existed counts as success.
  return std::filesystem::is_directory(folder, ec);
}

bool file_exists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

std::optional<std::uint64_t> file_size(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only bad() fails; reading to the end sets the other stream flags normally.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool write_file_atomic(const std::filesystem::path& file, const std::string& content) {
  std::random_device rd;
  auto tmp = file;
  tmp += ".tmp" + std::to_string(getpid()) + "_" + std::to_string(rd());
  // The name carries the pid and a random number, and O_EXCL refuses an existing file, so
  // concurrent writers never share a temporary.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // rename replaces the target in one step, so readers see the old or the new content, never a
  // partial file.
  if (::close(fd) != 0 || std::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace wek::platform
