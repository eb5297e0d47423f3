// The camera call of each change a page reports: the setting the change names is read from
// the dialog's record and written to the camera through the camera library. A call the camera
// refuses is logged with its code; the record keeps the value the page set.
#pragma once

#include <cstdint>

#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel {

// Makes the call(s) of (category, item); items without a call make none. `frame_rate_camera`:
// the camera's timing may be set by frame rate. Values the camera writes back (the frame rate,
// its exposure and status, the exposure of the frame-rate exposure mode) go into the record.
// Returns the first code the camera refused (0: every call was taken).
std::uint32_t call_camera_for_change(HANDLE camera, tq5::CameraSettingsRecord& record, int category,
                                     int item, bool frame_rate_camera);

// An exposure of the record in ns for a 32-bit camera call: `value` in units of `timebase`
// (0 ns, 1 us, 2 ms), computed in 64 bits and clamped to 4294967295.
std::uint32_t exposure_ns(std::uint32_t value, std::uint16_t timebase);

}  // namespace wek::campanel
