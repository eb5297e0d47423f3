// The driver's own time stamp for cameras that write none: a BCD block in the first 14
// pixels and a text line over the top 8 rows, drawn into the caller's copy of the image.
// Every write stays inside the caller's buffer, whatever image size the stream was set up
// for.
#pragma once

#include <cstdint>
#include <string>

namespace gcbridge {

struct StampTarget {
  void* data;                // the caller's buffer
  std::uint64_t length;      // its length in bytes
  std::uint64_t width;       // image width and height in pixels
  std::uint64_t height;
  std::uint64_t bits;        // bits per pixel: 1 to 8 are byte pixels, others 16-bit
  std::uint16_t alignment;   // 0 MSB, 1 LSB
};

// Nanoseconds since 1970 as local time: "%Y%m%d%H%M%S" digits and the microseconds.
struct StampTime {
  int year, month, day, hour, minute, second;
  int microseconds;
};
StampTime stampTime(std::uint64_t ns);

void stampBcd8(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);
void stampBcd16(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);
void stampText8(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);
void stampText16(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);
// The 8- or 16-bit form by the target's bits per pixel.
void stampBcd(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);
void stampText(const StampTarget& t, std::uint64_t counter, std::uint64_t ns);

void drawGlyph8(const StampTarget& t, std::uint64_t column, char c);
void drawGlyph16(const StampTarget& t, std::uint64_t column, char c);
void drawMonth8(const StampTarget& t, const std::string& month);
void drawMonth16(const StampTarget& t, const std::string& month);

// Row 0 to 7 of a character's glyph, 8 characters of "#" and " ".
std::string glyphRow(char c, int row);
// Row 0 to 7 of a month's glyph (1 to 12), 32 characters.
std::string monthGlyphRow(int month, int row);

}  // namespace gcbridge
