// Folders and files the components use.
//
// The common application-data folder is $PROGRAMDATA when set, else /var/lib. The folder
// "wek" below it holds settings and logs; the fixed Windows path "C:\Programdata\wek\..." is
// that same folder (see to_native_path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wek/platform/export.h"

namespace wek::platform {

WEK_EXPORT std::filesystem::path common_app_data_folder();
// common_app_data_folder() / "wek"; created when `create` is set and it is missing.
WEK_EXPORT std::filesystem::path wek_folder(bool create = false);
// Maps a Windows-style path of the components ("C:\Programdata\wek\x.ini", "\wek\x")
// onto this machine: a "C:\Programdata" prefix (any case) becomes the common
// application-data folder, backslashes become slashes.
WEK_EXPORT std::filesystem::path to_native_path(const std::string& windows_path);
// Creates the folder and its parents; true when it exists afterwards.
WEK_EXPORT bool ensure_folder(const std::filesystem::path& folder);
WEK_EXPORT bool file_exists(const std::filesystem::path& file);
// Size of a regular file, or nullopt.
WEK_EXPORT std::optional<std::uint64_t> file_size(const std::filesystem::path& file);
// Reads a whole file; nullopt when it cannot be opened or read whole.
WEK_EXPORT std::optional<std::string> read_file(const std::filesystem::path& file);
// Writes a whole file atomically (temporary file in the same folder, then rename).
WEK_EXPORT bool write_file_atomic(const std::filesystem::path& file, const std::string& content);

}  // namespace wek::platform
