// Test control of the simulated cameras behind TQ5_Api. Tests (and demo programs) choose which
// simulated cameras exist and what each can do, run the camera clock by hand, make calls, images
// and read-backs fail, set health, temperatures and the scene, and read back the log of calls.
//
// A simulated camera is one camera, not one open handle: its settings record, camera RAM
// segments and stored images stay with it when a handle is closed, and the next open finds them
// (and gets the same handle, the address of the camera's live settings record). Only
// WEK_Sim_Reset, the power cycle, forgets them.
//
// Images of a simulated camera: 16-bit words for bit depths 9 to 16, bytes for up to 8. With the
// default scene every pixel value v (before alignment) is min(max, level + ((x + y + n) & 7)) for
// image number n (the counter since the start of recording, 1 for the first image), where
// level = max * exposure / saturation exposure (capped at max); WEK_Sim_SetScene chooses other
// scenes. In every scene the first four pixels of the last row then hold the bytes of n, least
// significant first. The time stamp (modes 1 to 3) is drawn over the first pixels and rows.
// With bit alignment 0 every value is shifted to the upper bits of its pixel. With metadata mode
// 1, WEK_METADATA_PIXELS pixels behind the image hold the metadata record, one byte per pixel,
// aligned like the pixels.
//
// Timing: images come one frame period apart (WEK_GetCOCRuntime), the first one period after
// recording starts; every trigger and acquire mode runs as if triggered at that period. The
// readout time is pixels / (pixel rate * AD converters in use), counting both images in double
// image mode and in the second double-image mode; the exposure that follows the frame rate
// (WEK_GetFpsExposureMode) and a frame rate set with WEK_SetFrameRate are recomputed whenever a
// setting they depend on changes.
//
// Camera RAM: an image takes ceil(pixels / page size) pages, plus ceil(metadata size / (2 * page
// size)) pages in metadata mode 1. The pixels are doubled in double image mode and again in the
// second double-image mode. Camera types 0x1000, 0x1010 and 0x1020 with a sub-type whose high
// byte is 0x20, 0x21 or 0x23 and bit 7 clear store ((x1 - x0 + 98) / 96) * ((y1 - y0 + 6) / 4)
// * 192 pixels instead; with generalCaps 0x4000, those three types add ceil(metadata size /
// page size) to the pixels, as the settings dialog counts. A segment holds its size in pages
// divided by that; a page size of 0 holds none. A new recording starts the active segment
// afresh.
//
// Buffers: a live buffer's status word holds WEK_ERROR_DRIVER_BUFFER_PENDING while it is queued,
// then 0 or the image's failure. A block buffer (WEK_BUFFER_MODE_BLOCK and _BLOCK_EX alike)
// takes `last` images, each in its own 1/last share of the buffer and its own status word,
// written as each image lands; its event is set when the last image landed. WEK_CancelImages
// (and WEK_CloseCamera) sets every word not yet written to WEK_ERROR_DRIVER_BUFFER_CANCELLED,
// leaves the pixels as they were and sets the events; once it has returned nothing touches the
// caller's buffers or status words again. A camera holds at most 64 buffers queued, read-backs
// that have not finished included; more are refused with WEK_ERROR_SDK_QUEUE_FULL.
//
// Use: WEK_Sim_Reset and WEK_Sim_SetManualClock in the set-up of every test, and
// WEK_Sim_RouteInterface(WEK_INTERFACE_GIGE, nullptr, nullptr) where simulated GigE cameras are
// wanted (GigE opens go to the GigE driver otherwise, tq5_drivers.h); open a default camera by
// interface (one of every profile is there), or describe one:
//   WEK_SimCamera c{};
//   c.size = sizeof c;
//   WEK_Sim_DescribeProfile("cl_ram_mono14", &c);
//   c.type.cameraType = 0x1010;            // what the test needs
//   WEK_Sim_ClearCameras();                // optional: make it the only camera
//   WEK_Sim_AddDescribedCamera(&c, &iface, &number);
//   ... WEK_OpenCameraByStruct with interfaceType = iface, cameraNumber = number ...
// then step with WEK_Sim_AdvanceClock: on the manual clock images are made only there, on the
// caller's thread, so every buffer's state is known when it returns.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/tq5_api.h"

// ---------------------------------------------------------------------------------------------
// Describing cameras.
// ---------------------------------------------------------------------------------------------
// What WEK_GetTemperature reports as the sensor temperature of a camera without one.
inline constexpr std::int16_t WEK_TEMPERATURE_NO_SENSOR = -32768;
inline constexpr std::uint16_t WEK_SIM_MAX_FIRMWARE_ENTRIES = 40;  // four blocks of ten
inline constexpr std::uint16_t WEK_SIM_MAX_HARDWARE_ENTRIES = 10;
inline constexpr std::uint16_t WEK_SIM_MAX_SIGNALS = 4;

// Modulation limits and capabilities: the fields from offset 4 of the second description in the
// settings record (record offsets 1908 to 1968).
struct WEK_SimModulation {
  std::uint32_t minPeriodNs, maxPeriodMs, periodConditionNs, maxNumberOfExposures;
  std::int32_t minMonitorOffsetNs;
  std::uint32_t maxMonitorOffsetNs, periodStepNs, monitorLeadNs, monitorOffsetStepNs,
      minDelayModNs, maxDelayModMs, delayStepModNs, minExposureModNs, maxExposureModMs,
      exposureStepModNs;
  std::uint32_t modulationCaps;  // bit 0 modulation timing, 0x9 external frame trigger
};

// One hardware I/O connector: its description and its setting when the camera powers up.
struct WEK_SimSignal {
  char names[4][25];            // an empty name ends the list
  std::uint16_t definition;     // 0x1 switchable, 0x10 << n timing information for name n
  std::uint16_t types, polarities, filters;  // offered bits
  WEK_HWIOSignal setting;       // enabled, type, polarity, filter, selected, timing[], function[]
};

struct WEK_SimHardwareEntry {
  char name[16];
  std::uint16_t batch, revision, variant;
};

// Everything a simulated camera is. Start from WEK_Sim_DescribeProfile and change what the test
// needs, or fill it completely; then WEK_Sim_AddDescribedCamera.
struct WEK_SimCamera {
  std::uint32_t size;           // sizeof(WEK_SimCamera)
  char name[64];                // WEK_GetInfoString type 1 (type 0 adds the serial number)
  char sensorName[64];          // WEK_GetInfoString type 2
  // Camera type record as WEK_GetCameraType returns it: cameraType, cameraSubtype,
  // serialNumber, hardwareVersion, firmwareVersion and interfaceType (WEK_INTERFACE_*, also the
  // interface WEK_OpenStruct chooses it by).
  WEK_CameraType type;
  std::uint32_t ipAddress;      // host byte order; 0: opened by number only
  WEK_Description description;  // size word 436; see WEK_Description for the fields
  WEK_SimModulation modulation;
  std::uint16_t interfaceCode;        // record offset 28 (2 with 10 below: Camera Link page)
  std::uint16_t recordInterfaceType;  // record offset 17452
  std::uint16_t roi2Flags;            // record offset 14370; the second region starts as the whole sensor
  std::uint32_t ramSizePages;         // 0: no camera RAM
  std::uint16_t pageSize;             // pixels per RAM page; may be 0
  std::uint32_t segmentSizes[4];      // pages; their sum at most ramSizePages
  std::uint16_t activeSegment;        // 1..4 with camera RAM
  std::uint16_t metadataMode;         // metadata behind the images at power-up (0 or 1)
  std::uint16_t metadataSize;         // record offset 12034, words
  std::uint16_t imageTransferMode;    // WEK_GetImageTransferMode: 0 standard
  std::uint16_t signalCount;          // at most WEK_SIM_MAX_SIGNALS
  WEK_SimSignal signals[WEK_SIM_MAX_SIGNALS];
  std::uint16_t hardwareCount;        // at most WEK_SIM_MAX_HARDWARE_ENTRIES
  WEK_SimHardwareEntry hardware[WEK_SIM_MAX_HARDWARE_ENTRIES];
  // The settings record keeps the first ten with the whole count; WEK_GetFirmwareInfo block n
  // gives entries 10 n to 10 n + 9.
  std::uint16_t firmwareCount;        // at most WEK_SIM_MAX_FIRMWARE_ENTRIES
  WEK_FirmwareEntry firmware[WEK_SIM_MAX_FIRMWARE_ENTRIES];
  // Temperatures as WEK_GetTemperature reports them: sensor in tenths of a degree (or
  // WEK_TEMPERATURE_NO_SENSOR), camera and power supply in degrees. A camera with cooling
  // (maxCoolingSetpoint > minCoolingSetpoint + 1) reports its set point as sensor temperature
  // until WEK_Sim_SetTemperature sets one.
  std::int16_t sensorTemperature, cameraTemperature, powerTemperature;
};

// Profiles: ready-made descriptions (WEK_Sim_GetProfileName gives their names):
// - cl_ram_mono14: Camera Link with camera RAM, cooling, double image, IR, offset regulation,
//   two AD converters, modulation, I/O signals and the Camera Link page.
// - cl_fast_mono16: type 0x1300 (buffers queued before recording), frame-rate timing, no RAM.
// - usb3_colour12: USB 3 colour with a Bayer pattern and metadata behind the images.
// - gige_mono12: GigE with an address, no camera RAM.
// - usb_mono8: 8-bit images, no time stamp, fixed acquire mode.
// - clhs_ram_mono16: Camera Link HS with camera RAM and the second double-image mode.
WEK_API std::uint32_t WEK_Sim_GetProfileCount();
WEK_API std::uint32_t WEK_Sim_GetProfileName(std::uint32_t index, char* name, std::uint32_t size);
// Fills *camera (its size word set by the caller) with the description of a profile.
WEK_API std::uint32_t WEK_Sim_DescribeProfile(const char* profile, WEK_SimCamera* camera);

// Power cycle: closes every open camera, forgets every camera with its settings, RAM and
// images, injections, failures and the call log, returns to the real clock and restores the
// default camera list (one camera of every profile) and the routes the library was loaded with
// (tq5_drivers.h: GigE to the GigE driver unless the machine's configuration says otherwise).
WEK_API void WEK_Sim_Reset();
// Empties the list of simulated cameras (open cameras stay open).
WEK_API void WEK_Sim_ClearCameras();
// Adds a camera of a profile; ip (host byte order) may be 0. *number gets its number among the
// cameras of its interface, as WEK_OpenStruct::cameraNumber takes it.
WEK_API std::uint32_t WEK_Sim_AddCamera(const char* profile, std::uint32_t serial,
                                        std::uint32_t ip, std::uint16_t* interface_type,
                                        std::uint16_t* number);
// Adds a described camera. Refused (WEK_ERROR_WRONGVALUE) when the size word is wrong, a count
// is above its maximum, the bit depth is not 1 to 16, a sensor size is 0 or the segments exceed
// the RAM.
WEK_API std::uint32_t WEK_Sim_AddDescribedCamera(const WEK_SimCamera* camera,
                                                 std::uint16_t* interface_type,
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
// Temperatures from now on (also while recording); see WEK_SimCamera for the units.
WEK_API std::uint32_t WEK_Sim_SetTemperature(HANDLE camera, std::int16_t sensor_tenths,
                                             std::int16_t camera_temp, std::int16_t power);
// Exposure in ns at which the scene saturates the sensor (default 10 ms).
WEK_API std::uint32_t WEK_Sim_SetSaturationExposure(HANDLE camera, std::uint64_t ns);
WEK_API std::uint32_t WEK_Sim_SetMetaDataMode(HANDLE camera, std::uint16_t mode);

// Scenes, from the next image on. Levels are pixel values (before alignment), capped at the
// largest value of the bit depth; with WEK_SIM_SCENE_FOLLOWS_EXPOSURE they are the values at the
// saturation exposure and scale with exposure / saturation exposure (so auto exposure can act).
inline constexpr std::uint32_t WEK_SIM_SCENE_RAMP = 0;     // the default, see above
inline constexpr std::uint32_t WEK_SIM_SCENE_UNIFORM = 1;  // every pixel level1
inline constexpr std::uint32_t WEK_SIM_SCENE_SPLIT = 2;    // left half level1, right half level2
inline constexpr std::uint32_t WEK_SIM_SCENE_FOLLOWS_EXPOSURE = 0x100;  // flag
WEK_API std::uint32_t WEK_Sim_SetScene(HANDLE camera, std::uint32_t scene, std::uint32_t level1,
                                       std::uint32_t level2);

// Faults of the read-back of stored images (WEK_AddBufferExtern with first = last = n, or
// WEK_QueueImageBuffer with an image number). The next `count` read-backs:
inline constexpr std::uint32_t WEK_SIM_READBACK_NORMAL = 0;  // done at once
inline constexpr std::uint32_t WEK_SIM_READBACK_FAIL = 1;    // end at once with `status`
inline constexpr std::uint32_t WEK_SIM_READBACK_NEVER = 2;   // stay queued until cancelled
inline constexpr std::uint32_t WEK_SIM_READBACK_LATE = 3;    // done delay_ns later (camera clock)
WEK_API std::uint32_t WEK_Sim_SetReadBackFault(HANDLE camera, std::uint32_t fault,
                                               std::uint32_t status, std::uint64_t delay_ns,
                                               std::uint32_t count);

// Deterministic stepping. Buffers the camera holds queued (live buffers and read-backs).
WEK_API std::uint32_t WEK_Sim_GetQueuedBufferCount(HANDLE camera, std::uint32_t* count);
// Which stored images the camera's queued read-backs are for: `count` gets how many are queued,
// `images` the first `size` of their image numbers (1-based, as asked for), oldest first.
WEK_API std::uint32_t WEK_Sim_GetQueuedReadBacks(HANDLE camera, std::uint32_t* images,
                                                 std::uint32_t size, std::uint32_t* count);
// The stored images read-backs were asked for since the camera was opened, every try counted,
// oldest first (the latest 256): `count` gets how many, `images` the first `size` of their image
// numbers (1-based, as asked for).
WEK_API std::uint32_t WEK_Sim_GetReadBacksAsked(HANDLE camera, std::uint32_t* images,
                                                std::uint32_t size, std::uint32_t* count);
// on: images that fall due while no live buffer is queued wait, in order, for the next one
// instead of being lost (at most 4096 wait; more are lost). Off: images due from then on without
// a buffer are lost again; those already waiting still go to the next buffers. A recording
// switched off by the caller drops the waiting images.
WEK_API std::uint32_t WEK_Sim_SetImagesWaitForBuffers(HANDLE camera, int on);

// Images the camera has made since its recording started.
WEK_API std::uint32_t WEK_Sim_GetImageCount(HANDLE camera, std::uint32_t* count);

// Call log: one line per call, "<function> <handle> 0x<result>\n", oldest first. Returns the
// length of the whole log; copies as much as fits, always terminated.
WEK_API std::uint32_t WEK_Sim_GetCallLog(char* text, std::uint32_t size);
WEK_API void WEK_Sim_ClearCallLog();
