// The format work of the Q16 plug-in: file information, loading and saving, on paths.
#pragma once

#include <cstdint>

#include "q16_format.h"

namespace wek::fq16 {

// Writes the record's image (format 2 only). Sets the caller's record to version 405 and, for
// a single image, its second display set to the first, as the file stores it.
std::uint32_t SaveImage(Bild* record, int format, const char* file);

// Fills the record's header from the file.
std::uint32_t ReadFileInfo(Bild* record, const char* file);

// Fills the record's header and its pixel buffer, which holds width x height pixels of the
// size ReadFileInfo reports (format 2 only).
std::uint32_t LoadImage(Bild* record, int format, const char* file);

}  // namespace wek::fq16
