/*
 * Combines this driver's names, version texts, runtime library list and initial log mask into one
 * DriverIdentity. It forwards attach, detach and settings-path requests to the shared
 * interface-driver steps, and creates the GenICam description folder on demand.
 */
#include "attach.h"

#include "driver.h"
#include "wek/platform/paths.h"

namespace wek::gvlink {
namespace {

const wek::ifdrv::DriverIdentity kIdentity{kNames,       kAttachBlockName, kVersionText,
                                           kProductText, kBuildDate,       kGenicamRuntimeLibraries,
                                           kInitialLogMask};

}  // namespace

bool processAttach(const std::filesystem::path& driverFolder) {
  return wek::ifdrv::processAttach(kIdentity, driverFolder);
}

void processDetach() {
  // The detach callback reports whether a Driver instance existed and was shut down.
  wek::ifdrv::processDetach(kIdentity, [] {
    if (!Driver::existing()) return false;
    Driver::shutdown();
    return true;
  });
}

std::filesystem::path settingsFilePath() { return wek::ifdrv::settingsFilePath(kNames); }

std::filesystem::path genicamFolder() {
  const auto common = wek::platform::common_app_data_folder();
  if (common.empty()) return {};
  const auto folder = common / "wek" / "genicam";
  // An empty path signals failure to the caller instead of a folder that may not exist.
  if (!wek::platform::ensure_folder(folder)) return {};
  return folder;
}

}  // namespace wek::gvlink
