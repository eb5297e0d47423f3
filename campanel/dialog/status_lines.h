// The texts of the main dialog: the three status lines it cycles through, and the version
// information it shows in a balloon.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "camera_names.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel {

struct Temperatures {
  std::int16_t sensor_tenths = 0;  // 1/10 degree
  std::int16_t electronics = 0;    // degrees
  std::int16_t power = 0;          // degrees
};

struct FrameFigures {
  std::optional<double> period_s;  // the camera's frame period; empty when it did not answer
  std::uint16_t width = 0, height = 0;
  std::uint32_t segment_images = 0;  // images that fit into the active camera RAM segment
};

// Line 0: the camera's name (or the table's), its largest image, colour and double shutter.
QString camera_line(const tq5::CameraSettingsRecord& record, const std::string& camera_name, const CameraNames& names);
// Line 1: the temperatures, marked "(!)" above their limits.
QString temperature_line(const Temperatures& t);
// Line 2: the image size, the highest frame rate and the recording time into camera RAM.
QString frame_line(const FrameFigures& f);

// The version information of the camera: the record's hardware and firmware entries, the
// further firmware blocks the camera has, its info texts and the bit resolution.
QString version_text(const tq5::CameraSettingsRecord& record, HANDLE camera);

}  // namespace wek::campanel
