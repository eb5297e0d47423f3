// The image record around every recorded image: filled from the camera's settings, its
// metadata, the time stamp in the first pixels or a caller's metadata record, and decoded
// into the caller's records.
#pragma once

#include <cstdint>

#include "wek/capture/wek_capture.h"
#include "wek/imgio/bild.h"

namespace wek::capture {

using wek::imgio::Bild;

// The fixed presets every record the recorder makes starts from (zeroed otherwise).
void presetBild(Bild* record);

void fillBildStructure(HANDLE camera, Bild* record);
void fillBildMetaData(HANDLE camera, Bild* record);
void fillBildFromStamp(Bild* record);
void fillBildTimeStamp(const MetaDataRecord* metadata, Bild* record);
void decodeTimeStamp(const Bild* record, TimeStampRecord* stamp);
void CopyMetaData(HANDLE camera, const Bild* record, MetaDataRecord* destination);
// The camera's metadata as the record's header keeps it (what an image file stores with the
// image), within the destination's size word; the reverse of fillBildTimeStamp.
void metadataFromBild(const Bild* record, MetaDataRecord* destination);
std::uint32_t getMetaImageCounter(const Bild* record);
// Copies the whole record but keeps the destination's pixel pointer.
void copyBild(Bild* destination, const Bild* source);

// Bytes of one pixel of the record (1 for images of up to 8 bits, else 2).
std::uint32_t pixelBytes(const Bild* record);
// Two BCD digits of a byte as a number.
constexpr std::uint32_t bcd(std::uint8_t v) { return (v >> 4) * 10u + (v & 0x0Fu); }

}  // namespace wek::capture
