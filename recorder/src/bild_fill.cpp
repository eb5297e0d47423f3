/*
 * Builds and reads the image record (Bild) that goes with each recorded image. presetBild zeroes a
 * record and sets its fixed defaults. fillBildStructure calls it first and then overwrites fields
 * with values queried from the camera through the SDK function table. Once pixels are in place,
 * fillBildMetaData parses the metadata block that lies right after the pixels. fillBildFromStamp
 * and decodeTimeStamp read BCD time stamp bytes from the first 14 pixels, and fillBildTimeStamp
 * takes over a caller's metadata record. metadataFromBild, CopyMetaData and getMetaImageCounter go
 * the other way, turning record fields or the raw block into metadata values.
 */
#include "bild_fill.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// Copied into every preset record's text field together with its terminating zero, so that field
// must hold at least sizeof kRecordText bytes.
constexpr char kRecordText[] = "WEK-WEK-WEK-WEK-WEK-WEK-WEK";
// Ten values written into both display set arrays of every preset record.
constexpr std::int32_t kDisplaySet[10] = {0, 65535, 0, 0, 65535, 0, 65535, 0, 65535, 0};
// Bit in the description's general capability flags; only when it is set is the extended
// description requested.
constexpr std::uint32_t kDescriptionExFlag = 0x10000000;
// Leading pixels that carry the time stamp, one BCD byte each: 4 counter bytes, 2 year bytes,
// month, day, hour, minute, second and 3 bytes of sub-second digits.
constexpr std::size_t kStampPixels = 14;

// Optional queries: a camera that does not offer the value answers "not supported", which is
// no failure worth a log line.
bool is_not_supported(std::uint32_t code) {
  return code == WEK_ERROR_SDK_NOT_SUPPORTED || code == WEK_ERROR_FIRMWARE_NOT_SUPPORTED ||
         code == 0x80003024u;
}

// Logs a failed SDK call as "fillBildStructure: error in <function>". A zero code logs nothing,
// and neither does a not-supported code on an optional query. It never stops the caller, so
// fillBildStructure goes on with whatever default each output variable was given.
void check(std::uint32_t code, const char* function, HANDLE camera, bool optional = false) {
  if (code == 0 || (optional && is_not_supported(code))) return;
  // snprintf truncates a function name too long for the 120 bytes instead of writing past them.
  char text[120];
  std::snprintf(text, sizeof text, "fillBildStructure: error in %s", function);
  logSdkError(text, camera, code);
}

// The bytes of the metadata block behind the image; null when the record has no pixels.
const std::uint8_t* metadata_block(const Bild* record) {
  // Width and height are widened to size_t before multiplying. The block's offset is width *
  // height * pixelBytes; for example, 100 x 50 pixels at 12 bits put it 100*50*2 = 10000 bytes
  // after the pixel pointer.
  if (record->pixels == nullptr || record->width <= 0 || record->height <= 0) return nullptr;
  return reinterpret_cast<const std::uint8_t*>(record->pixels) +
         static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->height) *
             pixelBytes(record);
}

// The low byte of pixel i (after alignment) of an image of `record`.
std::uint8_t stamp_pair(const Bild* record, std::size_t i) {
  // With one-byte pixels the buffer is read as bytes, so index i is byte i, not the i-th 16-bit
  // element.
  if (pixelBytes(record) == 1) return reinterpret_cast<const std::uint8_t*>(record->pixels)[i];
  // Upper-aligned data sits at the top of the 16-bit word and is shifted down by 16 -
  // bitsPerPixel. For 12-bit data the shift is 4, so a stored 0x2150 gives 0x215, whose low byte
  // 0x15 is returned. Lower-aligned data and depths of 0 or 16 are not shifted.
  const int shift = (record->upperAligned && record->bitsPerPixel < 16 && record->bitsPerPixel > 0)
                        ? 16 - record->bitsPerPixel
                        : 0;
  return static_cast<std::uint8_t>(record->pixels[i] >> shift);
}

// A stamp is read only in timestamp modes 1 and 2, and only when the image has at least 14 pixels,
// so reading pixels 0..13 stays inside the buffer.
bool has_stamp(const Bild* record) {
  return record->pixels != nullptr && (record->timestampMode == 1 || record->timestampMode == 2) &&
         record->width > 0 && record->height > 0 &&
         static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->height) >=
             kStampPixels;
}

// Fields of the camera's metadata that every filler takes over.
void fill_common_metadata(const MetaDataRecord& m, std::size_t size, Bild* record) {
  // size is the count of valid metadata bytes. A field is copied only when its whole extent lies
  // within it, so a shorter record leaves the preset or earlier value in the fields it lacks.
  auto within = [size](std::size_t offset, std::size_t length) { return offset + length <= size; };
  // The year byte holds two BCD digits counted from 2000; a byte of 0x07 gives 2000 + 7.
  if (within(offsetof(MetaDataRecord, year), 1)) {
    record->year = static_cast<std::uint16_t>(2000 + bcd(m.year));
    record->month = static_cast<std::uint16_t>(bcd(m.month));
    record->day = static_cast<std::uint16_t>(bcd(m.day));
    record->hour = static_cast<std::uint16_t>(bcd(m.hour));
    record->minute = static_cast<std::uint16_t>(bcd(m.minute));
    record->second = static_cast<std::uint16_t>(bcd(m.second));
  }
  if (within(offsetof(MetaDataRecord, microseconds), 3)) {
    // Six BCD digits of microseconds, lowest pair first: bytes {0x56, 0x34, 0x12} give 12*10000 +
    // 34*100 + 56 = 123456 us, stored as millisecond 123. The raw bytes are also kept in
    // timeDigits, which metadataFromBild writes back unchanged.
    const std::uint32_t us = bcd(m.microseconds[2]) * 10000u + bcd(m.microseconds[1]) * 100u +
                             bcd(m.microseconds[0]);
    record->millisecond = static_cast<std::uint16_t>(us / 1000);
    std::memcpy(record->timeDigits, m.microseconds, 3);
  }
  if (within(offsetof(MetaDataRecord, imageCounter), 4))
    std::memcpy(record->imageCounter, m.imageCounter, 4);
  if (within(offsetof(MetaDataRecord, timeStatus), 1)) record->timeStatus = m.timeStatus;
  if (within(offsetof(MetaDataRecord, exposureBase), 2)) record->exposureBase = m.exposureBase;
  if (within(offsetof(MetaDataRecord, exposure), 4)) record->exposure = m.exposure;
  if (within(offsetof(MetaDataRecord, frameRate), 4)) record->frameRate = m.frameRate;
  if (within(offsetof(MetaDataRecord, temperature), 2)) record->temperature = m.temperature;
  if (within(offsetof(MetaDataRecord, syncStatus), 1)) record->syncStatus = m.syncStatus;
  if (within(offsetof(MetaDataRecord, cameraSync), 1)) record->syncValue = m.cameraSync;
  if (within(offsetof(MetaDataRecord, imageType), 1)) record->imageType = m.imageType;
}

}  // namespace

// Any depth above 8 counts as two bytes; a depth of 8 or less, including 0 or a negative value,
// counts as one.
std::uint32_t pixelBytes(const Bild* record) { return record->bitsPerPixel > 8 ? 2u : 1u; }

// The memset also zeroes the pixel pointer, so a caller that needs its buffer must set the pointer
// again after presetting.
void presetBild(Bild* record) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  // Replaced by fillBildStructure from the camera's bit depth when its description query succeeds.
  record->bytesPerPixel = 2;
  std::memcpy(record->text, kRecordText, sizeof kRecordText);
  for (int i = 0; i < 10; ++i) {
    record->displaySet[i] = kDisplaySet[i];
    record->displaySet2[i] = kDisplaySet[i];
  }
  record->version = wek::imgio::kBildVersion;
  for (int i = 0; i < 4; ++i) record->processDoubles[i] = 100.0;
  record->processPercent = 100;
  // Indices 0, 4 and 8 are the diagonal of a row-major 3 x 3 matrix, so the preset colour matrix
  // is the identity.
  for (int i = 0; i < 9; ++i) record->colourMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

// Queries the camera's current settings in a fixed order, then copies them into the record. Each
// failure is logged by check and otherwise ignored. A failed query leaves its value at the local
// default: zero for most values, 100 for the dark offset and the identity for the colour matrix.
void fillBildStructure(HANDLE camera, Bild* record) {
  const SdkFunctions& f = sdk();
  // Presetting first gives every field not taken from the camera a defined value.
  presetBild(record);

  std::uint16_t width = 0, height = 0, max_w = 0, max_h = 0;
  check(f.GetSizes(camera, &width, &height, &max_w, &max_h), "WEK_GetSizes", camera);
  std::uint16_t double_image = 0;
  // Optional queries pass true, so a camera lacking double image mode, frame rate, metadata mode
  // or timestamp mode produces no log entry.
  check(f.GetDoubleImageMode(camera, &double_image), "WEK_GetDoubleImageMode", camera, true);
  WEK_Description description{};
  // The size word tells the SDK how large a structure the caller supplies.
  description.size = sizeof description;
  const std::uint32_t description_result = f.GetCameraDescription(camera, &description);
  check(description_result, "WEK_GetCameraDescription", camera);
  // The extended description is requested only after a successful basic query whose flags announce
  // it; nothing from it is copied into the record.
  if (description_result == 0 && (description.generalCaps & kDescriptionExFlag)) {
    WEK_DescriptionEx second{};
    second.size = sizeof second;
    check(f.GetCameraDescriptionEx(camera, &second, 2), "WEK_GetCameraDescriptionEx", camera);
  }
  std::uint32_t delay = 0, exposure = 0;
  std::uint16_t delay_base = 0, exposure_base = 0;
  check(f.GetDelayExposureTime(camera, &delay, &exposure, &delay_base, &exposure_base),
        "WEK_GetDelayExposureTime", camera);
  std::uint16_t rate_status = 0;
  std::uint32_t frame_rate = 0, rate_exposure = 0;
  check(f.GetFrameRate(camera, &rate_status, &frame_rate, &rate_exposure), "WEK_GetFrameRate",
        camera, true);
  std::uint16_t metadata_mode = 0, metadata_size = 0, metadata_version = 0;
  check(f.GetMetaDataMode(camera, &metadata_mode, &metadata_size, &metadata_version),
        "WEK_GetMetaDataMode", camera, true);
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  check(f.GetColorCorrectionMatrix(camera, matrix), "WEK_GetColorCorrectionMatrix", camera);
  std::int16_t sensor = 0, camera_temp = 0, power = 0;
  check(f.GetTemperature(camera, &sensor, &camera_temp, &power), "WEK_GetTemperature", camera);
  WEK_CameraType type{};
  type.size = sizeof type;
  check(f.GetCameraType(camera, &type), "WEK_GetCameraType", camera);
  std::uint16_t alignment = 0;
  const std::uint32_t alignment_result = f.GetBitAlignment(camera, &alignment);
  check(alignment_result, "WEK_GetBitAlignment", camera);
  // For these three camera types the alignment just read is written back as it is, and the result
  // of that write is not checked.
  if (alignment_result == 0 &&
      (type.cameraType == 0x1000 || type.cameraType == 0x1020 || type.cameraType == 0x1900)) {
    f.SetBitAlignment(camera, alignment);
  }
  std::uint16_t bin_x = 0, bin_y = 0;
  check(f.GetBinning(camera, &bin_x, &bin_y), "WEK_GetBinning", camera);
  std::uint32_t pixel_rate = 0;
  check(f.GetPixelRate(camera, &pixel_rate), "WEK_GetPixelRate", camera);
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  check(f.GetROI(camera, &x0, &y0, &x1, &y1), "WEK_GetROI", camera);
  std::uint16_t conversion = 0;
  check(f.GetConversionFactor(camera, &conversion), "WEK_GetConversionFactor", camera);
  std::uint16_t stamp_mode = 0;
  check(f.GetTimestampMode(camera, &stamp_mode), "WEK_GetTimestampMode", camera, true);
  std::uint16_t trigger = 0;
  check(f.GetTriggerMode(camera, &trigger), "WEK_GetTriggerMode", camera);
  // Preset to 100, so a failed dark offset query leaves 100 in the record.
  std::uint16_t dark_offset = 100;
  check(f.GetSensorDarkOffset(camera, &dark_offset), "WEK_GetSensorDarkOffset", camera);

  record->width = width;
  record->height = height;
  record->doubleImage = double_image == 1 ? 1 : 0;
  record->colourSensor = description.sensorTypeFlags & 1;
  // An alignment value of 0 is recorded as upper-aligned, which stamp_pair and getMetaImageCounter
  // use to work out their shift.
  record->upperAligned = alignment == 0 ? 1 : 0;
  record->bitsPerPixel = description.dynamicResolution;
  // The record's pixel size follows the bit depth: 8-bit cameras deliver one byte a pixel, and
  // every save or load sizes its buffer from this field.
  if (description_result == 0 && description.dynamicResolution > 0)
    record->bytesPerPixel = static_cast<std::uint8_t>((description.dynamicResolution + 7) / 8);
  for (int i = 0; i < 9; ++i) record->colourMatrix[i] = matrix[i];
  record->timestampMode = stamp_mode;
  record->metadataMode = metadata_mode;
  record->conversionFactor = conversion;
  record->cameraType = type.cameraType;
  record->darkOffset = dark_offset;
  record->exposureBase = exposure_base;
  record->temperature = sensor;
  record->exposure = exposure;
  record->frameRate = frame_rate;
  // Binning and trigger mode are narrowed to one byte, so values above 255 keep only their low
  // byte.
  record->binningX = static_cast<std::uint8_t>(bin_x);
  record->binningY = static_cast<std::uint8_t>(bin_y);
  record->triggerMode = static_cast<std::uint8_t>(trigger);
  record->pixelRate = pixel_rate;
  record->serialNumber = type.serialNumber;
  record->cameraSubtype = type.cameraSubtype;

  // The region's origin moves the 2 x 2 colour cell.
  std::uint16_t pattern = description.colourPattern;
  // An even x origin of 2 or more swaps the two nibbles within each byte (0x1234 becomes 0x2143).
  // An even y origin of 2 or more swaps the two bytes (0x1234 becomes 0x3412). Odd origins and
  // origins below 2 leave the pattern unchanged.
  if (x0 >= 2 && x0 % 2 == 0)
    pattern = static_cast<std::uint16_t>(((pattern & 0x0F0F) << 4) | ((pattern & 0xF0F0) >> 4));
  if (y0 >= 2 && y0 % 2 == 0)
    pattern = static_cast<std::uint16_t>((pattern << 8) | (pattern >> 8));
  record->colourPattern = pattern;
}

// Needs the pixels, width, height and bit depth already set, since they locate the block. A record
// without pixels, or a failed SDK parse, sets metadataMode to 0 and logs. Success sets it to 1 and
// copies the common fields.
void fillBildMetaData(HANDLE camera, Bild* record) {
  const std::uint8_t* block = metadata_block(record);
  MetaDataRecord m{};
  // The full size lets the SDK fill every field, and fill_common_metadata then treats the whole
  // structure as valid.
  m.size = sizeof m;
  const std::uint32_t result =
      block ? sdk().GetMetadataExtern(camera, block, &m, 0, 0) : WEK_CAPTURE_ERR_HANDLE;
  if (result != 0) {
    record->metadataMode = 0;
    logSdkError("fillBildStructure: error in WEK_GetMetadataExtern", camera, result);
    return;
  }
  record->metadataMode = 1;
  fill_common_metadata(m, sizeof m, record);
}

// Takes over a caller's metadata record, including fields that fillBildStructure would otherwise
// get from the camera. It calls no SDK function and sets metadataMode to 1 whatever the record
// holds; metadata must not be null, since its size word is read first.
void fillBildTimeStamp(const MetaDataRecord* metadata, Bild* record) {
  // Only what lies within the record's own size word is read.
  MetaDataRecord m{};
  // Capping at sizeof m keeps a larger size word from overrunning m. A smaller one leaves the rest
  // of m zeroed, and within then skips those fields.
  const std::size_t size = std::min<std::size_t>(metadata->size, sizeof m);
  std::memcpy(&m, metadata, size);
  auto within = [size](std::size_t offset, std::size_t length) { return offset + length <= size; };
  record->metadataMode = 1;
  fill_common_metadata(m, size, record);
  // An image type of 1 clears colourSensor; any other value sets it.
  if (within(offsetof(MetaDataRecord, imageType), 1)) record->colourSensor = m.imageType != 1;
  if (within(offsetof(MetaDataRecord, height), 2)) {
    record->width = m.width;
    record->height = m.height;
  }
  if (within(offsetof(MetaDataRecord, binningY), 1)) {
    record->binningX = m.binningX;
    record->binningY = m.binningY;
  }
  if (within(offsetof(MetaDataRecord, pixelRate), 4)) record->pixelRate = m.pixelRate;
  if (within(offsetof(MetaDataRecord, conversionFactor), 2))
    record->conversionFactor = m.conversionFactor;
  if (within(offsetof(MetaDataRecord, serialNumber), 4)) record->serialNumber = m.serialNumber;
  if (within(offsetof(MetaDataRecord, cameraType), 2)) record->cameraType = m.cameraType;
  if (within(offsetof(MetaDataRecord, bitDepth), 1)) record->bitsPerPixel = m.bitDepth;
  if (within(offsetof(MetaDataRecord, darkOffset), 2)) record->darkOffset = m.darkOffset;
  if (within(offsetof(MetaDataRecord, triggerMode), 1)) record->triggerMode = m.triggerMode;
  // Only the value 1 counts as double image mode.
  if (within(offsetof(MetaDataRecord, doubleImage), 1)) record->doubleImage = m.doubleImage == 1;
  if (within(offsetof(MetaDataRecord, colourPattern), 2)) record->colourPattern = m.colourPattern;
  if (within(offsetof(MetaDataRecord, cameraSubtype), 2)) record->cameraSubtype = m.cameraSubtype;
  if (within(offsetof(MetaDataRecord, eventNumber), 4)) record->eventNumber = m.eventNumber;
  if (within(offsetof(MetaDataRecord, roiY0), 2)) {
    record->roiX0 = m.roiX0;
    record->roiY0 = m.roiY0;
  }
}

// Overwrites counter, date and time with the values held in the first 14 pixels; it does nothing
// when has_stamp fails. Here the year comes from two BCD bytes, so 0x20 and 0x07 give 20*100 + 7.
void fillBildFromStamp(Bild* record) {
  if (!has_stamp(record)) return;
  std::uint8_t p[kStampPixels];
  for (std::size_t i = 0; i < kStampPixels; ++i) p[i] = stamp_pair(record, i);
  // The counter bytes are stored reversed: pixel 3 goes to imageCounter[0] and pixel 0 to
  // imageCounter[3].
  for (int i = 0; i < 4; ++i) record->imageCounter[i] = p[3 - i];
  record->year = static_cast<std::uint16_t>(bcd(p[4]) * 100 + bcd(p[5]));
  record->month = static_cast<std::uint16_t>(bcd(p[6]));
  record->day = static_cast<std::uint16_t>(bcd(p[7]));
  record->hour = static_cast<std::uint16_t>(bcd(p[8]));
  record->minute = static_cast<std::uint16_t>(bcd(p[9]));
  record->second = static_cast<std::uint16_t>(bcd(p[10]));
  // Pixels 11 and 12 hold the first four sub-second digits. For example, 0x12 and 0x34 give 12*10
  // + 34/10 = 123 ms, and integer division drops the last digit.
  record->millisecond = static_cast<std::uint16_t>(bcd(p[11]) * 10 + bcd(p[12]) / 10);
  // The sub-second bytes are reversed into timeDigits, so pixel 13 lands in timeDigits[0].
  for (int i = 0; i < 3; ++i) record->timeDigits[i] = p[13 - i];
}

// Reads the same 14 pixels as fillBildFromStamp into a separate record and leaves the Bild
// unchanged. The counter is eight BCD digits, highest pixel first: 0x00, 0x01, 0x23, 0x45 give
// 12345. A null stamp or a record without a stamp writes nothing.
void decodeTimeStamp(const Bild* record, TimeStampRecord* stamp) {
  if (stamp == nullptr || !has_stamp(record)) return;
  std::uint8_t p[kStampPixels];
  for (std::size_t i = 0; i < kStampPixels; ++i) p[i] = stamp_pair(record, i);
  stamp->imageCounter = bcd(p[0]) * 1000000u + bcd(p[1]) * 10000u + bcd(p[2]) * 100u + bcd(p[3]);
  stamp->year = static_cast<std::uint16_t>(bcd(p[4]) * 100 + bcd(p[5]));
  stamp->month = static_cast<std::uint16_t>(bcd(p[6]));
  stamp->day = static_cast<std::uint16_t>(bcd(p[7]));
  stamp->hour = static_cast<std::uint16_t>(bcd(p[8]));
  stamp->minute = static_cast<std::uint16_t>(bcd(p[9]));
  stamp->second = static_cast<std::uint16_t>(bcd(p[10]));
  stamp->microseconds = bcd(p[11]) * 10000u + bcd(p[12]) * 100u + bcd(p[13]);
}

// Parses the block behind the pixels straight into the caller's structure, whose size word the
// caller sets beforehand. A record without pixels is reported with the handle error code; every
// failure is only logged.
void CopyMetaData(HANDLE camera, const Bild* record, MetaDataRecord* destination) {
  if (destination == nullptr) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera), "CopyMetaData: Destination struct is NULL");
    return;
  }
  const std::uint8_t* block = metadata_block(record);
  const std::uint32_t result =
      block ? sdk().GetMetadataExtern(camera, block, destination, 0, 0) : WEK_CAPTURE_ERR_HANDLE;
  if (result != 0) logSdkError("CopyMetaData: error in WEK_GetMetadataExtern", camera, result);
}

// Builds the fields in a zeroed local first, so the copy into destination can be cut to the
// caller's size.
void metadataFromBild(const Bild* record, MetaDataRecord* destination) {
  if (record == nullptr || destination == nullptr) return;
  // Packs the last two decimal digits of v into one BCD byte: 37 gives 0x37, and 123 gives 0x23.
  auto to_bcd = [](std::uint32_t v) {
    return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | v % 10);
  };
  MetaDataRecord m{};
  std::memcpy(m.imageCounter, record->imageCounter, 4);
  std::memcpy(m.microseconds, record->timeDigits, 3);
  m.second = to_bcd(record->second);
  m.minute = to_bcd(record->minute);
  m.hour = to_bcd(record->hour);
  m.day = to_bcd(record->day);
  m.month = to_bcd(record->month);
  // Years before 2000 are written as 0, since the byte holds only years counted from 2000.
  m.year = record->year >= 2000 ? to_bcd(record->year - 2000u) : 0;
  m.timeStatus = record->timeStatus;
  m.exposureBase = record->exposureBase;
  m.exposure = record->exposure;
  m.frameRate = record->frameRate;
  m.temperature = record->temperature;
  m.width = static_cast<std::uint16_t>(record->width);
  m.height = static_cast<std::uint16_t>(record->height);
  m.binningX = record->binningX;
  m.binningY = record->binningY;
  m.pixelRate = record->pixelRate;
  m.conversionFactor = record->conversionFactor;
  m.serialNumber = record->serialNumber;
  m.cameraType = record->cameraType;
  m.bitDepth = static_cast<std::uint8_t>(record->bitsPerPixel);
  m.syncStatus = record->syncStatus;
  m.darkOffset = record->darkOffset;
  m.triggerMode = record->triggerMode;
  m.doubleImage = record->doubleImage ? 1 : 0;
  m.cameraSync = record->syncValue;
  m.imageType = record->imageType;
  m.colourPattern = record->colourPattern;
  m.cameraSubtype = record->cameraSubtype;
  m.eventNumber = record->eventNumber;
  m.roiX0 = record->roiX0;
  m.roiY0 = record->roiY0;
  // The caller's size word says how much of the record it provides; it stays as it is.
  const std::size_t size = std::min<std::size_t>(destination->size, sizeof m);
  // Copying starts after the size word, so destination->size keeps its value. When the size is no
  // larger than the size word, nothing is copied.
  if (size > sizeof m.size)
    std::memcpy(reinterpret_cast<std::uint8_t*>(destination) + sizeof m.size,
                reinterpret_cast<const std::uint8_t*>(&m) + sizeof m.size, size - sizeof m.size);
}

// Reads the image counter from the raw metadata block without the SDK, and returns 0 when there
// are no pixels. With two-byte pixels it takes one byte from each 16-bit word at byte offsets 8,
// 10, 12 and 14, shifted down for upper-aligned data. With one-byte pixels it reads bytes 4..7.
std::uint32_t getMetaImageCounter(const Bild* record) {
  const std::uint8_t* block = metadata_block(record);
  if (block == nullptr) return 0;
  std::uint8_t e[4];
  if (pixelBytes(record) == 1) {
    std::memcpy(e, block + 4, 4);
  } else {
    const int shift =
        (record->upperAligned && record->bitsPerPixel < 16) ? 16 - record->bitsPerPixel : 0;
    for (int i = 0; i < 4; ++i) {
      std::uint16_t v;
      std::memcpy(&v, block + 2 * (4 + i), 2);
      e[i] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  // e[0] holds the lowest digits: {0x45, 0x23, 0x01, 0x00} give 45 + 2300 + 10000 = 12345.
  return bcd(e[0]) + bcd(e[1]) * 100u + bcd(e[2]) * 10000u + bcd(e[3]) * 1000000u;
}

void copyBild(Bild* destination, const Bild* source) {
  // Saves and restores the destination's pixel pointer around the byte copy, so destination keeps
  // its own buffer; pixel data is not copied.
  std::uint16_t* pixels = destination->pixels;
  std::memcpy(static_cast<void*>(destination), source, sizeof *destination);
  destination->pixels = pixels;
}

}  // namespace wek::capture
