// Profiles of simulated cameras: what each kind of camera can do and how it starts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::tq5 {

struct Profile {
  const char* name;          // profile name for the test control
  const char* display_name;  // camera name (WEK_GetInfoString type 1)
  const char* sensor_name;   // WEK_GetInfoString type 2
  std::uint16_t camera_type, camera_subtype, interface_type;
  std::uint16_t width, height, width_ext, height_ext;
  std::uint16_t bits;
  bool colour;
  std::uint16_t colour_pattern;
  std::uint16_t max_bin, bin_stepping, roi_step_h, roi_step_v, min_roi_w, min_roi_h;
  std::uint16_t adc_count;
  std::uint32_t pixel_rates[4];
  std::uint16_t conversion_factors[4];
  std::uint32_t ram_pages;   // 0: no camera RAM
  std::uint16_t page_size;   // pixels per RAM page
  bool cooling;
  std::int16_t cool_min, cool_max, cool_default;
  bool double_image, ir, offset_regulation;
  std::uint32_t general_caps;
  std::uint32_t modulation_caps;
  std::uint16_t hwio_count;
  std::uint16_t metadata_mode;  // metadata behind the images at start
  std::uint32_t min_exposure_ns, max_exposure_ms;
};

std::span<const Profile> profiles();
const Profile* find_profile(const std::string& name);

// The full description of a camera of this profile.
WEK_SimCamera describe(const Profile& p, std::uint32_t serial, std::uint32_t ip);
// Whether a description is one the simulation can run (sizes, counts and depths in range).
bool description_ok(const WEK_SimCamera& c);
// Fills a fresh settings record for a described camera, as it powers up.
void build_record(const WEK_SimCamera& c, CameraSettingsRecord& r);

}  // namespace wek::tq5
