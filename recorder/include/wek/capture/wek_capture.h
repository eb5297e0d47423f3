// The image recorder as an application sees it: wek_capture.so and its exported functions.
//
// An application opens its cameras through TQ5_Api, creates a recorder over one or more of them
// (WEK_CaptureCreate), initialises it with the number of images each camera is to record,
// starts and stops the recording, reads the images back or writes them to files, and deletes
// the recorder. Two exports save an image the caller holds, without any recorder.
//
// The library binds tq5_api.so and wek_imgio.so on first use (by name, then from its own
// folder). Every function returns a 32-bit result code (0 = success) except
// WEK_CaptureGetVersion; nothing is thrown across them. A recorder handle stays usable from
// several threads: a call that meets a handle being deleted is refused with
// WEK_CAPTURE_ERR_HANDLE.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/tq5_api.h"

// Recorder modes (low byte of the mode word) and mode flags.
inline constexpr std::uint16_t WEK_CAPTURE_MODE_FILE = 1;
inline constexpr std::uint16_t WEK_CAPTURE_MODE_MEMORY = 2;
inline constexpr std::uint16_t WEK_CAPTURE_MODE_CAMRAM = 3;
inline constexpr std::uint16_t WEK_CAPTURE_FLAG_COMPRESSION_CORE = 0x1000;
inline constexpr std::uint16_t WEK_CAPTURE_FLAG_MULTI_IMAGE = 0x2000;

// Recorder types, by mode.
inline constexpr std::uint16_t WEK_CAPTURE_FILE_TIF = 1;
inline constexpr std::uint16_t WEK_CAPTURE_FILE_MULTITIF = 2;
inline constexpr std::uint16_t WEK_CAPTURE_FILE_WEKRAW = 3;
inline constexpr std::uint16_t WEK_CAPTURE_FILE_Q16 = 4;
inline constexpr std::uint16_t WEK_CAPTURE_FILE_DICOM = 5;
inline constexpr std::uint16_t WEK_CAPTURE_FILE_MULTIDICOM = 6;
inline constexpr std::uint16_t WEK_CAPTURE_MEMORY_SEQUENCE = 1;
inline constexpr std::uint16_t WEK_CAPTURE_MEMORY_RINGBUF = 2;
inline constexpr std::uint16_t WEK_CAPTURE_MEMORY_FIFO = 3;
inline constexpr std::uint16_t WEK_CAPTURE_CAMRAM_SEQUENTIAL = 1;
inline constexpr std::uint16_t WEK_CAPTURE_CAMRAM_SINGLE_IMAGE = 2;

// Result codes.
inline constexpr std::uint32_t WEK_CAPTURE_OK = 0;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_RANGE = 0xA0153001;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_HANDLE = 0xA0153002;        // or null pointer
inline constexpr std::uint32_t WEK_CAPTURE_ERR_SAME_CAMERA = 0xA0153003;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_NO_RECORDER = 0x80153004;   // or busy, or mode
inline constexpr std::uint32_t WEK_CAPTURE_ERR_RESOURCE = 0x80153005;      // or no memory
inline constexpr std::uint32_t WEK_CAPTURE_ERR_TIMEOUT = 0xA0153005;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_ZERO_SIZE = 0xA0153006;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_NOT_INIT = 0xA0153007;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_DECLINED = 0x80153009;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_INDEX = 0x8015300C;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_BIND = 0x8015300D;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_METADATA_SIZE = 0x80153002;
inline constexpr std::uint32_t WEK_CAPTURE_WARN_FILE_EXISTS = 0xC0153011;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_NOT_AVAILABLE = 0xA0153013;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_HEALTH = 0xA0153014;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_CORE = 0x80153015;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_FILE_TYPE = 0xA015301B;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_THREAD = 0x80153020;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_CAMERA_RECORDING = 0x80153021;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_RUNNING = 0x80153022;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_SIZE_CHANGED = 0x80153023;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_NO_IMAGE = 0x80153024;
// Warning in the status's last-error word: the camera's image counter jumped, so images it
// made never reached the recorder (the number is logged). An error replaces it; a start clears it.
inline constexpr std::uint32_t WEK_CAPTURE_WARN_IMAGES_LOST = 0xC0153025;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_MULTI_IMAGE = 0x80003004;
inline constexpr std::uint32_t WEK_CAPTURE_ERR_BLOCK_COUNT = 0xA0000001;

// The camera's metadata as WEK_GetMetadataExtern writes it (68 bytes; the size word, 1..68,
// says how much of it the owner of the record provides).
using MetaDataRecord = WEK_MetaDataRecord;

#pragma pack(push, 1)
// A decoded time stamp (22 bytes; the caller sets the size word).
struct TimeStampRecord {
  std::uint16_t size;
  std::uint32_t imageCounter;
  std::uint16_t year, month, day, hour, minute, second;
  std::uint32_t microseconds;
};
#pragma pack(pop)
static_assert(sizeof(TimeStampRecord) == 22);

// Noise model of the camera for the 16-to-8-bit compression table: gain (counts per electron),
// two noise amplitudes (electrons), PRNU and a second relative noise (percent).
struct CompressionParams {
  double gain;
  double noise1;
  double noise2;
  double prnu;
  double relativeNoise;
};

WEK_API void WEK_CaptureGetVersion(int* major, int* minor, int* patch, int* build);
WEK_API std::uint32_t WEK_CaptureSaveImage(void* image, std::uint16_t width, std::uint16_t height,
                                           const char* type, bool bottom_up, const char* path,
                                           bool overwrite, MetaDataRecord* metadata);
WEK_API std::uint32_t WEK_CaptureSaveOverlay(void* red, void* green, void* blue,
                                             std::uint16_t width, std::uint16_t height,
                                             const char* type, const char* path, bool overwrite,
                                             MetaDataRecord* metadata);
WEK_API std::uint32_t WEK_CaptureResetLib(bool silent);
WEK_API std::uint32_t WEK_CaptureCreate(void** recorder, HANDLE* cameras,
                                        std::uint32_t* weights, std::uint16_t count,
                                        std::uint16_t mode, const char* drive,
                                        std::uint32_t* max_counts);
WEK_API std::uint32_t WEK_CaptureDelete(void* recorder);
WEK_API std::uint32_t WEK_CaptureInit(void* recorder, std::uint32_t* required, std::uint16_t count,
                                      std::uint16_t type, std::uint16_t no_overwrite,
                                      const char* path, std::uint16_t* segments);
WEK_API std::uint32_t WEK_CaptureCleanup(void* recorder, HANDLE camera);
WEK_API std::uint32_t WEK_CaptureGetSettings(void* recorder, HANDLE camera, std::uint32_t* mode,
                                             std::uint32_t* max_count, std::uint32_t* required,
                                             std::uint16_t* width, std::uint16_t* height,
                                             std::uint16_t* metadata_lines);
WEK_API std::uint32_t WEK_CaptureStartRecord(void* recorder, HANDLE camera);
WEK_API std::uint32_t WEK_CaptureStopRecord(void* recorder, HANDLE camera);
WEK_API std::uint32_t WEK_CaptureSetAutoExposure(void* recorder, HANDLE camera, bool on,
                                                 std::uint16_t smoothness, std::uint32_t minimum,
                                                 std::uint32_t maximum, std::uint16_t base);
WEK_API std::uint32_t WEK_CaptureSetAutoExpRegions(void* recorder, HANDLE camera,
                                                   std::uint16_t region_type, std::uint16_t* x0,
                                                   std::uint16_t* y0, std::uint16_t length);
WEK_API std::uint32_t WEK_CaptureSetCompressionParams(void* recorder, HANDLE camera,
                                                      CompressionParams* params);
WEK_API std::uint32_t WEK_CaptureGetStatus(void* recorder, HANDLE camera, bool* running,
                                           bool* auto_exposure, std::uint32_t* last_error,
                                           std::uint32_t* processed, std::uint32_t* required,
                                           bool* buffers_full, bool* fifo_overflow,
                                           std::uint32_t* start_ms, std::uint32_t* stop_ms);
WEK_API std::uint32_t WEK_CaptureGetImageAddress(void* recorder, HANDLE camera,
                                                 std::uint32_t index, std::uint16_t** address,
                                                 std::uint16_t* width, std::uint16_t* height,
                                                 std::uint32_t* image_number);
WEK_API std::uint32_t WEK_CaptureCopyImage(void* recorder, HANDLE camera, std::uint32_t index,
                                           std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                           std::uint16_t y1, std::uint16_t* destination,
                                           std::uint32_t* image_number, MetaDataRecord* metadata,
                                           TimeStampRecord* stamp);
WEK_API std::uint32_t WEK_CaptureCopyAverageImage(void* recorder, HANDLE camera,
                                                  std::uint32_t first, std::uint32_t last,
                                                  std::uint16_t x0, std::uint16_t y0,
                                                  std::uint16_t x1, std::uint16_t y1,
                                                  std::uint16_t* destination);
WEK_API std::uint32_t WEK_CaptureCopyImageCompressed(void* recorder, HANDLE camera,
                                                     std::uint32_t index, std::uint16_t x0,
                                                     std::uint16_t y0, std::uint16_t x1,
                                                     std::uint16_t y1, std::uint8_t* destination,
                                                     std::uint32_t* image_number,
                                                     MetaDataRecord* metadata,
                                                     TimeStampRecord* stamp);
WEK_API std::uint32_t WEK_CaptureExportImage(void* recorder, HANDLE camera, std::uint32_t index,
                                             const char* path, bool overwrite);
