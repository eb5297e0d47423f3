// The GPU settings file "C:\Programdata\wek\wek_develop_GPU.ini", section "wek_develop".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace wek::develop {

std::filesystem::path gpu_settings_file();
// An integer key of the section, `fallback` when the file or the key is missing.
long read_gpu_setting(const char* key, long fallback);
// Writes one key, keeping the rest of the file. A file that exists but cannot be read is
// left alone. False when nothing was written.
bool write_gpu_setting(const char* key, const std::string& value);
// Reads an integer key (`fallback` when missing) and writes the text `change` makes of it, in
// one step no other process's write can come between. False when nothing was written;
// `change` then still ran on what could be read.
bool update_gpu_setting(const char* key, long fallback, const std::function<std::string(long)>& change);

}  // namespace wek::develop
