// Cameras behind the interface drivers: which driver an interface type's opens go to, and the
// open of such a camera. Its settings record is built from the camera's answers to the
// telegrams, every setter goes to the camera as its telegram, and buffers go to the driver's
// queue (driver_backend.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wek/tq5_api/tq5_api.h"

namespace wek::tq5 {

struct DriverRoute {
  std::string driver;    // file name of the interface driver
  std::string producer;  // GenTL producer file the driver opens; empty: the driver's own choice
};

// Opens of this interface type go to the driver; a null or empty driver sends them to the
// simulated cameras.
void set_route(std::uint16_t interface_type, const char* driver, const char* producer);
std::optional<DriverRoute> route_of(std::uint16_t interface_type);
// Back to the routes the library was loaded with.
void reset_routes();

// Opens the camera that `open` names (its number, or its IP address) through the driver.
std::uint32_t open_driver_camera(const DriverRoute& route, const WEK_OpenStruct& open, HANDLE* handle);

}  // namespace wek::tq5
