// CameraSettingsRecord: the camera library's record of one camera, its description and its
// current settings, in blocks that each begin with their own u16 size word. A camera handle of
// the library points to the camera's live record. Little-endian, layout fixed to the byte.
// Fields are reached by offset with rec_get / rec_set; the bytes not named here are opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace wek::tq5 {

inline constexpr std::uint16_t kRecordSize = 17616;
inline constexpr std::uint16_t kRecordVersion = 102;

// The record is an opaque byte array. Fields are reached only through memcpy in rec_get and
// rec_set, so odd or unaligned offsets such as 3338 can be read without alignment faults.
struct alignas(8) CameraSettingsRecord {
  std::uint8_t bytes[kRecordSize];
};
static_assert(sizeof(CameraSettingsRecord) == 17616);

namespace rec {
// Header.
inline constexpr std::size_t recordSize = 0, recordVersion = 2;
// General block.
inline constexpr std::size_t generalBlock = 4, generalBlockSize = 1460;
// Hardware entries start at 32 with a 62-byte stride, so ten of them end exactly at
// firmwareEntryCount (32 + 10 × 62 = 652). Firmware entries follow at 654 with a 64-byte stride.
inline constexpr std::size_t cameraType = 10, cameraSubtype = 12, serialNumber = 16,
                             hardwareVersion = 20, firmwareVersion = 24, interfaceCode = 28,
                             hardwareEntryCount = 30, hardwareEntries = 32,
                             hardwareEntrySize = 62, firmwareEntryCount = 652,
                             firmwareEntries = 654, firmwareEntrySize = 64;
// Sensor block and the two descriptions within it.
inline constexpr std::size_t sensorBlock = 1464, sensorBlockSize = 8000;
// The description sits 4 bytes into the sensor block and is 436 bytes, the size of
// WEK_Description. It ends at 1468 + 436 = 1904, where description2 begins.
inline constexpr std::size_t description = 1468, descriptionSize = 436;
inline constexpr std::size_t description2 = 1904;
inline constexpr std::size_t minPeriodNs = 1908, maxPeriodMs = 1912, periodConditionNs = 1916,
                             maxNumberOfExposures = 1920, minMonitorOffsetNs = 1924,
                             maxMonitorOffsetNs = 1928, periodStepNs = 1932,
                             monitorLeadNs = 1936, monitorOffsetStepNs = 1940,
                             minDelayModNs = 1944, maxDelayModMs = 1948, delayStepModNs = 1952,
                             minExposureModNs = 1956, maxExposureModMs = 1960,
                             exposureStepModNs = 1964, modulationCaps = 1968;
// The names start at 3344, and four 25-byte names fill exactly the 100 bytes before
// hwioSignalDefinition at 3444.
inline constexpr std::size_t hwioSignalCount = 3338, signalNames = 3344,
                             hwioDescStride = 200, signalNameLength = 25,
                             hwioSignalDefinition = 3444, hwioSignalTypes = 3446,
                             hwioSignalPolarities = 3448, hwioSignalFilters = 3450;
// Sensor settings.
inline constexpr std::size_t sensorFormat = 3224, roiX0 = 3226, roiY0 = 3228, roiX1 = 3230,
                             roiY1 = 3232, binHorz = 3234, binVert = 3236, pixelRate = 3240,
                             conversionFactor = 3244, doubleImageMode = 3246,
                             adcOperation = 3248, irSensitivity = 3250, coolingSetpoint = 3252,
                             offsetMode = 3254, noiseFilterMode = 3256, doubleImageMode2 = 3262;
// Timing block.
inline constexpr std::size_t timingBlock = 9464, timingBlockSize = 2352;
// The hwioSignals entries are 60 bytes each, the size of WEK_HWIOSignal. Twenty of them end
// exactly at frameRateStatus (10552 + 20 × 60 = 11752).
inline constexpr std::size_t delayTimebase = 9466, exposureTimebase = 9468, delayTime = 9480,
                             exposureTime = 10000, triggerMode = 10512,
                             fpsExposureMode = 10526, fpsExposureTime = 10528,
                             modulationMode = 10532, cameraSyncMode = 10534,
                             periodicalTime = 10536, periodicalTimebase = 10540,
                             numberOfExposures = 10544, monitorOffset = 10548,
                             hwioSignals = 10552, hwioSignalSize = 60, frameRateStatus = 11752,
                             frameRateLastEdited = 11754, frameRate = 11756,
                             frameRateExposureNs = 11760, fpsBased = 11764;
// Storage block.
inline constexpr std::size_t storageBlock = 11816, storageBlockSize = 188;
inline constexpr std::size_t ramSizePages = 11820, pageSize = 11824, segmentSizes = 11828,
                             activeSegment = 11924;
// Recording block.
inline constexpr std::size_t recordingBlock = 12004, recordingBlockSize = 100;
inline constexpr std::size_t storageMode = 12006, recorderSubmode = 12008,
                             recordingState = 12010, acquireMode = 12012,
                             timestampMode = 12024, sequenceTriggerMode = 12026,
                             sequenceTriggerDelay = 12028, metadataMode = 12032,
                             metadataSize = 12034, metadataVersion = 12036,
                             acquireImageCount = 12040;
// Image block.
inline constexpr std::size_t imageBlock = 12104, imageBlockSize = 2244;
inline constexpr std::size_t bitAlignment = 14268;
// Interface block.
inline constexpr std::size_t interfaceBlock = 14352, interfaceBlockSize = 3184;
// transferParams at 17460 covers the 20 bytes of WEK_TransferParams up to 17480. roi2X0 follows at
// 17482.
inline constexpr std::size_t roi2Flags = 14370, interfaceType = 17452, transferParams = 17460,
                             roi2X0 = 17482, roi2Y0 = 17484, roi2X1 = 17486, roi2Y1 = 17488;
inline constexpr std::size_t lastBytes = 17536;
}  // namespace rec

// These asserts chain the blocks end to end: header 0..3, then general, sensor, timing, storage,
// recording and image. A 4-byte gap follows the image block, then the interface block and the 80
// final bytes. Changing one block's size without moving the next block stops the build.
static_assert(rec::interfaceBlock + rec::interfaceBlockSize == rec::lastBytes);
static_assert(rec::imageBlock + rec::imageBlockSize + 4 == rec::interfaceBlock);
static_assert(rec::recordingBlock + rec::recordingBlockSize == rec::imageBlock);
static_assert(rec::storageBlock + rec::storageBlockSize == rec::recordingBlock);
static_assert(rec::timingBlock + rec::timingBlockSize == rec::storageBlock);
static_assert(rec::sensorBlock + rec::sensorBlockSize == rec::timingBlock);
static_assert(rec::generalBlock + rec::generalBlockSize == rec::sensorBlock);
static_assert(rec::lastBytes + 80 == kRecordSize);

// Copies sizeof(T) bytes at offset, with no bounds check, so offset + sizeof(T) must not exceed
// kRecordSize. The value comes back in host byte order, which matches the record's little-endian
// layout only on little-endian hosts.
template <class T>
inline T rec_get(const CameraSettingsRecord& r, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, r.bytes + offset, sizeof(T));
  return v;
}

// The write mirror of rec_get, with the same bounds and byte-order rule. It stores exactly
// sizeof(T) bytes, so the value type chosen at the call must match the field's width.
template <class T>
inline void rec_set(CameraSettingsRecord& r, std::size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(r.bytes + offset, &value, sizeof(T));
}

}  // namespace wek::tq5
