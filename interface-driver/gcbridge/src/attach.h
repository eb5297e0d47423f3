// Loading and unloading of the driver library: the attach block shared by every process
// that loads the driver, the log hint file, the settings file, the start of logging and the
// GenICam runtime from the "genicam" folder beside the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace gcbridge {

inline constexpr char kModuleName[] = "tq5_gcbridge";
inline constexpr char kSettingsName[] = "tq5_gcbridge_param";
inline constexpr char kAttachBlockName[] = "TQ5_GCBRIDGE_DLL";
inline constexpr char kVersionText[] = "1,6,0,0";
inline constexpr std::size_t kPathSize = 260;

// The attach block, the same in every process that loads the driver.
struct DriverSharedMem {
  std::uint32_t attachCount;   // process attaches not yet detached, over all processes
  std::uint8_t reserved0[4];
  char logFilePath[kPathSize];  // baseFolder/tq5_gcbridge.log
  char iniFilePath[kPathSize];  // baseFolder/tq5_gcbridge_param.ini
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

// The GenICam runtime libraries the driver needs, loaded from "<driver folder>/genicam/".
inline constexpr const char* kGenicamRuntimeLibraries[] = {"wek_genicam.so"};

inline constexpr char kHintText[] =
    "Logging info: Rename this file to tq5_gcbridge.log in order to enable logging.\r\n"
    "              Logging consumes time and should not be enabled permanently.";

struct AttachPaths {
  std::filesystem::path baseFolder;
  std::filesystem::path logFile;
  std::filesystem::path iniFile;
  std::filesystem::path hintFile;
};

// The process attach; `driverFolder` is the folder of the driver library. False when the
// attach failed (no attach block, or a runtime library that could not be loaded).
bool processAttach(const std::filesystem::path& driverFolder);
void processDetach();
// Frees what the library kept for its whole life; the last step of unloading.
void releaseAttachState();
bool isAttached();
// The paths fixed at attach (empty before).
const AttachPaths& attachPaths();
// The settings file's path (the default location before attach).
std::filesystem::path settingsFilePath();
// attachCount of the shared block, or -1 when none is mapped.
long attachCount();

// The paths for a base folder.
AttachPaths pathsFor(const std::filesystem::path& baseFolder);
// Reads `Logging`/`LOGGING` against the current mask, writes it back and returns the mask
// to use.
std::uint32_t readLogMask(const std::filesystem::path& iniFile, std::uint32_t currentMask);
// Creates the hint file when it cannot be opened for reading.
void writeHintFile(const std::filesystem::path& hintFile);

}  // namespace gcbridge
