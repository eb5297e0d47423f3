// Cameras behind the interface drivers. By default every interface type opens the simulated
// cameras of tq5_sim.h; a route sends the opens of one interface type to an interface driver
// instead. The library starts with the routes of the machine's configuration, the file
// "tq5_api_drivers.ini" in the "wek" folder of the common application-data folder, read when
// the library is loaded (src/driver_config.h gives its form); WEK_Sim_RouteInterface changes
// them while the process runs. The library loads a driver by file name (from its own folder
// when the name has no "/") and binds it by name. WEK_OpenCameraByStruct then opens the camera
// the open structure names: its IP address (host byte order) when not 0, else its number among
// the driver's cameras.
//
// Such a camera's settings record is built from its answers to the camera telegrams; every
// setter is sent as its telegram and the record takes the camera's answer (a region rounded to
// the camera's steps, an exposure in its limits). A setting no telegram carries (pixel rate,
// conversion factor, double image, camera RAM layout, ...) answers WEK_ERROR_SDK_NOT_SUPPORTED
// and changes nothing. Buffers go to the driver's queue; a block buffer goes as one request
// per image. A live buffer smaller than one image (WEK_GetSizes, 2 bytes a pixel above 8 bits)
// ends at once with WEK_ERROR_DRIVER_BUFFER_DMASIZE. Buffers queued while the camera does not
// record are held by the library and go to the driver when recording starts. While the camera
// records, no image within the image time-out (WEK_SetTimeouts, second word) plus delay and
// exposure takes the camera as lost: the oldest buffer ends with WEK_ERROR_TIMEOUT and every
// other with WEK_ERROR_DRIVER_BUFFER_CANCELLED. WEK_Sim_Reset removes every route.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"

// driver: file name of the interface driver (null or empty: back to the simulated cameras);
// producer: the GenTL producer file a GenICam driver is to open (null: the driver's own choice).
WEK_API std::uint32_t WEK_Sim_RouteInterface(std::uint16_t interface_type, const char* driver,
                                             const char* producer);
