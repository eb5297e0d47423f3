// The steps both interface drivers take when their library is loaded: the attach block
// shared by every process that loads the driver, the folder and file names below the common
// application-data folder, the log hint file, the log mask kept in the settings file and the
// runtime libraries loaded from a folder beside the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wek/platform/library.h"

namespace wek::ifdrv {

inline constexpr std::size_t kPathSize = 260;

// The attach block, the same in every process that loads the driver.
struct DriverSharedMem {
  std::uint32_t attachCount;   // process attaches not yet detached, over all processes
  std::uint8_t reserved0[4];
  char logFilePath[kPathSize];  // baseFolder/<module>.log
  char iniFilePath[kPathSize];  // baseFolder/<settings name>.ini
  char baseFolder[kPathSize];   // common application-data folder + /wek
  std::uint8_t reserved[32];
};
static_assert(sizeof(DriverSharedMem) == 820);
static_assert(offsetof(DriverSharedMem, attachCount) == 0);
static_assert(offsetof(DriverSharedMem, logFilePath) == 8);
static_assert(offsetof(DriverSharedMem, iniFilePath) == 268);
static_assert(offsetof(DriverSharedMem, baseFolder) == 528);
static_assert(offsetof(DriverSharedMem, reserved) == 788);
inline constexpr std::size_t kAttachBlockCleared = 800;

// The names one driver gives its files.
struct DriverNames {
  std::string_view module;        // log module and file base name, e.g. "tq5_gvlink"
  std::string_view settingsName;  // settings file base name, e.g. "tq5_gvlink_param"
};

struct AttachPaths {
  std::filesystem::path baseFolder;
  std::filesystem::path logFile;
  std::filesystem::path iniFile;
  std::filesystem::path hintFile;
};

// The common application-data folder followed by "wek" (created when missing); "wek"
// relative to the working folder when there is no common folder.
std::filesystem::path driverBaseFolder();
// The paths for a base folder.
AttachPaths pathsFor(const std::filesystem::path& baseFolder, const DriverNames& names);
// Stores `text` zero-terminated; an empty field and false when it does not fit.
bool storeText(char (&field)[kPathSize], const std::string& text);
// Fills the paths of a block that this process created (the first kAttachBlockCleared bytes
// are cleared first).
void fillNewBlock(DriverSharedMem& block, const AttachPaths& paths);

// The text of the hint file that tells how to switch logging on for `module`.
std::string hintText(std::string_view module);
// Creates the hint file when it cannot be opened for reading; never overwrites one.
void writeHintFile(const std::filesystem::path& hintFile, std::string_view text);
// Reads `Logging`/`LOGGING` against the current mask, writes it back and returns the mask
// to use.
std::uint32_t readLogMask(const std::filesystem::path& iniFile, std::uint32_t currentMask);

// Loads each named library from `folder` into the matching slot that is not loaded yet;
// logs every failure with the text the drivers use. False when one could not be loaded.
bool loadRuntimeLibraries(const std::filesystem::path& folder,
                          std::span<const char* const> names,
                          std::span<wek::platform::Library> slots);
// Unloads every loaded slot; logs each one that had not been loaded.
void unloadRuntimeLibraries(std::span<const char* const> names,
                            std::span<wek::platform::Library> slots);

// What tells one driver's load apart from the other's.
struct DriverIdentity {
  DriverNames names;
  const char* attachBlockName;  // the named attach block, e.g. "TQ5_GVLINK_DLL"
  const char* versionText;      // e.g. "2,0,3,0"
  const char* productText;
  const char* buildDate;
  std::span<const char* const> runtimeLibraries;  // loaded from "<driver folder>/genicam/"
  // The log mask the settings file's key is read against; none: the mask in effect.
  std::optional<std::uint32_t> initialLogMask;
};

// The process attach of a driver library: the attach block (per user, mode 0600), the
// paths, the hint file, logging, the settings file with its log mask and the runtime
// libraries. `driverFolder` is the folder of the driver library. False when the attach
// failed (no attach block, or a runtime library that could not be loaded).
bool processAttach(const DriverIdentity& id, const std::filesystem::path& driverFolder);
// The process detach: counts the process out of the attach block, lets the driver close
// the cameras the process left open (`closeOpenCameras` returns true when there were any),
// unloads the runtime and ends logging.
void processDetach(const DriverIdentity& id, const std::function<bool()>& closeOpenCameras);
// Frees what the library kept for its whole life; the last step of unloading.
void releaseAttachState();
bool isAttached();
// The paths fixed at attach (empty before).
const AttachPaths& attachPaths();
// The settings file's path (the default location for `names` before attach).
std::filesystem::path settingsFilePath(const DriverNames& names);
// attachCount of the shared block, or -1 when none is mapped.
long attachCount();

}  // namespace wek::ifdrv
