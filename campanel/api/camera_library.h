// The camera library (TQ5_Api) as the settings dialog uses it. The dialog links the library and
// calls its exported functions by name (wek/tq5_api/tq5_api.h); kCameraLibraryCalls lists
// every function the dialog calls, so that a camera library put in its place is known to need
// exactly these. Each of these calls reaches the library through its wrapper, which runs it on
// the camera thread of the camera's dialog (camera_thread.h). A camera handle is the address
// of the camera library's live settings record; the dialog reads that record only through the
// library's copy of it, taken under the camera's lock, since the camera's own thread changes
// it while the camera records and the record is gone once the camera is closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::camera {

struct LibraryCall {
  std::string_view name;
  const void* function;  // the camera library function the wrapper calls
};

// Defined beside the calls' wrappers (camera_calls.cpp), with the camera library's own
// addresses.
inline constexpr std::size_t kCameraLibraryCallCount = 39;
extern const std::array<LibraryCall, kCameraLibraryCallCount> kCameraLibraryCalls;

// Copies the settings record of an open camera: the camera library's result (0, or its
// error for a handle that is not an open camera).
std::uint32_t copy_settings_record(HANDLE camera, tq5::CameraSettingsRecord& record);

}  // namespace wek::campanel::camera
