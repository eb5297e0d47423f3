// Which interface driver an interface type's opens go to. GigE cameras open through the GigE
// driver tq5_gvlink.so beside the library unless the machine says otherwise; every other type
// opens the simulated cameras. The machine's choice is the file "tq5_api_drivers.ini" in the
// "wek" folder of the common application-data folder, read once when the library is loaded.
// One section per interface type it routes, named "Interface" and the type's number (5 GigE,
// 6 USB 3, 9 USB 3.1, ...):
//
//   [Interface6]
//   Driver=tq5_gcbridge.so
//   Producer=producer.cti
//
//   [Interface5]
//   Driver=
//
// Driver is the driver's file name (from the library's own folder when it has no "/"); an
// empty or missing Driver sends the type to the simulated cameras (GigE too). Producer is the
// file name of the GenTL producer a GenICam driver opens (missing or empty: the driver's own
// choice); the driver looks it up in the GenTL producer search path and the "genicam" folder
// beside this file, and refuses a name with a folder part. A type the file does not name keeps
// its default.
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

// The routes a configuration's text names, an empty driver for a type sent to the simulated
// cameras; sections and keys that are not a route are ignored.
std::map<std::uint16_t, DriverRoute> parse_driver_config(std::string_view text);
// The routes of the file; none when it is missing, unreadable or too large.
std::map<std::uint16_t, DriverRoute> read_driver_config(const std::filesystem::path& file);
// The file in this machine's "wek" folder.
std::filesystem::path driver_config_path();
// The routes without a configuration: GigE to the GigE driver.
std::map<std::uint16_t, DriverRoute> default_routes();
// The default routes as a configuration changes them; only types with a driver remain.
std::map<std::uint16_t, DriverRoute> routes_with_defaults(const std::map<std::uint16_t, DriverRoute>& configured);

}  // namespace wek::tq5
