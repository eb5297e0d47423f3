/*
 * Prepares a driver's files and runtime when a process loads it, and undoes the library part when
 * it leaves. pathsFor derives the log, settings and hint paths from one base folder, and those
 * paths then feed the shared block, the hint file and the log-mask read. Runtime libraries load
 * into caller-owned slots, and unloading later walks those slots by the same index as the names.
 */
#include "wek/ifdrv/attach_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "wek/ifdrv/settings_file.h"
#include "wek/logging/logging.h"
#include "wek/platform/paths.h"

namespace wek::ifdrv {

std::filesystem::path driverBaseFolder() {
  const auto common = wek::platform::common_app_data_folder();
  // Without a common application-data folder the base is the relative path "wek".
  const std::filesystem::path base = common.empty() ? std::filesystem::path("wek") : common / "wek";
  wek::platform::ensure_folder(base);
  return base;
}

AttachPaths pathsFor(const std::filesystem::path& baseFolder, const DriverNames& names) {
  AttachPaths p;
  p.baseFolder = baseFolder;
  // Log and hint file share the module name, so renaming the .txt hint to .log switches logging
  // on.
  p.logFile = baseFolder / (std::string(names.module) + ".log");
  p.iniFile = baseFolder / (std::string(names.settingsName) + ".ini");
  p.hintFile = baseFolder / (std::string(names.module) + ".txt");
  return p;
}

bool storeText(char (&field)[kPathSize], const std::string& text) {
  // Text plus terminator must fit; otherwise the field is left empty rather than holding a cut-off
  // path.
  if (text.size() >= kPathSize) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

void fillNewBlock(DriverSharedMem& block, const AttachPaths& paths) {
  std::memset(&block, 0, kAttachBlockCleared);
  storeText(block.baseFolder, paths.baseFolder.string());
  storeText(block.logFilePath, paths.logFile.string());
  storeText(block.iniFilePath, paths.iniFile.string());
}

std::string hintText(std::string_view module) {
  std::string text = "Logging info: Rename this file to ";
  text += module;
  text +=
      ".log in order to enable logging.\r\n"
      "              Logging consumes time and should not be enabled permanently.";
  return text;
}

void writeHintFile(const std::filesystem::path& hintFile, std::string_view text) {
  // An existing hint file is kept as it is.
  const int probe = ::open(hintFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    return;
  }
  const int fd = ::open(hintFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  // Short writes continue from done; an error or a zero-byte write stops the loop and leaves a
  // shorter file.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::uint32_t readLogMask(const std::filesystem::path& iniFile, std::uint32_t currentMask) {
  std::uint32_t mask = currentMask;
  // Missing or unparsable text keeps currentMask, and the value is always written back in
  // normalised form: "0x10" is read as 16 and stored as "0x00000010".
  SettingsFile(iniFile).update([&](SettingsDocument& doc) {
    const std::string fallback = formatLogMask(currentMask);
    const std::string text = doc.get(kSectionLogging, kKeyLogging, fallback.c_str());
    if (auto parsed = parseLogMask(text)) mask = *parsed;
    doc.set(kSectionLogging, kKeyLogging, formatLogMask(mask));
  });
  return mask;
}

bool loadRuntimeLibraries(const std::filesystem::path& folder, std::span<const char* const> names,
                          std::span<wek::platform::Library> slots) {
  bool loaded = true;
  for (std::size_t i = 0; i < names.size() && i < slots.size(); ++i) {
    // Loaded slots are skipped, and a failure only clears the result, so every remaining name is
    // still tried.
    if (slots[i].is_loaded()) continue;
    if (!slots[i].load((folder / names[i]).string())) {
      log_printf(0x1, 0, "DllMain<DLL_PROCESS_ATTACH>: loading required GenICam library failed: %s",
                 names[i]);
      loaded = false;
    }
  }
  return loaded;
}

void unloadRuntimeLibraries(std::span<const char* const> names,
                            std::span<wek::platform::Library> slots) {
  for (std::size_t i = 0; i < names.size() && i < slots.size(); ++i) {
    if (slots[i].is_loaded())
      slots[i].unload();
    else
      log_printf(0x1, 0, "DllMain<DLL_PROCESS_DETACH>: GenICam library has not been loaded: %s",
                 names[i]);
  }
}

}  // namespace wek::ifdrv
