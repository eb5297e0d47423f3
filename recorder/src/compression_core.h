// The outside compression core (two libraries, "jetraw" and "dpcore"), which prepares copied
// images for a later compression. Loaded by the first recorder that asks for it, unloaded
// when the last recorder is deleted.
#pragma once

#include <cstdint>

#include "wek/platform/types.h"

namespace wek::capture::core {

// Linux names of the two libraries.
inline constexpr char kJetrawLibrary[] = "libjetraw.so";
inline constexpr char kDpcoreLibrary[] = "libdpcore.so";

// Loads and starts the core unless it is loaded; 0, WEK_CAPTURE_ERR_NOT_AVAILABLE (a library
// or one of its functions is missing: nothing stays loaded) or WEK_CAPTURE_ERR_CORE.
std::uint32_t load();
bool loaded();
void unload();
// 0 on success (the core's own result otherwise); -1 when the core is not loaded.
int register_camera(HANDLE camera);
int prepare_image(std::uint16_t* pixels, std::uint64_t pixel_count, HANDLE camera);

}  // namespace wek::capture::core
