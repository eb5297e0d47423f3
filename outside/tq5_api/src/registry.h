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

// The open cameras, by handle.
std::shared_ptr<Camera> lookup(HANDLE handle);
std::vector<std::shared_ptr<Camera>> open_cameras();
void register_camera(const std::shared_ptr<Camera>& cam);
void unregister_camera(HANDLE handle);

// The cameras that can be opened. find_camera: nullptr when none matches.
std::shared_ptr<Camera> find_camera(std::uint16_t interface_type, std::uint16_t number,
                                    std::uint32_t ip);
// Every camera there is, open or in the list.
std::vector<std::shared_ptr<Camera>> all_cameras();
// Forgets every camera (the caller has closed them) and brings the default list back.
void reset_cameras();
void clear_cameras();
std::shared_ptr<Camera> add_camera(const WEK_SimCamera& description);

std::optional<std::uint32_t> take_injection(const char* function);
void inject(const std::string& function, std::uint32_t result, std::uint32_t count);
void clear_injections();

void log_call(const char* function, HANDLE handle, std::uint32_t result);
std::string call_log();
void clear_call_log();

}  // namespace wek::tq5
