// The machine's choice of interface driver per interface type, as the camera library reads it
// once when it is loaded: the file "tq5_api_drivers.ini" in the "wek" folder of the common
// application-data folder, which the installation writes. One section per routed interface
// type, named "Interface" and the type's number (5 GigE, 6 USB 3, 9 USB 3.1, ...):
//
//   [Interface5]
//   Driver=tq5_gvlink.so
//
//   [Interface6]
//   Driver=tq5_gcbridge.so
//   Producer=/opt/vendor/producer.cti
//
// Driver is the driver's file name (from the library's own folder when it has no "/"); an
// empty or missing Driver leaves the type with the simulated cameras. Producer is the GenTL
// producer a GenICam driver opens (missing or empty: the driver's own choice). Without the
// file every interface type opens the simulated cameras.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

#include "driver_camera.h"

namespace wek::tq5 {

inline constexpr char kDriverConfigFileName[] = "tq5_api_drivers.ini";
// A configuration is a few lines; anything larger is not one and routes nothing.
inline constexpr std::size_t kDriverConfigMaxBytes = 64 * 1024;

// The routes a configuration's text names; sections and keys that are not a route are ignored.
std::map<std::uint16_t, DriverRoute> parse_driver_config(std::string_view text);
// The routes of the file; none when it is missing, unreadable or too large.
std::map<std::uint16_t, DriverRoute> read_driver_config(const std::filesystem::path& file);
// The file in this machine's "wek" folder.
std::filesystem::path driver_config_path();

}  // namespace wek::tq5
