// Saving one image through the image file library.
#pragma once

#include <cstdint>

#include "bild_fill.h"

namespace wek::capture {

// Image format codes of the image file library.
inline constexpr int kFormatGrey8 = 1;
inline constexpr int kFormatGrey16 = 2;
inline constexpr int kFormatColour24 = 0x100;
inline constexpr int kFormatColour32 = 0x200;
inline constexpr int kFormatColour48 = 0x400;

// A caller's image (the save exports).
std::uint32_t saveImage(void* image, std::uint16_t width, std::uint16_t height, int format,
                        bool top_down, const char* path, bool overwrite,
                        const MetaDataRecord* metadata);
// A recorded image with its record (the recorders' export).
std::uint32_t saveSingleFile(Bild* record, const char* path);

}  // namespace wek::capture
