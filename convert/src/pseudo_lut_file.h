// Pseudo-colour table files: 256 entries of three values, as bytes or as text, entry by
// entry or plane by plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wek::develop {

enum PseudoLutFormat {
  kLutBytesEntries = 0,  // bytes 3i, 3i + 1, 3i + 2 are entry i
  kLutBytesPlanes = 1,   // bytes i, 256 + i, 512 + i are entry i
  kLutTextEntries = 2,   // the first 768 numbers, in the order of format 0
  kLutTextPlanes = 3,    // the first 768 numbers, in the order of format 1
};

// The largest text table read: room for the 768 numbers with a long comment on every line.
// Larger text files are refused rather than read, whatever they hold.
constexpr std::size_t kMaxPseudoLutTextBytes = std::size_t{1} << 20;

// Reads the file into 256 three-byte entries; 0 or a result code (file missing, not a regular
// file, shorter than 768 bytes or a text file larger than kMaxPseudoLutTextBytes, too few
// numbers, unknown format, no memory). The byte formats read only the first 768 bytes.
std::uint32_t read_pseudo_lut_file(const char* file_name, int format, std::uint8_t (&table)[768]);

// The numbers of a text table as they count: comments (';' to the end of the line) dropped,
// numbers split at runs of comma, blank, apostrophe and line end, each read as atoi reads it
// and cut to its low 8 bits. Carriage returns are line ends, so CR LF files read as LF files.
// Stops after the 768th number; returns how many were found.
int parse_pseudo_lut_text(std::string_view text, std::uint8_t (&values)[768]);

}  // namespace wek::develop
