// The format work of the TIFF plug-in: file information, loading and saving, on paths.
#pragma once

#include <cstdint>
#include <string>

#include "tif_format.h"

namespace wek::ftif {

// Fills the record's header from the file: cleared, then width, height and bits per pixel.
std::uint32_t ReadFileInfo(Bild* record, const char* file);

// Reads the image into the record's pixel buffer, which holds width x height 16-bit values
// of the file's size (as ReadFileInfo reports it), and fills the record's header.
std::uint32_t LoadImage(Bild* record, const char* file);

// Writes one image. `upper` is the alignment option for 16-bit pixels; `host_name` goes into
// the Software text. The caller's pixels are never changed.
std::uint32_t SaveImage(Bild* record, int format, const void* pixels, const char* file,
                        std::uint32_t flags, bool upper, const std::string& host_name);

}  // namespace wek::ftif
