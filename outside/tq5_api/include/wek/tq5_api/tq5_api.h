// TQ5_Api: the camera SDK as the recorder, the settings dialog and the network set-up tool call
// it. Every function returns a 32-bit result code (0 = success) and takes the camera handle
// first, except WEK_OpenCameraByStruct (the handle is its output) and WEK_GetErrorText (the code
// comes first). A camera handle points to the library's live CameraSettingsRecord of that camera
// (camera_settings_record.h), which every successful setter keeps up to date; it is written
// under the camera's lock, and WEK_CopyCameraSettingsRecord reads it under that lock.
//
// Records passed by pointer begin with their u16 size word, which the caller sets; the library
// never writes more bytes than that word (or the length argument) allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"

// ---------------------------------------------------------------------------------------------
// Result codes: bit 31 error, bit 30 warning, bit 29 common error, bits 16..23 component,
// bits 12..15 layer (1 camera firmware, 2 driver, 3 library), bits 0..11 the code.
// ---------------------------------------------------------------------------------------------
inline constexpr std::uint32_t WEK_NOERROR = 0;
// Common errors.
inline constexpr std::uint32_t WEK_ERROR_WRONGVALUE = 0xA0000001;      // bad parameter
inline constexpr std::uint32_t WEK_ERROR_INVALIDHANDLE = 0xA0000002;   // unknown camera handle
inline constexpr std::uint32_t WEK_ERROR_NOMEMORY = 0xA0000003;
inline constexpr std::uint32_t WEK_ERROR_NOFILE = 0xA0000004;
inline constexpr std::uint32_t WEK_ERROR_TIMEOUT = 0xA0000005;
inline constexpr std::uint32_t WEK_ERROR_BUFFERSIZE = 0xA0000006;     // a buffer is too small
inline constexpr std::uint32_t WEK_ERROR_NOTINIT = 0xA0000007;
// Camera firmware.
inline constexpr std::uint32_t WEK_ERROR_FIRMWARE_UNKNOWN_INFO = 0x8000101E;
inline constexpr std::uint32_t WEK_ERROR_FIRMWARE_NOT_SUPPORTED = 0x80001020;
inline constexpr std::uint32_t WEK_ERROR_FIRMWARE_NOT_ARMED = 0x80001021;
inline constexpr std::uint32_t WEK_ERROR_FIRMWARE_ARM_WHILE_RECORDING = 0x80001022;
// Image buffer states written into the caller's status words.
inline constexpr std::uint32_t WEK_ERROR_DRIVER_BUFFER_DMASIZE = 0x80002028;     // buffer too small
inline constexpr std::uint32_t WEK_ERROR_DRIVER_BUFFER_CANCELLED = 0x80002010;
inline constexpr std::uint32_t WEK_ERROR_DRIVER_BUFFER_LOSTIMAGE = 0x80002018;
inline constexpr std::uint32_t WEK_ERROR_DRIVER_BUFFER_PENDING = 0x80002033;     // still queued
// Library.
inline constexpr std::uint32_t WEK_ERROR_SDK_NO_CAMERA = 0x80003001;       // nothing to open
inline constexpr std::uint32_t WEK_ERROR_SDK_ALREADY_OPEN = 0x80003002;
inline constexpr std::uint32_t WEK_ERROR_SDK_NOT_SUPPORTED = 0x80003004;   // camera lacks it
inline constexpr std::uint32_t WEK_ERROR_SDK_BUFFER_NUMBER = 0x80003021;   // no such buffer
inline constexpr std::uint32_t WEK_ERROR_SDK_BUFFERS_QUEUED = 0x80003022;  // cancel first
inline constexpr std::uint32_t WEK_ERROR_SDK_RECORDING = 0x80003023;       // stop recording first
inline constexpr std::uint32_t WEK_ERROR_SDK_IMAGE_NOT_IN_RAM = 0x80003025;
inline constexpr std::uint32_t WEK_ERROR_SDK_QUEUE_FULL = 0x80003026;
inline constexpr std::uint32_t WEK_ERROR_SDK_INTERNAL = 0x80003027;

// Interface types (camera type record, open structure).
inline constexpr std::uint16_t WEK_INTERFACE_FIREWIRE = 1;
inline constexpr std::uint16_t WEK_INTERFACE_CAMERALINK = 2;
inline constexpr std::uint16_t WEK_INTERFACE_USB = 3;
inline constexpr std::uint16_t WEK_INTERFACE_GIGE = 5;
inline constexpr std::uint16_t WEK_INTERFACE_USB3 = 6;
inline constexpr std::uint16_t WEK_INTERFACE_CLHS = 7;
inline constexpr std::uint16_t WEK_INTERFACE_USB31 = 9;
inline constexpr std::uint16_t WEK_INTERFACE_ANY = 0xFFFF;

// WEK_AddBufferExtern modes.
inline constexpr std::uint32_t WEK_BUFFER_MODE_SINGLE = 0;      // one image per buffer
inline constexpr std::uint32_t WEK_BUFFER_MODE_DUMMY = 0x100;   // no buffer; accepted, ignored
inline constexpr std::uint32_t WEK_BUFFER_MODE_BLOCK = 0x900;   // `last` images per buffer
inline constexpr std::uint32_t WEK_BUFFER_MODE_BLOCK_EX = 0xB00;

// WEK_GetImageBufferStatus, first word.
inline constexpr std::uint32_t WEK_BUFFERFLAG_ALLOCATED = 0x80000000;
inline constexpr std::uint32_t WEK_BUFFERFLAG_EVENT_OWNED = 0x40000000;
inline constexpr std::uint32_t WEK_BUFFERFLAG_EVENT_SET = 0x00008000;  // done since last queued
inline constexpr std::uint32_t WEK_BUFFERFLAG_QUEUED = 0x00002000;

// Health status: error and warning bits that callers check, and the armed bit.
inline constexpr std::uint32_t WEK_HEALTH_MASK = 0x000F00FF;
inline constexpr std::uint32_t WEK_STATUS_ARMED = 0x00000002;

#pragma pack(push, 1)

// Camera type record (WEK_GetCameraType).
struct WEK_CameraType {
  std::uint16_t size;             // 1364
  std::uint16_t cameraType;       // 2
  std::uint16_t cameraSubtype;    // 4
  std::uint16_t reserved0;        // 6
  std::uint32_t serialNumber;     // 8
  std::uint32_t hardwareVersion;  // 12
  std::uint32_t firmwareVersion;  // 16
  std::uint16_t interfaceType;    // 20
  std::uint8_t reserved[1342];
};
static_assert(sizeof(WEK_CameraType) == 1364);
static_assert(offsetof(WEK_CameraType, serialNumber) == 8);
static_assert(offsetof(WEK_CameraType, interfaceType) == 20);

// Camera description (WEK_GetCameraDescription); the same bytes stand at offset 1468 of the
// camera settings record.
struct WEK_Description {
  std::uint16_t size;                 // 0: 436
  std::uint16_t sensorTypeFlags;      // 2: bit 0 colour sensor
  std::uint16_t sensorSubtype;        // 4
  std::uint16_t maxWidthStd;          // 6
  std::uint16_t maxHeightStd;         // 8
  std::uint16_t maxWidthExt;          // 10
  std::uint16_t maxHeightExt;         // 12
  std::uint16_t dynamicResolution;    // 14: bits per pixel
  std::uint16_t maxBinHorz;           // 16
  std::uint16_t binHorzStepping;      // 18
  std::uint16_t maxBinVert;           // 20
  std::uint16_t binVertStepping;      // 22
  std::uint16_t roiStepHorz;          // 24
  std::uint16_t roiStepVert;          // 26
  std::uint16_t adcCount;             // 28
  std::uint16_t minRoiWidth;          // 30
  std::uint32_t pixelRates[4];        // 32
  std::uint8_t reserved48[80];        // 48
  std::uint16_t conversionFactors[4]; // 128
  std::int16_t coolingSetpointList[18];  // 136
  std::uint16_t roi2StepHorz;         // 172
  std::uint16_t roi2StepVert;         // 174
  std::uint16_t irAvailable;          // 176
  std::uint16_t minRoiHeight;         // 178
  std::uint32_t minDelayNs;           // 180
  std::uint32_t maxDelayMs;           // 184
  std::uint32_t delayStepNs;          // 188
  std::uint32_t minExposureNs;        // 192
  std::uint32_t maxExposureMs;        // 196
  std::uint32_t exposureStepNs;       // 200
  std::uint32_t minDelayIrNs;         // 204
  std::uint32_t maxDelayIrMs;         // 208
  std::uint32_t minExposureIrNs;      // 212
  std::uint32_t maxExposureIrMs;      // 216
  std::uint16_t reserved220;          // 220
  std::uint16_t doubleImageAvailable; // 222
  std::int16_t minCoolingSetpoint;    // 224
  std::int16_t maxCoolingSetpoint;    // 226
  std::int16_t defaultCoolingSetpoint;  // 228
  std::uint16_t reserved230;          // 230
  std::uint16_t offsetRegulationAvailable;  // 232
  std::uint16_t colourPattern;        // 234: four 4-bit colour codes of the 2 x 2 cell
  std::uint16_t patternType;          // 236
  std::uint16_t reserved238[2];       // 238
  std::uint16_t coolingSetpointCount; // 242
  std::uint32_t generalCaps;          // 244
  std::uint8_t reserved248[20];       // 248
  std::uint8_t timingFlags;           // 268: bit 7 frame-rate step 1 Hz in trigger mode 4
  std::uint8_t reserved269[167];      // 269
};
static_assert(sizeof(WEK_Description) == 436);
static_assert(offsetof(WEK_Description, pixelRates) == 32);
static_assert(offsetof(WEK_Description, conversionFactors) == 128);
static_assert(offsetof(WEK_Description, minExposureNs) == 192);
static_assert(offsetof(WEK_Description, maxExposureMs) == 196);
static_assert(offsetof(WEK_Description, doubleImageAvailable) == 222);
static_assert(offsetof(WEK_Description, colourPattern) == 234);
static_assert(offsetof(WEK_Description, coolingSetpointCount) == 242);
static_assert(offsetof(WEK_Description, generalCaps) == 244);
static_assert(offsetof(WEK_Description, timingFlags) == 268);

// Second description (WEK_GetCameraDescriptionEx, type 2): not read by any caller beyond its size.
struct WEK_DescriptionEx {
  std::uint16_t size;  // 192
  std::uint16_t type;
  std::uint8_t reserved[188];
};
static_assert(sizeof(WEK_DescriptionEx) == 192);

// Camera metadata as WEK_GetMetadataExtern fills it. BCD fields hold two decimal digits a byte.
struct WEK_MetaDataRecord {
  std::uint16_t size;             // 0: set by the caller, 1..68
  std::uint16_t reserved2;        // 2
  std::uint8_t imageCounter[4];   // 4: eight BCD digits, least significant pair first
  std::uint8_t microseconds[3];   // 8: six BCD digits, least significant pair first
  std::uint8_t second;            // 11 (BCD)
  std::uint8_t minute;            // 12
  std::uint8_t hour;              // 13
  std::uint8_t day;               // 14
  std::uint8_t month;             // 15
  std::uint8_t year;              // 16: year - 2000
  std::uint8_t timeStatus;        // 17
  std::uint16_t exposureBase;     // 18
  std::uint32_t exposure;         // 20
  std::uint32_t frameRate;        // 24: mHz
  std::int16_t temperature;       // 28
  std::uint16_t width;            // 30
  std::uint16_t height;           // 32
  std::uint8_t binningX;          // 34
  std::uint8_t binningY;          // 35
  std::uint32_t pixelRate;        // 36
  std::uint16_t conversionFactor; // 40
  std::uint32_t serialNumber;     // 42
  std::uint16_t cameraType;       // 46
  std::uint8_t bitDepth;          // 48
  std::uint8_t syncStatus;        // 49
  std::uint16_t darkOffset;       // 50
  std::uint8_t triggerMode;       // 52
  std::uint8_t doubleImage;       // 53
  std::uint8_t cameraSync;        // 54
  std::uint8_t imageType;         // 55: 1 monochrome, 2 colour
  std::uint16_t colourPattern;    // 56
  std::uint16_t cameraSubtype;    // 58
  std::uint32_t eventNumber;      // 60
  std::uint16_t roiX0;            // 64
  std::uint16_t roiY0;            // 66
};
static_assert(sizeof(WEK_MetaDataRecord) == 68);
static_assert(offsetof(WEK_MetaDataRecord, serialNumber) == 42);
static_assert(offsetof(WEK_MetaDataRecord, roiY0) == 66);

// Number of pixels the metadata block takes behind an image: one metadata byte per pixel.
inline constexpr std::uint16_t WEK_METADATA_PIXELS = 68;
inline constexpr std::uint16_t WEK_METADATA_VERSION = 1;

// Open structure of WEK_OpenCameraByStruct.
struct WEK_OpenStruct {
  std::uint16_t size;           // 0: 112
  std::uint16_t interfaceType;  // 2: WEK_INTERFACE_*, or WEK_INTERFACE_ANY
  std::uint16_t cameraNumber;   // 4: 0-based number among the cameras of that interface
  std::uint16_t cameraNumberAtInterface;  // 6
  std::uint8_t reserved8[16];   // 8
  std::uint32_t openFlags;      // 24
  std::uint32_t ipAddress;      // 28: host byte order; 0: choose by number
  std::uint8_t reserved32[80];  // 32
};
static_assert(sizeof(WEK_OpenStruct) == 112);
static_assert(offsetof(WEK_OpenStruct, ipAddress) == 28);

// Camera Link transfer parameters (offset 17460 of the settings record).
struct WEK_TransferParams {
  std::uint32_t clBaudRate;        // 9600, 19200, 38400
  std::uint32_t clClockFrequency;  // Hz
  std::uint32_t clCCLines;
  std::uint32_t clDataFormat;
  std::uint32_t clTransmit;
};
static_assert(sizeof(WEK_TransferParams) == 20);

struct WEK_ImageTransferMode {
  std::uint16_t size;  // 48
  std::uint16_t mode;  // 0 standard
  std::uint8_t reserved[44];
};
static_assert(sizeof(WEK_ImageTransferMode) == 48);

// Hardware I/O signal record (offset 10552 + 60 i of the settings record).
struct WEK_HWIOSignal {
  std::uint16_t size;         // 0
  std::uint16_t reserved2;    // 2
  std::uint16_t enabled;      // 4
  std::uint16_t type;         // 6
  std::uint16_t polarity;     // 8
  std::uint16_t filter;       // 10
  std::uint16_t selected;     // 12: index of the selected name
  std::uint16_t reserved14;   // 14
  std::uint32_t timing[4];    // 16
  std::uint32_t function[4];  // 32
  std::uint8_t reserved48[12];
};
static_assert(sizeof(WEK_HWIOSignal) == 60);

struct WEK_FirmwareEntry {
  char name[16];
  std::uint8_t minor;
  std::uint8_t major;
  std::uint16_t variant;
  std::uint8_t reserved[44];
};
static_assert(sizeof(WEK_FirmwareEntry) == 64);

// One block of firmware entries: the total count, then up to 10 entries of block n (entries
// 10 n .. 10 n + 9).
struct WEK_FirmwareBlock {
  std::uint16_t count;
  WEK_FirmwareEntry entries[10];
};
static_assert(sizeof(WEK_FirmwareBlock) == 642);

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Functions.
// ---------------------------------------------------------------------------------------------
// Opening and closing.
WEK_API std::uint32_t WEK_OpenCameraByStruct(HANDLE* camera, WEK_OpenStruct* open);
WEK_API std::uint32_t WEK_CloseCamera(HANDLE camera);
WEK_API std::uint32_t WEK_PrepareCamera(HANDLE camera);
WEK_API std::uint32_t WEK_GetFeatureSetting(HANDLE camera, std::uint16_t feature,
                                            std::uint16_t* setting, std::uint16_t* flags);
WEK_API std::uint32_t WEK_GetErrorText(std::uint32_t code, char* text, std::uint32_t size);
// Copies the camera's live settings record (17616 bytes; size is the room at record) under the
// camera's lock. The camera's own thread changes the record (the recording state) while it
// records, so code that reads more than fixed description fields reads this copy instead of
// the record the handle points to.
WEK_API std::uint32_t WEK_CopyCameraSettingsRecord(HANDLE camera, void* record, std::uint32_t size);

// Identity, description and status.
WEK_API std::uint32_t WEK_GetCameraType(HANDLE camera, WEK_CameraType* type);
WEK_API std::uint32_t WEK_GetCameraDescription(HANDLE camera, WEK_Description* description);
WEK_API std::uint32_t WEK_GetCameraDescriptionEx(HANDLE camera, void* description,
                                                 std::uint16_t type);
WEK_API std::uint32_t WEK_GetCameraHealthStatus(HANDLE camera, std::uint32_t* warnings,
                                                std::uint32_t* errors, std::uint32_t* status);
WEK_API std::uint32_t WEK_GetTemperature(HANDLE camera, std::int16_t* sensor,
                                         std::int16_t* camera_temp, std::int16_t* power);
WEK_API std::uint32_t WEK_GetFirmwareInfo(HANDLE camera, std::uint16_t block,
                                          WEK_FirmwareBlock* info);
// type 0 camera and serial, 1 camera name, 2 sensor name; the text is always terminated.
WEK_API std::uint32_t WEK_GetInfoString(HANDLE camera, std::uint32_t type, char* text,
                                        std::uint16_t size);

// Sensor.
WEK_API std::uint32_t WEK_SetSensorFormat(HANDLE camera, std::uint16_t format);
WEK_API std::uint32_t WEK_GetSizes(HANDLE camera, std::uint16_t* width, std::uint16_t* height,
                                   std::uint16_t* max_width, std::uint16_t* max_height);
WEK_API std::uint32_t WEK_GetROI(HANDLE camera, std::uint16_t* x0, std::uint16_t* y0,
                                 std::uint16_t* x1, std::uint16_t* y1);
WEK_API std::uint32_t WEK_SetROI(HANDLE camera, std::uint16_t x0, std::uint16_t y0,
                                 std::uint16_t x1, std::uint16_t y1);
WEK_API std::uint32_t WEK_GetBinning(HANDLE camera, std::uint16_t* horz, std::uint16_t* vert);
WEK_API std::uint32_t WEK_SetBinning(HANDLE camera, std::uint16_t horz, std::uint16_t vert);
WEK_API std::uint32_t WEK_GetPixelRate(HANDLE camera, std::uint32_t* rate);
WEK_API std::uint32_t WEK_SetPixelRate(HANDLE camera, std::uint32_t rate);
WEK_API std::uint32_t WEK_GetConversionFactor(HANDLE camera, std::uint16_t* factor);
WEK_API std::uint32_t WEK_SetConversionFactor(HANDLE camera, std::uint16_t factor);
WEK_API std::uint32_t WEK_GetDoubleImageMode(HANDLE camera, std::uint16_t* mode);
WEK_API std::uint32_t WEK_SetDoubleImageMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetAltDoubleImageMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetADCOperation(HANDLE camera, std::uint16_t adcs);
WEK_API std::uint32_t WEK_SetIRSensitivity(HANDLE camera, std::uint16_t on);
WEK_API std::uint32_t WEK_SetCoolingSetpointTemperature(HANDLE camera, std::int16_t setpoint);
WEK_API std::uint32_t WEK_SetOffsetMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetNoiseFilterMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_GetSensorDarkOffset(HANDLE camera, std::uint16_t* offset);

// Timing.
WEK_API std::uint32_t WEK_GetDelayExposureTime(HANDLE camera, std::uint32_t* delay,
                                               std::uint32_t* exposure,
                                               std::uint16_t* delay_base,
                                               std::uint16_t* exposure_base);
WEK_API std::uint32_t WEK_SetDelayExposureTime(HANDLE camera, std::uint32_t delay,
                                               std::uint32_t exposure, std::uint16_t delay_base,
                                               std::uint16_t exposure_base);
WEK_API std::uint32_t WEK_GetTriggerMode(HANDLE camera, std::uint16_t* mode);
WEK_API std::uint32_t WEK_SetTriggerMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_GetCOCRuntime(HANDLE camera, std::uint32_t* seconds,
                                        std::uint32_t* nanoseconds);
WEK_API std::uint32_t WEK_GetFpsExposureMode(HANDLE camera, std::uint16_t* mode,
                                             std::uint32_t* exposure_ns);
WEK_API std::uint32_t WEK_SetFpsExposureMode(HANDLE camera, std::uint16_t mode,
                                             std::uint32_t* exposure_ns);
WEK_API std::uint32_t WEK_SetModulationMode(HANDLE camera, std::uint16_t mode,
                                            std::uint32_t period, std::uint16_t period_base,
                                            std::uint32_t exposures, std::int32_t monitor_offset);
WEK_API std::uint32_t WEK_SetCameraSynchMode(HANDLE camera, std::uint16_t mode);
// status: 0 as asked, 1 frame rate trimmed, 2 exposure trimmed, 3 both.
WEK_API std::uint32_t WEK_GetFrameRate(HANDLE camera, std::uint16_t* status,
                                       std::uint32_t* rate_mhz, std::uint32_t* exposure_ns);
WEK_API std::uint32_t WEK_SetFrameRate(HANDLE camera, std::uint16_t* status, std::uint16_t mode,
                                       std::uint32_t* rate_mhz, std::uint32_t* exposure_ns);
WEK_API std::uint32_t WEK_SetHWIOSignal(HANDLE camera, std::uint16_t index,
                                        const WEK_HWIOSignal* signal);

// Camera RAM and recording.
WEK_API std::uint32_t WEK_GetCameraSegmentSize(HANDLE camera, std::uint32_t* sizes /*[4]*/);
WEK_API std::uint32_t WEK_SetCameraSegmentSize(HANDLE camera, const std::uint32_t* sizes);
WEK_API std::uint32_t WEK_GetActiveRamSegment(HANDLE camera, std::uint16_t* segment);
WEK_API std::uint32_t WEK_SetActiveRamSegment(HANDLE camera, std::uint16_t segment);
WEK_API std::uint32_t WEK_GetNumberOfImagesInSegment(HANDLE camera, std::uint16_t segment,
                                                     std::uint32_t* valid,
                                                     std::uint32_t* max_images);
WEK_API std::uint32_t WEK_SetStorageMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetRecorderSubmode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetAcquireMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_SetSequenceTriggerMode(HANDLE camera, std::uint16_t mode,
                                                 std::uint32_t delay_images);
WEK_API std::uint32_t WEK_GetRecordingState(HANDLE camera, std::uint16_t* state);
WEK_API std::uint32_t WEK_SetRecordingState(HANDLE camera, std::uint16_t state);
WEK_API std::uint32_t WEK_ArmCamera(HANDLE camera);

// Image format.
WEK_API std::uint32_t WEK_GetTimestampMode(HANDLE camera, std::uint16_t* mode);
WEK_API std::uint32_t WEK_SetTimestampMode(HANDLE camera, std::uint16_t mode);
WEK_API std::uint32_t WEK_GetBitAlignment(HANDLE camera, std::uint16_t* alignment);
WEK_API std::uint32_t WEK_SetBitAlignment(HANDLE camera, std::uint16_t alignment);
WEK_API std::uint32_t WEK_GetMetaDataMode(HANDLE camera, std::uint16_t* mode,
                                          std::uint16_t* size_words, std::uint16_t* version);
WEK_API std::uint32_t WEK_GetMetadataExtern(HANDLE camera, const void* metadata_block,
                                            WEK_MetaDataRecord* record, std::uint32_t reserved1,
                                            std::uint32_t reserved2);
WEK_API std::uint32_t WEK_GetColorCorrectionMatrix(HANDLE camera, double* matrix /*[9]*/);
WEK_API std::uint32_t WEK_SetActiveLookupTable(HANDLE camera, std::uint16_t* identifier,
                                               std::uint16_t* parameter);

// Transfer.
WEK_API std::uint32_t WEK_SetTransferParameter(HANDLE camera, void* params, std::int32_t length);
WEK_API std::uint32_t WEK_GetTransferParameter(HANDLE camera, void* params, std::int32_t length);
WEK_API std::uint32_t WEK_SetTransferParametersAuto(HANDLE camera, void* params,
                                                    std::int32_t length);
WEK_API std::uint32_t WEK_GetImageTransferMode(HANDLE camera, void* mode, std::int32_t length);
WEK_API std::uint32_t WEK_SetImageParameters(HANDLE camera, std::uint16_t width,
                                             std::uint16_t height, std::uint32_t flags,
                                             void* params, std::int32_t length);
// Time-outs in ms (image wait, command, transfer); length in bytes, 4 to 12.
WEK_API std::uint32_t WEK_SetTimeouts(HANDLE camera, void* timeouts, std::uint32_t length);

// Image buffers given by the caller. segment: camera RAM segment for read-back; first/last:
// 0, 0 for live images, n, n for stored image n (1-based) of the segment; with the block modes
// first 0 and last the number of images that fill one buffer, each with its own status word.
WEK_API std::uint32_t WEK_AddBufferExtern(HANDLE camera, HANDLE event, std::uint16_t segment,
                                          std::uint32_t first, std::uint32_t last,
                                          std::uint32_t mode, void* buffer, std::uint32_t size,
                                          std::uint32_t* status);
WEK_API std::uint32_t WEK_CancelImages(HANDLE camera);

// Image buffers allocated by the library. *number -1 allocates a new buffer; *event null lets
// the library create (and later close) the buffer's event.
WEK_API std::uint32_t WEK_AllocateImageBuffer(HANDLE camera, std::int16_t* number,
                                              std::uint32_t size, std::uint16_t** address,
                                              HANDLE* event);
WEK_API std::uint32_t WEK_FreeImageBuffer(HANDLE camera, std::int16_t number);
WEK_API std::uint32_t WEK_QueueImageBuffer(HANDLE camera, std::uint32_t first, std::uint32_t last,
                                           std::int16_t number);
WEK_API std::uint32_t WEK_GetImageBufferStatus(HANDLE camera, std::int16_t number,
                                               std::uint32_t* flags, std::uint32_t* status);
