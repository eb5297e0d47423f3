// Loading and unloading of tq5_gvlink: the interface drivers' common load sequence with
// this driver's names, texts and initial log mask.
#pragma once

#include <cstdint>
#include <filesystem>

#include "wek/gvlink/settings_keys.h"
#include "wek/ifdrv/attach_steps.h"

namespace wek::gvlink {

inline constexpr char kModuleName[] = "tq5_gvlink";
inline constexpr char kAttachBlockName[] = "TQ5_GVLINK_DLL";
inline constexpr char kVersionText[] = "2,0,3,0";
inline constexpr char kProductText[] = "camnetdrv (64bit)";
inline constexpr char kBuildDate[] = "Nov 22 2023";
inline constexpr std::uint32_t kInitialLogMask = 0x780B;
inline constexpr const char* kGenicamRuntimeLibraries[] = {"wek_genicam.so"};
inline constexpr int kVersion[4] = {2, 0, 3, 0};

inline constexpr wek::ifdrv::DriverNames kNames{kModuleName, kSettingsName};

bool processAttach(const std::filesystem::path& driverFolder);
void processDetach();
std::filesystem::path settingsFilePath();
// The folder that receives the cameras' GenICam descriptions, created when missing; empty
// when there is no common application-data folder or it cannot be created.
std::filesystem::path genicamFolder();

}  // namespace wek::gvlink
