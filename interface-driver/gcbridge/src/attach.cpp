#include "attach.h"

#include "driver.h"

namespace gcbridge {
namespace {

const wek::ifdrv::DriverIdentity kIdentity{
    kNames, kAttachBlockName, kVersionText, "Fennimar (64bit)", __DATE__,
    kGenicamRuntimeLibraries, std::nullopt};

}  // namespace

bool processAttach(const std::filesystem::path& driverFolder) {
  return wek::ifdrv::processAttach(kIdentity, driverFolder);
}

void processDetach() {
  // Cameras the process left open: their acquisition threads run code of this library, so
  // they end before it goes away.
  wek::ifdrv::processDetach(kIdentity, [] {
    if (!Driver::existing()) return false;
    Driver::shutdown();
    return true;
  });
}

std::filesystem::path settingsFilePath() { return wek::ifdrv::settingsFilePath(kNames); }

}  // namespace gcbridge
