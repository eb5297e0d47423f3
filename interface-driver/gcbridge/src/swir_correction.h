// Sensor correction data of the short-wave infrared cameras: a black and a white reference
// per camera and bit depth, kept as files in the "correction_data" folder of the driver's
// genicam data folder. At open the camera is handed the references that exist; a telegram
// makes the camera create and save a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace gcbridge {

class Device;

namespace swir {

// The download tool for the references; it is started only from the driver's genicam data
// folder, never searched for elsewhere.
inline constexpr char kDownloadTool[] = "wek.vexolinSWIR.exe";

// genicamDataFolder() / "correction_data".
std::filesystem::path correctionFolder();
// "<serial>_b<bits>" or "<serial>_w<bits>".
std::string referenceName(std::uint32_t serial, bool white, std::uint64_t bits);

// Hands the camera the references it finds and selects the correction mode; when
// references are missing, may ask the user (through the platform prompt hook) whether to
// run the download tool. When the user agrees, `closeDevice` is called before the tool
// starts and the result is false: the device is closed. Otherwise true.
bool loadCorrectionData(Device& device, const std::function<void()>& closeDevice);

}  // namespace swir
}  // namespace gcbridge
