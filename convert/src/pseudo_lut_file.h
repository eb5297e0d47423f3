// Pseudo-colour table files: 256 entries of three values, as bytes or as text, entry by
// entry or plane by plane.
#pragma once

#include <cstdint>
#include <string_view>

namespace wek::develop {

enum PseudoLutFormat {
  kLutBytesEntries = 0,  // bytes 3i, 3i + 1, 3i + 2 are entry i
  kLutBytesPlanes = 1,   // bytes i, 256 + i, 512 + i are entry i
  kLutTextEntries = 2,   // the first 768 numbers, in the order of format 0
  kLutTextPlanes = 3,    // the first 768 numbers, in the order of format 1
};

// Reads the file into 256 three-byte entries; 0 or a result code (file missing or shorter
// than 768 bytes, too few numbers, unknown format, no memory).
std::uint32_t read_pseudo_lut_file(const char* file_name, int format, std::uint8_t (&table)[768]);

// The numbers of a text table as they count: comments (';' to the end of the line) dropped,
// numbers split at runs of comma, blank, apostrophe and line end, each read as atoi reads it
// and cut to its low 8 bits. Carriage returns are line ends, so CR LF files read as LF files.
// Returns how many numbers were found (at most 768 are stored).
int parse_pseudo_lut_text(std::string_view text, std::uint8_t (&values)[768]);

}  // namespace wek::develop
