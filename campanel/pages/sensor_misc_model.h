// The rules of the "Sensor (Misc.)" page without its window: the noise filter entries and
// codes, the pixel rates and conversion factors the description offers, and the cooling set
// point limits. The set point list's count comes from the record and is never trusted beyond
// the entries the record holds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

struct NoiseFilterEntry {
  const char* text;
  std::uint16_t code;
};

// The list entries, in order, for the capability flags.
std::vector<NoiseFilterEntry> noise_filter_entries(std::uint32_t caps);
// The entry showing `code`.
int noise_filter_index(std::uint32_t caps, std::uint16_t code);
// A filter may be chosen: the camera has one and a colour sensor bins in some direction.
bool noise_filter_available(const tq5::CameraSettingsRecord& record);

// The non-zero pixel rates (Hz) and conversion factors (x 100), in slot order.
std::vector<std::uint32_t> pixel_rates(const tq5::CameraSettingsRecord& record);
std::vector<std::uint32_t> conversion_factors(const tq5::CameraSettingsRecord& record);
// The position of `value` in `list`, or empty.
std::optional<int> position_of(const std::vector<std::uint32_t>& list, std::uint32_t value);
// The factor of a list text such as "1.50": the text x 1000, truncated, / 10.
std::uint32_t conversion_from_text(const char* text);

// Sensor types whose conversion factor reads as a gain and that have no cooling.
bool gain_sensor(const tq5::CameraSettingsRecord& record);

struct CoolingLimits {
  double min = 0, max = 0;
  bool cooling = false;
  bool from_list = false;          // the set point is chosen from `list`
  std::vector<std::int16_t> list;  // at most the entries the record holds
};
CoolingLimits cooling_limits(const tq5::CameraSettingsRecord& record);
// `value` first lowered to the maximum, then raised to the minimum (whole degrees).
int clamp_setpoint(int value, const CoolingLimits& limits);

}  // namespace wek::campanel::pages
