/*
 * Reads the library's INI settings file and ties logging to the library's lifetime: logging starts
 * when the library loads and ends when it unloads. At load, the logging parameters are read from
 * the settings file before logging is started. The file also supplies single decimal values for
 * callers. A process-wide atomic counter hands out the numbers given to each recorder's log
 * thread.
 */
#include "capture_library.h"

#include <SimpleIni.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "wek/logging/logging.h"
#include "wek/platform/paths.h"

namespace wek::capture {

std::filesystem::path settings_folder() { return wek::platform::wek_folder(); }

std::filesystem::path settings_file() { return settings_folder() / "WEK_Capture_param.ini"; }

// present becomes true as soon as the key exists, even when its value is empty or not a number.
// For example, "12" gives number 12, while "12x" or "" give present with no number. A missing or
// unreadable file leaves both fields empty.
SettingsEntry read_settings_entry(const char* key) {
  SettingsEntry entry;
  const auto file = settings_file();
  if (!wek::platform::file_exists(file)) return entry;
  CSimpleIniA ini;
  if (ini.LoadFile(file.c_str()) < 0) return entry;
  const char* text = ini.GetValue("Settings", key, nullptr);
  if (text == nullptr) return entry;
  entry.present = true;
  if (*text == '\0') return entry;
  char* end = nullptr;
  // errno is cleared so that only a range error from this strtoll rejects the value.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return entry;  // not a decimal number
  entry.number = value;
  return entry;
}

std::optional<long long> read_settings_number(const char* key) {
  return read_settings_entry(key).number;
}

int next_recorder_number() {
  static std::atomic<int> counter{0};
  // The first call returns 0. fetch_add gives recorders created at the same time distinct numbers.
  return counter.fetch_add(1);
}

namespace {

// Logging runs from load to unload of the library.
__attribute__((constructor)) void on_load() {
  set_log_version(kModuleName, "3,2,0,16", "WEK_Capture (64bit)", "Nov 23 2023");
  // The log parameters must be read before init_logging starts the logging.
  get_logparam(settings_file().c_str());
  init_logging(kModuleName);
  log_printf(LOG_FLAG_INFO, 1, "log_bits set to 0x%08x", log_bits.load());
}

__attribute__((destructor)) void on_unload() { exit_logging(); }

}  // namespace
}  // namespace wek::capture
