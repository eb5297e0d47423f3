// The camera's register description (GenApi XML) and its zipped form, as the camera keeps
// them in its memory and names them in its URL registers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wek/gige_camera/camera_config.h"

namespace wek::gige {

constexpr const char* kDescriptionFileName = "wek_gige_camera.xml";
constexpr const char* kZippedDescriptionFileName = "wek_gige_camera.zip";

// The description XML for the camera (or, for the test variant, a document whose root is
// not a register description).
std::string buildDescriptionXml(const CameraConfig& config);

// A zip archive with one deflated member (the standard local header, central directory and
// end record), as description loaders expect it.
std::vector<uint8_t> zipSingleFile(const std::string& memberName, std::span<const uint8_t> data);

// "Local:<name>;<address hex>;<length hex>".
std::string localUrl(const std::string& fileName, uint32_t address, size_t length);

}  // namespace wek::gige
