// The camera library (TQ5_Api) as the settings dialog uses it. The dialog links the library and
// calls its exported functions by name (wek/tq5_api/tq5_api.h); kCameraLibraryCalls lists
// every function the dialog calls, so that a camera library put in its place is known to need
// exactly these. A camera handle is the address of the camera library's live settings record;
// the dialog reads that record only through the library's copy of it, taken under the
// camera's lock, since the camera's own thread changes it while the camera records and the
// record is gone once the camera is closed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::camera {

struct LibraryCall {
  std::string_view name;
  const void* function;  // the address the dialog is linked against
};

#define WEK_CAMERA_CALL(f) LibraryCall{#f, reinterpret_cast<const void*>(&::f)}
inline const std::array<LibraryCall, 39> kCameraLibraryCalls = {
    WEK_CAMERA_CALL(WEK_GetCameraHealthStatus), WEK_CAMERA_CALL(WEK_GetTemperature),
    WEK_CAMERA_CALL(WEK_GetFirmwareInfo),       WEK_CAMERA_CALL(WEK_SetSensorFormat),
    WEK_CAMERA_CALL(WEK_GetROI),                WEK_CAMERA_CALL(WEK_SetROI),
    WEK_CAMERA_CALL(WEK_SetBinning),            WEK_CAMERA_CALL(WEK_SetPixelRate),
    WEK_CAMERA_CALL(WEK_SetConversionFactor),   WEK_CAMERA_CALL(WEK_SetDoubleImageMode),
    WEK_CAMERA_CALL(WEK_SetADCOperation),       WEK_CAMERA_CALL(WEK_SetIRSensitivity),
    WEK_CAMERA_CALL(WEK_SetCoolingSetpointTemperature), WEK_CAMERA_CALL(WEK_SetOffsetMode),
    WEK_CAMERA_CALL(WEK_GetSizes),              WEK_CAMERA_CALL(WEK_SetNoiseFilterMode),
    WEK_CAMERA_CALL(WEK_SetDelayExposureTime),  WEK_CAMERA_CALL(WEK_SetTriggerMode),
    WEK_CAMERA_CALL(WEK_GetCOCRuntime),         WEK_CAMERA_CALL(WEK_GetFpsExposureMode),
    WEK_CAMERA_CALL(WEK_SetFpsExposureMode),    WEK_CAMERA_CALL(WEK_SetModulationMode),
    WEK_CAMERA_CALL(WEK_SetCameraSegmentSize),  WEK_CAMERA_CALL(WEK_SetActiveRamSegment),
    WEK_CAMERA_CALL(WEK_SetStorageMode),        WEK_CAMERA_CALL(WEK_SetRecorderSubmode),
    WEK_CAMERA_CALL(WEK_ArmCamera),             WEK_CAMERA_CALL(WEK_SetAcquireMode),
    WEK_CAMERA_CALL(WEK_SetTimestampMode),      WEK_CAMERA_CALL(WEK_SetSequenceTriggerMode),
    WEK_CAMERA_CALL(WEK_SetBitAlignment),       WEK_CAMERA_CALL(WEK_SetTransferParameter),
    WEK_CAMERA_CALL(WEK_GetInfoString),         WEK_CAMERA_CALL(WEK_SetHWIOSignal),
    WEK_CAMERA_CALL(WEK_SetFrameRate),          WEK_CAMERA_CALL(WEK_GetFrameRate),
    WEK_CAMERA_CALL(WEK_SetCameraSynchMode),    WEK_CAMERA_CALL(WEK_SetAltDoubleImageMode),
    WEK_CAMERA_CALL(WEK_CopyCameraSettingsRecord),
};
#undef WEK_CAMERA_CALL

// Copies the settings record of an open camera: the camera library's result (0, or its
// error for a handle that is not an open camera).
std::uint32_t copy_settings_record(HANDLE camera, tq5::CameraSettingsRecord& record);

}  // namespace wek::campanel::camera
