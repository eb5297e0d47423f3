// The image record that travels with every image: a pointer to the caller's pixel buffer
// followed by a fixed 896-byte header. The header is a stored format (container image
// record tag, single-image TIFF tag, Q16 files), so every field sits at a fixed offset and
// is stored little-endian; the static_asserts below pin the layout.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace wek::imgio {

inline constexpr std::size_t kBildHeaderSize = 896;
inline constexpr std::int32_t kBildVersion = 405;
inline constexpr char kBildAdaptedText[] = "SETTINGS ADAPTED DUE TO WRONG VALUES!";

// The stored layout puts the doubles on 4-byte boundaries: read and write them through the
// record (b.colourMatrix[i]); a double& or double* to them is misaligned.
#pragma pack(push, 4)
struct Bild {
  std::uint16_t* pixels;  // caller's pixel buffer; never owned by this library

  // header offset 0
  std::uint16_t year;
  std::uint16_t month;
  std::uint16_t dayOfWeek;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint16_t millisecond;
  std::uint8_t reserved16[4];
  std::int32_t width;   // 20
  std::int32_t height;  // 24
  char text[40];        // 28
  std::uint8_t doubleImage;  // 68
  std::uint8_t reserved69;
  std::uint8_t reserved70;
  std::uint8_t bytesPerPixel;   // 71
  std::int32_t displaySet[10];  // 72
  std::int32_t colourSensor;    // 112
  std::int32_t version;         // 116
  std::int32_t displaySet2[10];  // 120
  std::uint8_t upperAligned;     // 160
  std::uint8_t reserved161[3];
  double processDoubles[4];       // 164
  std::int32_t processMode;       // 196
  std::int32_t bitsPerPixel;      // 200
  double processDouble1;          // 204
  double processDouble2;          // 212
  std::int32_t colourTemperature;  // 220
  std::int32_t processInt1;        // 224
  std::int32_t processInt2;        // 228
  std::int32_t processPercent;     // 232
  double colourMatrix[9];          // 236
  std::uint32_t timestampMode;     // 308
  std::uint16_t metadataMode;      // 312
  std::uint16_t conversionFactor;  // 314
  std::uint16_t cameraType;        // 316
  std::uint16_t darkOffset;        // 318
  std::uint8_t imageCounter[4];    // 320
  std::uint8_t timeDigits[3];      // 324
  std::uint8_t timeStatus;         // 327
  std::uint16_t exposureBase;      // 328
  std::int16_t temperature;        // 330
  std::uint32_t exposure;          // 332
  std::uint32_t frameRate;         // 336
  std::uint8_t binningX;           // 340
  std::uint8_t binningY;
  std::uint8_t triggerMode;
  std::uint8_t syncValue;
  std::uint32_t pixelRate;     // 344
  std::uint32_t serialNumber;  // 348
  std::uint8_t syncStatus;     // 352
  std::uint8_t imageType;
  std::uint16_t colourPattern;  // 354
  std::uint16_t cameraSubtype;  // 356
  std::uint8_t reserved358[2];
  std::uint32_t eventNumber;  // 360
  std::uint16_t roiX0;        // 364
  std::uint16_t roiY0;        // 366
  std::uint8_t reserved368[64];
  std::uint32_t compressionFlags;  // 432
  std::uint8_t reserved436[8];
  std::int32_t ditherSeed;      // 444
  std::int32_t ditherPosition;  // 448
  std::int32_t reserved452;
  std::uint8_t reserved456[56];
  std::uint8_t reserved512[384];
};
#pragma pack(pop)

// The header is copied to and from files byte for byte; that is only the stored format on a
// little-endian machine with this exact layout.
static_assert(std::endian::native == std::endian::little, "Bild header bytes are little-endian");
static_assert(sizeof(Bild) == 8 + kBildHeaderSize);
static_assert(sizeof(double) == 8);

#define WEK_BILD_AT(field, header_offset) \
  static_assert(offsetof(Bild, field) == 8 + (header_offset), "Bild." #field " offset")
WEK_BILD_AT(year, 0);
WEK_BILD_AT(month, 2);
WEK_BILD_AT(dayOfWeek, 4);
WEK_BILD_AT(day, 6);
WEK_BILD_AT(hour, 8);
WEK_BILD_AT(minute, 10);
WEK_BILD_AT(second, 12);
WEK_BILD_AT(millisecond, 14);
WEK_BILD_AT(width, 20);
WEK_BILD_AT(height, 24);
WEK_BILD_AT(text, 28);
WEK_BILD_AT(doubleImage, 68);
WEK_BILD_AT(reserved69, 69);
WEK_BILD_AT(reserved70, 70);
WEK_BILD_AT(bytesPerPixel, 71);
WEK_BILD_AT(displaySet, 72);
WEK_BILD_AT(colourSensor, 112);
WEK_BILD_AT(version, 116);
WEK_BILD_AT(displaySet2, 120);
WEK_BILD_AT(upperAligned, 160);
WEK_BILD_AT(processDoubles, 164);
WEK_BILD_AT(processMode, 196);
WEK_BILD_AT(bitsPerPixel, 200);
WEK_BILD_AT(processDouble1, 204);
WEK_BILD_AT(processDouble2, 212);
WEK_BILD_AT(colourTemperature, 220);
WEK_BILD_AT(processInt1, 224);
WEK_BILD_AT(processInt2, 228);
WEK_BILD_AT(processPercent, 232);
WEK_BILD_AT(colourMatrix, 236);
WEK_BILD_AT(timestampMode, 308);
WEK_BILD_AT(metadataMode, 312);
WEK_BILD_AT(conversionFactor, 314);
WEK_BILD_AT(cameraType, 316);
WEK_BILD_AT(darkOffset, 318);
WEK_BILD_AT(imageCounter, 320);
WEK_BILD_AT(timeDigits, 324);
WEK_BILD_AT(timeStatus, 327);
WEK_BILD_AT(exposureBase, 328);
WEK_BILD_AT(temperature, 330);
WEK_BILD_AT(exposure, 332);
WEK_BILD_AT(frameRate, 336);
WEK_BILD_AT(binningX, 340);
WEK_BILD_AT(binningY, 341);
WEK_BILD_AT(triggerMode, 342);
WEK_BILD_AT(syncValue, 343);
WEK_BILD_AT(pixelRate, 344);
WEK_BILD_AT(serialNumber, 348);
WEK_BILD_AT(syncStatus, 352);
WEK_BILD_AT(imageType, 353);
WEK_BILD_AT(colourPattern, 354);
WEK_BILD_AT(cameraSubtype, 356);
WEK_BILD_AT(eventNumber, 360);
WEK_BILD_AT(roiX0, 364);
WEK_BILD_AT(roiY0, 366);
WEK_BILD_AT(reserved368, 368);
WEK_BILD_AT(compressionFlags, 432);
WEK_BILD_AT(reserved436, 436);
WEK_BILD_AT(ditherSeed, 444);
WEK_BILD_AT(ditherPosition, 448);
WEK_BILD_AT(reserved452, 452);
WEK_BILD_AT(reserved456, 456);
WEK_BILD_AT(reserved512, 512);
#undef WEK_BILD_AT

// The header bytes of a record (what files store), and writing them back.
inline std::uint8_t* bild_header(Bild* b) { return reinterpret_cast<std::uint8_t*>(b) + 8; }
inline const std::uint8_t* bild_header(const Bild* b) {
  return reinterpret_cast<const std::uint8_t*>(b) + 8;
}

// Brings a header of any version up to 405 and forces every field with a known range back
// into it. Returns the version the header had before the call. Never fails.
int CheckBild(Bild* bild, unsigned alignment_hint, int default_bits);

}  // namespace wek::imgio
