// Cameras behind the interface drivers. GigE opens (interface type 5) go to the GigE driver
// tq5_gvlink.so in the library's own folder; every other interface type opens the simulated
// cameras of tq5_sim.h. The machine's configuration, the file "tq5_api_drivers.ini" in the
// "wek" folder of the common application-data folder, read when the library is loaded
// (src/driver_config.h gives its form), can send a type to another driver or to the simulated
// cameras; WEK_Sim_RouteInterface changes the routes while the process runs, and a program or
// test that wants simulated GigE cameras asks for them with it. The library loads a driver by
// file name (from its own folder when the name has no "/") and binds it by name; it never
// falls back to the simulated cameras when a driver cannot be loaded (the open then fails with
// WEK_ERROR_NOFILE). WEK_OpenCameraByStruct then opens the camera the open structure names: its
// IP address (host byte order) when not 0, else its number among the driver's cameras.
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
// other with WEK_ERROR_DRIVER_BUFFER_CANCELLED. WEK_Sim_Reset brings back the routes the library
// was loaded with.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"

// driver: file name of the interface driver (null or empty: the simulated cameras);
// producer: the GenTL producer file a GenICam driver is to open (null: the driver's own choice).
WEK_API std::uint32_t WEK_Sim_RouteInterface(std::uint16_t interface_type, const char* driver,
                                             const char* producer);
// Where the opens of an interface type go: into `driver` the file of its driver as the library
// loads it (empty: the simulated cameras), into `error` why the last load of that file failed
// (empty: it loaded, or no open has tried it yet). Texts longer than their buffer are cut.
// WEK_ERROR_WRONGVALUE for a null buffer or a size of 0.
WEK_API std::uint32_t WEK_Sim_GetInterfaceRoute(std::uint16_t interface_type, char* driver,
                                                std::uint32_t driver_size, char* error,
                                                std::uint32_t error_size);
