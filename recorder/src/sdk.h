// The camera SDK functions the recorder calls, bound by name from tq5_api.so on first use.
#pragma once

#include "wek/tq5_api/tq5_api.h"

namespace wek::capture {

#define WEK_CAPTURE_SDK_FUNCTIONS(X) \
  X(GetCameraType)                   \
  X(GetCameraHealthStatus)           \
  X(GetTemperature)                  \
  X(GetCameraDescription)            \
  X(GetCameraDescriptionEx)          \
  X(GetSensorDarkOffset)             \
  X(GetConversionFactor)             \
  X(GetDoubleImageMode)              \
  X(GetTriggerMode)                  \
  X(GetTimestampMode)                \
  X(GetBitAlignment)                 \
  X(SetBitAlignment)                 \
  X(GetROI)                          \
  X(GetBinning)                      \
  X(GetSizes)                        \
  X(GetPixelRate)                    \
  X(GetCOCRuntime)                   \
  X(GetDelayExposureTime)            \
  X(SetDelayExposureTime)            \
  X(GetCameraSegmentSize)            \
  X(GetActiveRamSegment)             \
  X(SetActiveRamSegment)             \
  X(GetRecordingState)               \
  X(SetRecordingState)               \
  X(GetNumberOfImagesInSegment)      \
  X(ArmCamera)                       \
  X(CancelImages)                    \
  X(SetTransferParameter)            \
  X(GetTransferParameter)            \
  X(SetTimeouts)                     \
  X(GetFrameRate)                    \
  X(GetMetaDataMode)                 \
  X(AddBufferExtern)                 \
  X(SetActiveLookupTable)            \
  X(GetImageTransferMode)            \
  X(SetTransferParametersAuto)       \
  X(SetImageParameters)              \
  X(GetColorCorrectionMatrix)        \
  X(GetErrorText)                    \
  X(GetMetadataExtern)               \
  X(CopyCameraSettingsRecord)

struct SdkFunctions {
#define WEK_CAPTURE_SDK_MEMBER(name) decltype(&::WEK_##name) name = nullptr;
  WEK_CAPTURE_SDK_FUNCTIONS(WEK_CAPTURE_SDK_MEMBER)
#undef WEK_CAPTURE_SDK_MEMBER
};

// Binds tq5_api.so unless it is bound; false (logged) when it cannot be loaded or lacks a
// function. Safe to call from several threads.
bool bind_sdk();
// The bound functions; only valid after bind_sdk() returned true.
const SdkFunctions& sdk();

}  // namespace wek::capture
