/*
 * Writes a frame counter and the local time into an image buffer, either as BCD values in the
 * first 14 pixels of row 0 or as text drawn over the top 8 rows. stampBcd and stampText choose a
 * byte or 16-bit pixel form by the target's bits, templates do the work, and every pixel goes
 * through putPixel, which drops writes past the buffer's length. Digits come from 6-column shapes
 * padded into 8-column cells by glyphRow, month names from three letter shapes joined by
 * monthGlyphRow, and the date fields from stampTime.
 */
#include "timestamp.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace gcbridge {
namespace {

// Six-column shapes over rows 0 to 6.
struct Shape {
  char c;
  const char* rows[7];
};

constexpr Shape kDigits[] = {
    {'0', {" #### ", "#    #", "#   ##", "# ## #", "##   #", "#    #", " #### "}},
    {'1', {"  ##  ", " ###  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", " #### "}},
    {'2', {" #### ", "#    #", "     #", "   ## ", " ##   ", "#     ", "######"}},
    {'3', {" #### ", "#    #", "     #", "  ### ", "     #", "#    #", " #### "}},
    {'4', {"   ## ", "  # # ", " #  # ", "#   # ", "######", "    # ", "    # "}},
    {'5', {"######", "#     ", "##### ", "     #", "     #", "#    #", " #### "}},
    {'6', {" #### ", "#     ", "##### ", "#    #", "#    #", "#    #", " #### "}},
    {'7', {"######", "     #", "    # ", "   #  ", "  #   ", "  #   ", "  #   "}},
    {'8', {" #### ", "#    #", "#    #", " #### ", "#    #", "#    #", " #### "}},
    {'9', {" #### ", "#    #", "#    #", " #####", "     #", "    # ", " ###  "}},
};

// Holds every letter of the names in kMonths; a letter not found would draw as six blank columns.
constexpr Shape kLetters[] = {
    {'A', {"  ##  ", " #  # ", "#    #", "#    #", "######", "#    #", "#    #"}},
    {'B', {"##### ", "#    #", "#    #", "##### ", "#    #", "#    #", "##### "}},
    {'C', {" #### ", "#    #", "#     ", "#     ", "#     ", "#    #", " #### "}},
    {'D', {"##### ", "#    #", "#    #", "#    #", "#    #", "#    #", "##### "}},
    {'E', {"######", "#     ", "#     ", "##### ", "#     ", "#     ", "######"}},
    {'F', {"######", "#     ", "#     ", "##### ", "#     ", "#     ", "#     "}},
    {'G', {" #### ", "#    #", "#     ", "#  ###", "#    #", "#    #", " #### "}},
    {'J', {"  ####", "    # ", "    # ", "    # ", "    # ", "#   # ", " ###  "}},
    {'L', {"#     ", "#     ", "#     ", "#     ", "#     ", "#     ", "######"}},
    {'M', {"#    #", "##  ##", "# ## #", "#    #", "#    #", "#    #", "#    #"}},
    {'N', {"#    #", "##   #", "# #  #", "#  # #", "#   ##", "#    #", "#    #"}},
    {'O', {" #### ", "#    #", "#    #", "#    #", "#    #", "#    #", " #### "}},
    {'P', {"##### ", "#    #", "#    #", "##### ", "#     ", "#     ", "#     "}},
    {'R', {"##### ", "#    #", "#    #", "##### ", "#  #  ", "#   # ", "#    #"}},
    {'S', {" #### ", "#    #", "#     ", " #### ", "     #", "#    #", " #### "}},
    {'T', {"######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
    {'U', {"#    #", "#    #", "#    #", "#    #", "#    #", "#    #", " #### "}},
    {'V', {"#    #", "#    #", "#    #", "#    #", "#    #", " #  # ", "  ##  "}},
    {'Y', {"#    #", " #  # ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
};

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

const Shape* findShape(const Shape* table, std::size_t n, char c) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].c == c) return &table[i];
  return nullptr;
}

// '.' fills two middle columns in rows 5 and 6; ':' adds the same in rows 1 and 2.
std::string dots(int row, bool upper) {
  const bool lower = row == 5 || row == 6;
  const bool top = upper && (row == 1 || row == 2);
  return (lower || top) ? "   ##   " : "        ";
}

// MSB alignment moves a value of `bits` bits to the top of the pixel, so 12 bits in a 16-bit pixel
// shift by 4; LSB alignment, or bits at or above the pixel width, shift by 0.
unsigned shiftFor(const StampTarget& t, bool bytePixels) {
  if (t.alignment != 0) return 0;
  const std::uint64_t full = bytePixels ? 8 : 16;
  return t.bits < full ? static_cast<unsigned>(full - t.bits) : 0u;
}

template <typename Pixel>
void putPixel(const StampTarget& t, std::uint64_t index, unsigned value) {
  if ((index + 1) * sizeof(Pixel) > t.length) return;  // never past the caller's buffer
  const Pixel v = static_cast<Pixel>(value);
  std::memcpy(static_cast<std::uint8_t*>(t.data) + index * sizeof(Pixel), &v, sizeof v);
}

// The largest `bits`-bit value, shifted by shiftFor and cut to the pixel width: 12 bits with MSB
// alignment give 0xFFF0, and bits 0 gives a full pixel. Capping at 32 bits keeps the 64-bit shift
// in range.
template <typename Pixel>
unsigned foreground(const StampTarget& t) {
  constexpr bool bytePixels = sizeof(Pixel) == 1;
  const std::uint64_t bits = t.bits == 0 ? (bytePixels ? 8 : 16) : t.bits;
  const std::uint64_t maximum = bits >= 32 ? 0xFFFFFFFFu : ((std::uint64_t{1} << bits) - 1);
  return static_cast<unsigned>(static_cast<Pixel>(maximum << shiftFor(t, bytePixels)));
}

template <typename Pixel>
void drawRows(const StampTarget& t, std::uint64_t column, const std::string (&rows)[8], std::size_t cellWidth) {
  const unsigned fg = foreground<Pixel>(t);
  for (std::uint64_t r = 0; r < 8; ++r) {
    const std::string& text = rows[r];
    for (std::size_t i = 0; i < cellWidth; ++i)
      putPixel<Pixel>(t, r * t.width + column + i, (i < text.size() && text[i] == '#') ? fg : 0u);
    putPixel<Pixel>(t, r * t.width + column + cellWidth, 0u);
  }
}

template <typename Pixel>
void drawGlyph(const StampTarget& t, std::uint64_t column, char c) {
  std::string rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = glyphRow(c, r);
  drawRows<Pixel>(t, column, rows, 8);
}

template <typename Pixel>
void drawMonth(const StampTarget& t, const std::string& month) {
  // Text that does not parse as a number leaves m at 0, which monthGlyphRow draws as blank
  // columns. Column 97 follows the two day cells starting at 81.
  int m = 0;
  if (std::sscanf(month.c_str(), "%d", &m) != 1) m = 0;
  std::string rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = monthGlyphRow(m, r);
  drawRows<Pixel>(t, 97, rows, 32);
}

// 59 becomes 0x59; every value stampBcdAs passes is 0 to 99 after its % 100 or range.
unsigned bcd(std::uint64_t v) { return static_cast<unsigned>((v / 10) * 16 + v % 10); }

template <typename Pixel>
void stampBcdAs(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) {
  if (t.width <= 13) return;
  const StampTime tm = stampTime(ns);
  const std::uint64_t us = static_cast<std::uint64_t>(tm.microseconds);
  // The counter becomes four two-digit groups, 12345678 giving 12, 34, 56, 78, followed by
  // century, year, month, day, hour, minute, second and microseconds as three two-digit groups.
  const std::uint64_t values[14] = {counter / 1000000 % 100, counter / 10000 % 100, counter / 100 % 100, counter % 100,
                                    static_cast<std::uint64_t>(tm.year / 100 % 100), static_cast<std::uint64_t>(tm.year % 100),
                                    static_cast<std::uint64_t>(tm.month), static_cast<std::uint64_t>(tm.day),
                                    static_cast<std::uint64_t>(tm.hour), static_cast<std::uint64_t>(tm.minute),
                                    static_cast<std::uint64_t>(tm.second), us / 10000, us / 100 % 100, us % 100};
  const unsigned s = shiftFor(t, sizeof(Pixel) == 1);
  // Each BCD value is shifted like the foreground, and the cast keeps only the pixel's low bits.
  for (std::uint64_t i = 0; i < 14; ++i) putPixel<Pixel>(t, i, static_cast<Pixel>(bcd(values[i]) << s));
}

// Draws every cell of a field; cells past the end of a shorter text get the background.
template <typename Pixel>
void drawText(const StampTarget& t, std::uint64_t column, const char* text, std::size_t cells) {
  bool ended = false;
  for (std::size_t i = 0; i < cells; ++i) {
    // The short-circuit stops text from being read past its terminator.
    ended = ended || text[i] == '\0';
    drawGlyph<Pixel>(t, column + 8 * i, ended ? '\0' : text[i]);
  }
}

template <typename Pixel>
void stampTextAs(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) {
  // Text fields run from column 17 to about 288 and 8 rows are drawn, so smaller images get no
  // text. Layout: counter 17 to 72, blank cell 73, day 81, month 97 to 128, year and time from
  // 129, microseconds from 241.
  if (t.width < 288 || t.height < 80) return;
  const StampTime tm = stampTime(ns);
  char buffer[64];
  // A counter of more than seven digits shows only its first seven: 12345678 appears as 1234567.
  std::snprintf(buffer, sizeof buffer, "%07lld", static_cast<long long>(counter));
  drawText<Pixel>(t, 17, buffer, 7);
  drawGlyph<Pixel>(t, 73, ' ');
  std::snprintf(buffer, sizeof buffer, "%d", tm.day);
  drawText<Pixel>(t, 81, buffer, 2);
  std::snprintf(buffer, sizeof buffer, "%02d", tm.month);
  drawMonth<Pixel>(t, buffer);
  std::snprintf(buffer, sizeof buffer, "%04d %02d:%02d:%02d.", tm.year, tm.hour, tm.minute, tm.second);
  drawText<Pixel>(t, 129, buffer, 14);
  std::snprintf(buffer, sizeof buffer, "%06d", tm.microseconds);
  drawText<Pixel>(t, 241, buffer, 6);
}

}  // namespace

// The seconds go through localtime_r and strftime into digits that are read back into the fields;
// the remainder gives microseconds, so ns ending in 123456789 yields 123456.
StampTime stampTime(std::uint64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000u);
  std::tm local{};
  localtime_r(&seconds, &local);
  char digits[32];
  std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
  StampTime t{};
  std::sscanf(digits, "%4d%2d%2d%2d%2d%2d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
  t.microseconds = static_cast<int>(ns % 1000000000u / 1000u);
  return t;
}

// Row 7, rows outside 0 to 7 and characters with no shape give 8 spaces; a digit row is its
// 6-column shape with one space on each side.
std::string glyphRow(char c, int row) {
  if (row < 0 || row > 7) return std::string(8, ' ');
  if (c == '.') return dots(row, false);
  if (c == ':') return dots(row, true);
  const Shape* s = findShape(kDigits, std::size(kDigits), c);
  if (!s || row == 7) return std::string(8, ' ');
  return std::string(" ") + s->rows[row] + " ";
}

// Four spaces, then each letter's 6 columns plus 2 spaces: 28 characters padded to 32. Row 7 is
// blank.
std::string monthGlyphRow(int month, int row) {
  if (month < 1 || month > 12 || row < 0 || row > 6) return std::string(32, ' ');
  std::string text(4, ' ');
  for (const char* p = kMonths[month - 1]; *p; ++p) {
    const Shape* s = findShape(kLetters, std::size(kLetters), *p);
    text += s ? s->rows[row] : "      ";
    text += "  ";
  }
  text.resize(32, ' ');
  return text;
}

void drawGlyph8(const StampTarget& t, std::uint64_t column, char c) { drawGlyph<std::uint8_t>(t, column, c); }
void drawGlyph16(const StampTarget& t, std::uint64_t column, char c) { drawGlyph<std::uint16_t>(t, column, c); }
void drawMonth8(const StampTarget& t, const std::string& month) { drawMonth<std::uint8_t>(t, month); }
void drawMonth16(const StampTarget& t, const std::string& month) { drawMonth<std::uint16_t>(t, month); }
void stampBcd8(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) { stampBcdAs<std::uint8_t>(t, counter, ns); }
void stampBcd16(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) { stampBcdAs<std::uint16_t>(t, counter, ns); }
void stampText8(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) { stampTextAs<std::uint8_t>(t, counter, ns); }
void stampText16(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) { stampTextAs<std::uint16_t>(t, counter, ns); }

// bits 0 and anything above 8 take the 16-bit path, where foreground treats 0 as 16 bits.
void stampBcd(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) {
  if (t.bits >= 1 && t.bits <= 8) stampBcd8(t, counter, ns);
  else stampBcd16(t, counter, ns);
}

void stampText(const StampTarget& t, std::uint64_t counter, std::uint64_t ns) {
  if (t.bits >= 1 && t.bits <= 8) stampText8(t, counter, ns);
  else stampText16(t, counter, ns);
}

}  // namespace gcbridge
