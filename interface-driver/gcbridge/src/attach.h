// Loading and unloading of the driver library: the attach block shared by every process
// that loads the driver, the log hint file, the settings file, the start of logging and the
// GenICam runtime from the "genicam" folder beside the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "wek/ifdrv/attach_steps.h"

namespace gcbridge {

inline constexpr char kModuleName[] = "tq5_gcbridge";
inline constexpr char kSettingsName[] = "tq5_gcbridge_param";
inline constexpr char kAttachBlockName[] = "TQ5_GCBRIDGE_DLL";
inline constexpr char kVersionText[] = "1,6,0,0";
// The GenICam runtime libraries the driver needs, loaded from "<driver folder>/genicam/".
inline constexpr const char* kGenicamRuntimeLibraries[] = {"wek_genicam.so"};

using wek::ifdrv::AttachPaths;
using wek::ifdrv::DriverSharedMem;
using wek::ifdrv::readLogMask;

inline constexpr wek::ifdrv::DriverNames kNames{kModuleName, kSettingsName};

// The process attach; `driverFolder` is the folder of the driver library. False when the
// attach failed (no attach block, or a runtime library that could not be loaded).
bool processAttach(const std::filesystem::path& driverFolder);
void processDetach();
// The settings file's path (the default location before attach).
std::filesystem::path settingsFilePath();
using wek::ifdrv::attachCount;
using wek::ifdrv::attachPaths;
using wek::ifdrv::isAttached;
using wek::ifdrv::releaseAttachState;

}  // namespace gcbridge
