// Process-wide state: the simulated cameras that can be opened, the open cameras by handle,
// injected results and the call log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera.h"

namespace wek::tq5 {

struct SimCameraSpec {
  const Profile* profile;
  std::uint32_t serial;
  std::uint32_t ip;
  std::uint16_t interface_type;
  std::uint16_t number;
};

std::shared_ptr<Camera> lookup(HANDLE handle);
std::vector<std::shared_ptr<Camera>> open_cameras();
// Finds a camera to open; nullopt when none matches.
std::optional<SimCameraSpec> find_camera(std::uint16_t interface_type, std::uint16_t number,
                                         std::uint32_t ip);
bool is_open(std::uint32_t serial);
void register_camera(const std::shared_ptr<Camera>& cam);
std::shared_ptr<Camera> unregister_camera(HANDLE handle);

void reset_cameras();
void clear_cameras();
SimCameraSpec add_camera(const Profile* profile, std::uint32_t serial, std::uint32_t ip);

std::optional<std::uint32_t> take_injection(const char* function);
void inject(const std::string& function, std::uint32_t result, std::uint32_t count);
void clear_injections();

void log_call(const char* function, HANDLE handle, std::uint32_t result);
std::string call_log();
void clear_call_log();

}  // namespace wek::tq5
