// Test control of the simulated cameras behind TQ5_Api. Tests (and demo programs) choose which
// simulated cameras exist, run the camera clock by hand, make calls fail, make images fail or
// disappear, set health bits and read back the log of calls.
//
// Images of a simulated camera: 16-bit words for bit depths 9 to 16, bytes for 8. Every pixel
// value v (before alignment) is min(max, level + ((x + y + n) & 7)) for image number n (the
// counter since the start of recording, 1 for the first image), where level = max * exposure
// / saturation exposure (capped at max); the first four pixels of the last row then hold the
// bytes of n, least significant first. The time stamp (modes 1 to 3) is drawn over the first
// pixels and rows. With bit alignment 0 every value is shifted to the upper bits of its pixel.
// With metadata mode 1, WEK_METADATA_PIXELS pixels behind the image hold the metadata record,
// one byte per pixel, aligned like the pixels.
//
// Timing: images come one frame period apart (WEK_GetCOCRuntime), the first one period after
// recording starts; every trigger and acquire mode runs as if triggered at that period. Camera
// RAM: an image takes ceil(pixels / page size) pages (doubled in double image mode, plus the
// metadata pages), a segment holds its size in pages divided by that; a new recording starts the
// active segment afresh.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"

// Profiles: the kinds of simulated camera (see WEK_Sim_GetProfileName for their names).
WEK_API std::uint32_t WEK_Sim_GetProfileCount();
WEK_API std::uint32_t WEK_Sim_GetProfileName(std::uint32_t index, char* name, std::uint32_t size);

// Closes every open camera, forgets injections, failures and the call log, returns to the real
// clock and restores the default camera list (one camera of every profile).
WEK_API void WEK_Sim_Reset();
// Empties the list of simulated cameras (open cameras stay open).
WEK_API void WEK_Sim_ClearCameras();
// Adds a camera of a profile; ip (host byte order) may be 0. *number gets its number among the
// cameras of its interface, as WEK_OpenStruct::cameraNumber takes it.
WEK_API std::uint32_t WEK_Sim_AddCamera(const char* profile, std::uint32_t serial,
                                        std::uint32_t ip, std::uint16_t* interface_type,
                                        std::uint16_t* number);

// Manual clock: while on, images are made only by WEK_Sim_AdvanceClock, on the caller's thread.
// epoch_ns: wall-clock time (ns since 1970) that manual time 0 stands for (time stamps).
WEK_API void WEK_Sim_SetManualClock(int on, std::int64_t epoch_ns);
WEK_API void WEK_Sim_AdvanceClock(std::uint64_t ns);

// The next `count` calls of the named function return `result` and do nothing else.
WEK_API std::uint32_t WEK_Sim_InjectResult(const char* function, std::uint32_t result,
                                           std::uint32_t count);
// Image n (counter since the start of recording) ends its buffer with `status` (0 gives
// WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE), or is never delivered.
WEK_API std::uint32_t WEK_Sim_FailImage(HANDLE camera, std::uint32_t image, std::uint32_t status);
WEK_API std::uint32_t WEK_Sim_DropImage(HANDLE camera, std::uint32_t image);
// Warning, error and status bits that WEK_GetCameraHealthStatus reports (the armed bit is the
// library's own and is always added).
WEK_API std::uint32_t WEK_Sim_SetHealth(HANDLE camera, std::uint32_t warnings,
                                        std::uint32_t errors, std::uint32_t status);
// Exposure in ns at which the scene saturates the sensor (default 10 ms).
WEK_API std::uint32_t WEK_Sim_SetSaturationExposure(HANDLE camera, std::uint64_t ns);
WEK_API std::uint32_t WEK_Sim_SetMetaDataMode(HANDLE camera, std::uint16_t mode);
// Images the camera has made since its recording started.
WEK_API std::uint32_t WEK_Sim_GetImageCount(HANDLE camera, std::uint32_t* count);

// Call log: one line per call, "<function> <handle> 0x<result>\n", oldest first. Returns the
// length of the whole log; copies as much as fits, always terminated.
WEK_API std::uint32_t WEK_Sim_GetCallLog(char* text, std::uint32_t size);
WEK_API void WEK_Sim_ClearCallLog();
