// Every camera library call of the dialog goes through here: the link renames the dialog's
// calls of these functions to their __wrap_ names (--wrap, set on the campanel_camera target),
// and each runs its __real_ function, the camera library's own, through run_call.
#include "api/camera_library.h"
#include "api/camera_thread.h"

using wek::campanel::camera::run_call;

// Declares __real_f with the exact type of the library's f, so the forwarded call is checked
// against that declaration. It then defines __wrap_f with the parameter list given, which nothing
// checks against f; that list must match the library's, since the dialog's calls reach the wrapper
// by link name alone. The handle parameter must be named camera, the name the body uses. The
// trailing names are forwarded in order after it, and __VA_OPT__ drops the comma when there are
// none, so WEK_ArmCamera(HANDLE camera) becomes __real_WEK_ArmCamera(camera). The lambda captures
// by reference, which holds because run_call returns only after it ran.
#define WEK_ON_CAMERA_THREAD(f, params, ...)                                                \
  decltype(::f) __real_##f;                                                                 \
  std::uint32_t __wrap_##f params {                                                         \
    return run_call(camera, [&] { return __real_##f(camera __VA_OPT__(, ) __VA_ARGS__); }); \
  }

extern "C" {
// One wrapper for each camera library function the dialog calls, inside extern "C" so the __wrap_
// and __real_ names stay unmangled for the link. A function added here also needs its entry in
// kCameraLibraryCalls below and a matching kCameraLibraryCallCount, which now counts these 39.
// Output pointers such as warnings or x0 are written by the call itself. That call finishes before
// the wrapper returns, whether it ran inline or on the camera thread, so the pointers may point
// into the caller's frame. Every result is the library's own, passed back unchanged.
WEK_ON_CAMERA_THREAD(WEK_GetCameraHealthStatus,
                     (HANDLE camera, std::uint32_t* warnings, std::uint32_t* errors,
                      std::uint32_t* status),
                     warnings, errors, status)
WEK_ON_CAMERA_THREAD(WEK_GetTemperature,
                     (HANDLE camera, std::int16_t* sensor, std::int16_t* camera_temp,
                      std::int16_t* power),
                     sensor, camera_temp, power)
WEK_ON_CAMERA_THREAD(WEK_GetFirmwareInfo,
                     (HANDLE camera, std::uint16_t block, WEK_FirmwareBlock* info), block, info)
WEK_ON_CAMERA_THREAD(WEK_SetSensorFormat, (HANDLE camera, std::uint16_t format), format)
WEK_ON_CAMERA_THREAD(WEK_GetROI,
                     (HANDLE camera, std::uint16_t* x0, std::uint16_t* y0, std::uint16_t* x1,
                      std::uint16_t* y1),
                     x0, y0, x1, y1)
WEK_ON_CAMERA_THREAD(WEK_SetROI,
                     (HANDLE camera, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                      std::uint16_t y1),
                     x0, y0, x1, y1)
WEK_ON_CAMERA_THREAD(WEK_SetBinning, (HANDLE camera, std::uint16_t horz, std::uint16_t vert), horz,
                     vert)
WEK_ON_CAMERA_THREAD(WEK_SetPixelRate, (HANDLE camera, std::uint32_t rate), rate)
WEK_ON_CAMERA_THREAD(WEK_SetConversionFactor, (HANDLE camera, std::uint16_t factor), factor)
WEK_ON_CAMERA_THREAD(WEK_SetDoubleImageMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetADCOperation, (HANDLE camera, std::uint16_t adcs), adcs)
WEK_ON_CAMERA_THREAD(WEK_SetIRSensitivity, (HANDLE camera, std::uint16_t on), on)
WEK_ON_CAMERA_THREAD(WEK_SetCoolingSetpointTemperature, (HANDLE camera, std::int16_t setpoint),
                     setpoint)
WEK_ON_CAMERA_THREAD(WEK_SetOffsetMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_GetSizes,
                     (HANDLE camera, std::uint16_t* width, std::uint16_t* height,
                      std::uint16_t* max_width, std::uint16_t* max_height),
                     width, height, max_width, max_height)
WEK_ON_CAMERA_THREAD(WEK_SetNoiseFilterMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetDelayExposureTime,
                     (HANDLE camera, std::uint32_t delay, std::uint32_t exposure,
                      std::uint16_t delay_base, std::uint16_t exposure_base),
                     delay, exposure, delay_base, exposure_base)
WEK_ON_CAMERA_THREAD(WEK_SetTriggerMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_GetCOCRuntime,
                     (HANDLE camera, std::uint32_t* seconds, std::uint32_t* nanoseconds), seconds,
                     nanoseconds)
WEK_ON_CAMERA_THREAD(WEK_GetFpsExposureMode,
                     (HANDLE camera, std::uint16_t* mode, std::uint32_t* exposure_ns), mode,
                     exposure_ns)
WEK_ON_CAMERA_THREAD(WEK_SetFpsExposureMode,
                     (HANDLE camera, std::uint16_t mode, std::uint32_t* exposure_ns), mode,
                     exposure_ns)
WEK_ON_CAMERA_THREAD(WEK_SetModulationMode,
                     (HANDLE camera, std::uint16_t mode, std::uint32_t period,
                      std::uint16_t period_base, std::uint32_t exposures,
                      std::int32_t monitor_offset),
                     mode, period, period_base, exposures, monitor_offset)
WEK_ON_CAMERA_THREAD(WEK_SetCameraSegmentSize, (HANDLE camera, const std::uint32_t* sizes), sizes)
WEK_ON_CAMERA_THREAD(WEK_SetActiveRamSegment, (HANDLE camera, std::uint16_t segment), segment)
WEK_ON_CAMERA_THREAD(WEK_SetStorageMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetRecorderSubmode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_ArmCamera, (HANDLE camera))
WEK_ON_CAMERA_THREAD(WEK_SetAcquireMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetTimestampMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetSequenceTriggerMode,
                     (HANDLE camera, std::uint16_t mode, std::uint32_t delay_images), mode,
                     delay_images)
WEK_ON_CAMERA_THREAD(WEK_SetBitAlignment, (HANDLE camera, std::uint16_t alignment), alignment)
WEK_ON_CAMERA_THREAD(WEK_SetTransferParameter, (HANDLE camera, void* params, std::int32_t length),
                     params, length)
WEK_ON_CAMERA_THREAD(WEK_GetInfoString,
                     (HANDLE camera, std::uint32_t type, char* text, std::uint16_t size), type,
                     text, size)
WEK_ON_CAMERA_THREAD(WEK_SetHWIOSignal,
                     (HANDLE camera, std::uint16_t index, const WEK_HWIOSignal* signal), index,
                     signal)
WEK_ON_CAMERA_THREAD(WEK_SetFrameRate,
                     (HANDLE camera, std::uint16_t* status, std::uint16_t mode,
                      std::uint32_t* rate_mhz, std::uint32_t* exposure_ns),
                     status, mode, rate_mhz, exposure_ns)
WEK_ON_CAMERA_THREAD(WEK_GetFrameRate,
                     (HANDLE camera, std::uint16_t* status, std::uint32_t* rate_mhz,
                      std::uint32_t* exposure_ns),
                     status, rate_mhz, exposure_ns)
WEK_ON_CAMERA_THREAD(WEK_SetCameraSynchMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_SetAltDoubleImageMode, (HANDLE camera, std::uint16_t mode), mode)
WEK_ON_CAMERA_THREAD(WEK_CopyCameraSettingsRecord,
                     (HANDLE camera, void* record, std::uint32_t size), record, size)
}  // extern "C"
#undef WEK_ON_CAMERA_THREAD

namespace wek::campanel::camera {

// clang-format off
#define WEK_LINKED_CALL(f) LibraryCall{#f, reinterpret_cast<const void*>(&::__real_##f)}
// clang-format on
const std::array<LibraryCall, kCameraLibraryCallCount> kCameraLibraryCalls = {
    WEK_LINKED_CALL(WEK_GetCameraHealthStatus),
    WEK_LINKED_CALL(WEK_GetTemperature),
    WEK_LINKED_CALL(WEK_GetFirmwareInfo),
    WEK_LINKED_CALL(WEK_SetSensorFormat),
    WEK_LINKED_CALL(WEK_GetROI),
    WEK_LINKED_CALL(WEK_SetROI),
    WEK_LINKED_CALL(WEK_SetBinning),
    WEK_LINKED_CALL(WEK_SetPixelRate),
    WEK_LINKED_CALL(WEK_SetConversionFactor),
    WEK_LINKED_CALL(WEK_SetDoubleImageMode),
    WEK_LINKED_CALL(WEK_SetADCOperation),
    WEK_LINKED_CALL(WEK_SetIRSensitivity),
    WEK_LINKED_CALL(WEK_SetCoolingSetpointTemperature),
    WEK_LINKED_CALL(WEK_SetOffsetMode),
    WEK_LINKED_CALL(WEK_GetSizes),
    WEK_LINKED_CALL(WEK_SetNoiseFilterMode),
    WEK_LINKED_CALL(WEK_SetDelayExposureTime),
    WEK_LINKED_CALL(WEK_SetTriggerMode),
    WEK_LINKED_CALL(WEK_GetCOCRuntime),
    WEK_LINKED_CALL(WEK_GetFpsExposureMode),
    WEK_LINKED_CALL(WEK_SetFpsExposureMode),
    WEK_LINKED_CALL(WEK_SetModulationMode),
    WEK_LINKED_CALL(WEK_SetCameraSegmentSize),
    WEK_LINKED_CALL(WEK_SetActiveRamSegment),
    WEK_LINKED_CALL(WEK_SetStorageMode),
    WEK_LINKED_CALL(WEK_SetRecorderSubmode),
    WEK_LINKED_CALL(WEK_ArmCamera),
    WEK_LINKED_CALL(WEK_SetAcquireMode),
    WEK_LINKED_CALL(WEK_SetTimestampMode),
    WEK_LINKED_CALL(WEK_SetSequenceTriggerMode),
    WEK_LINKED_CALL(WEK_SetBitAlignment),
    WEK_LINKED_CALL(WEK_SetTransferParameter),
    WEK_LINKED_CALL(WEK_GetInfoString),
    WEK_LINKED_CALL(WEK_SetHWIOSignal),
    WEK_LINKED_CALL(WEK_SetFrameRate),
    WEK_LINKED_CALL(WEK_GetFrameRate),
    WEK_LINKED_CALL(WEK_SetCameraSynchMode),
    WEK_LINKED_CALL(WEK_SetAltDoubleImageMode),
    WEK_LINKED_CALL(WEK_CopyCameraSettingsRecord),
};
#undef WEK_LINKED_CALL

}  // namespace wek::campanel::camera
