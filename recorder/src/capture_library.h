// Library-wide state of wek_capture: logging started at load, the settings file and the
// counter of created recorders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace wek::capture {

inline constexpr char kModuleName[] = "wek_capture";

// "<common app data>/wek".
std::filesystem::path settings_folder();
// The settings file "WEK_Capture_param.ini" in the settings folder.
std::filesystem::path settings_file();
// A decimal value of section "Settings" of the settings file; nullopt when the file, the key
// or a decimal number is missing. The file is never written.
std::optional<long long> read_settings_number(const char* key);
// A key of section "Settings": whether the file has it, and its decimal value when it is one.
struct SettingsEntry {
  bool present = false;
  std::optional<long long> number;
};
SettingsEntry read_settings_entry(const char* key);

// Numbers handed to the logging library's writer thread, one per created recorder.
int next_recorder_number();

}  // namespace wek::capture
