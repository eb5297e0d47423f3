#include "driver_camera.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <map>
#include <mutex>

#include "camera.h"
#include "driver_backend.h"
#include "driver_config.h"
#include "driver_library.h"
#include "driver_settings.h"
#include "errors.h"
#include "registry.h"
#include "wek/tq5_api/tq5_drivers.h"

namespace wek::tq5 {

void close_all_cameras();  // exports.cpp

namespace {

struct Routes {
  std::mutex mutex;
  std::map<std::uint16_t, DriverRoute> by_interface;
  std::map<std::uint16_t, DriverRoute> at_load;  // what a reset brings back
};

// Starts with the default routes as the machine's configuration changes them.
Routes& routes() {
  static Routes* r = [] {
    auto* configured = new Routes;  // lives to the end of the process, past static destructors
    configured->at_load = routes_with_defaults(read_driver_config(driver_config_path()));
    configured->by_interface = configured->at_load;
    return configured;
  }();
  return *r;
}

// The configuration is read when the library is loaded, as the machine has it then.
__attribute__((constructor)) void read_routes_at_load() {
  try {
    routes();
  } catch (...) {
  }
}

// The open structure as the drivers read it: the producer file name's address at byte 8 and
// the camera's IPv4 address (host byte order) at byte 40.
struct DriverOpenStruct {
  alignas(8) std::uint8_t bytes[112] = {};
  DriverOpenStruct(const char* producer, std::uint32_t ip) {
    std::memcpy(bytes + wek::driver::kOpenStructProducerOffset, &producer, sizeof producer);
    std::memcpy(bytes + wek::driver::kOpenStructIpAddressOffset, &ip, sizeof ip);
  }
};
static_assert(wek::driver::kOpenStructMinSize <= sizeof(DriverOpenStruct::bytes));

// A driver and what it loads for its cameras (a GenTL producer) tear themselves down at exit,
// and their teardown must not find cameras still open, nor may this library close them after
// it (its own unload comes last: it was loaded first). So the first open through each route
// registers an exit handler, which therefore runs before the teardown of everything that open
// brought in, and closes every camera still open.
void close_cameras_at_exit() {
  try {
    close_all_cameras();
  } catch (...) {
  }
}

void close_at_exit_after_first_open(const DriverRoute& route) {
  static std::mutex mutex;
  static auto* registered = new std::set<std::pair<std::string, std::string>>;
  std::lock_guard<std::mutex> lock(mutex);
  if (registered->insert({route.driver, route.producer}).second) std::atexit(close_cameras_at_exit);
}

// An open the driver refused, as the library reports it.
std::uint32_t open_result(std::uint32_t r) {
  switch (r & 0xF000FFFFu) {
    case 0x80002001: return WEK_ERROR_SDK_ALREADY_OPEN;  // the number or address is in use
    case 0x80002006: return WEK_ERROR_SDK_NO_CAMERA;     // no such camera, or it cannot be opened
    default: return library_result(r);
  }
}

}  // namespace

void set_route(std::uint16_t interface_type, const char* driver, const char* producer) {
  Routes& r = routes();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (driver == nullptr || *driver == 0) {
    r.by_interface.erase(interface_type);
    return;
  }
  r.by_interface[interface_type] = DriverRoute{driver, producer != nullptr ? producer : ""};
}

std::optional<DriverRoute> route_of(std::uint16_t interface_type) {
  Routes& r = routes();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.by_interface.find(interface_type);
  if (it == r.by_interface.end()) return std::nullopt;
  return it->second;
}

void reset_routes() {
  Routes& r = routes();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.by_interface = r.at_load;
}

std::uint32_t open_driver_camera(const DriverRoute& route, const WEK_OpenStruct& open, HANDLE* handle) {
  std::string error;
  std::shared_ptr<const DriverLibrary> driver = load_driver(route.driver, error);
  if (!driver) return WEK_ERROR_NOFILE;

  DriverOpenStruct os(route.producer.empty() ? nullptr : route.producer.c_str(), open.ipAddress);
  HANDLE driver_handle = nullptr;
  if (std::uint32_t r = driver->Open_Cam_Ext(open.cameraNumber, &driver_handle, os.bytes)) return open_result(r);

  // From here the backend owns the driver's handle and closes it on every failure.
  std::unique_ptr<DriverBackend> backend = make_driver_backend(driver, driver_handle);
  WEK_SimCamera description;
  if (std::uint32_t r = read_description(*backend, description)) return r;
  description.type.interfaceType = open.interfaceType;  // the interface the caller chose it by
  description.recordInterfaceType = open.interfaceType;
  description.ipAddress = open.ipAddress;
  if (description.name[0] == 0) std::strcpy(description.name, "camera");

  auto cam = std::make_shared<Camera>(description);
  std::lock_guard<std::recursive_mutex> lock(cam->mutex);
  if (std::uint32_t r = read_settings(*backend, *cam)) return r;
  cam->transfer_width = cam->width();
  cam->transfer_height = cam->height();
  DriverBackend& started = *backend;
  cam->backend = std::move(backend);
  started.start(*cam);
  cam->open = true;
  register_camera(cam);
  *handle = cam->handle();
  close_at_exit_after_first_open(route);
  return 0;
}

}  // namespace wek::tq5

WEK_API std::uint32_t WEK_Sim_RouteInterface(std::uint16_t interface_type, const char* driver, const char* producer) {
  try {
    wek::tq5::set_route(interface_type, driver, producer);
    return 0;
  } catch (...) {
    return WEK_ERROR_NOMEMORY;
  }
}

WEK_API std::uint32_t WEK_Sim_GetInterfaceRoute(std::uint16_t interface_type, char* driver, std::uint32_t driver_size,
                                                char* error, std::uint32_t error_size) {
  if (driver == nullptr || driver_size == 0 || error == nullptr || error_size == 0) return WEK_ERROR_WRONGVALUE;
  try {
    const auto route = wek::tq5::route_of(interface_type);
    const std::string path = route ? wek::tq5::driver_path(route->driver) : std::string();
    wek::tq5::copy_text(path, driver, driver_size);
    wek::tq5::copy_text(path.empty() ? std::string() : wek::tq5::load_error(path), error, error_size);
    return 0;
  } catch (...) {
    return WEK_ERROR_NOMEMORY;
  }
}
