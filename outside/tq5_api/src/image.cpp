/*
 * Renders simulated camera images into a caller-supplied buffer. render_image fills the pixels
 * from the scene (a ramp, a uniform level or a left/right split) and writes the image counter into
 * the last row. It then optionally stamps the time as BCD pixels and/or as drawn text in the top
 * rows, and appends the raw metadata record after the pixels. Every pixel goes through put, which
 * writes a byte or a 16-bit word shifted by the alignment shift. Times come from wall_ns, which
 * local_parts splits into local calendar fields.
 */
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace wek::tq5 {
namespace {

// Writes value << shift at pixel index, truncated to the pixel width. Two-byte pixels go through
// memcpy in host byte order. Example: a 12-bit value 0xABC with shift 4 is stored as 0xABC0.
void put(void* image, std::size_t index, std::uint32_t value, std::uint32_t bpp, int shift) {
  if (bpp == 2) {
    auto v = static_cast<std::uint16_t>(value << shift);
    std::memcpy(static_cast<std::uint8_t*>(image) + index * 2, &v, 2);
  } else {
    static_cast<std::uint8_t*>(image)[index] = static_cast<std::uint8_t>(value << shift);
  }
}

struct LocalParts {
  int year, month, day, hour, minute, second, micro;
};

// Splits nanoseconds into seconds and a non-negative remainder, rounding toward minus infinity.
// For wall_ns = -1 the division gives sec 0 and ns -1, which is corrected to sec -1 and ns
// 999999999. localtime_r applies the local time zone, and micro is the remainder in whole
// microseconds.
LocalParts local_parts(std::int64_t wall_ns) {
  std::int64_t sec = wall_ns / 1'000'000'000;
  std::int64_t ns = wall_ns % 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    --sec;
  }
  std::time_t t = static_cast<std::time_t>(sec);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(ns / 1000)};
}

// 5 x 7 glyphs, one row a byte, bit 4 the leftmost column.
struct Glyph {
  char ch;
  std::uint8_t rows[7];
};
// Only these characters have glyphs; any other character, such as a space, finds none and is drawn
// as background. The letters cover every name in kMonths.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    // The point and the colon: 2 x 2 dots in columns 3 and 4.
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}},
    {':', {0x00, 0x06, 0x06, 0x00, 0x00, 0x06, 0x06}},
};

// Linear search; returns nullptr when the character has no glyph.
const Glyph* find_glyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.ch == c) return &g;
  }
  return nullptr;
}

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Bundles the destination and pixel format for the drawing helpers; fg is the largest value for
// the image's bit depth.
struct TextTarget {
  void* image;
  int width;
  std::uint32_t bpp;
  int shift;
  std::uint32_t fg;
};

// One 8 x 8 cell at column x: glyph columns 1..5, everything else background; the pixel right of
// the cell is set to background as well (the next cell overwrites it). Nothing is drawn beyond
// the end of a row: in an image exactly 288 pixels wide the last cell would reach into the next
// row.
void draw_cell(const TextTarget& t, int x, char c) {
  const Glyph* g = find_glyph(c);
  for (int r = 0; r < 8; ++r) {
    // Row 7 and every row of an unknown character stay blank, so each cell keeps a one-row gap
    // below the glyph.
    std::uint8_t bits = (g != nullptr && r < 7) ? g->rows[r] : 0;
    for (int col = 0; col <= 8 && x + col < t.width; ++col) {
      // Cell column 1 tests bit 0x10 and column 5 tests bit 0x01; columns 0, 6, 7 and 8 are always
      // background.
      bool on = col >= 1 && col <= 5 && (bits & (0x10 >> (col - 1))) != 0;
      put(t.image, static_cast<std::size_t>(r) * t.width + x + col, on ? t.fg : 0, t.bpp,
          on ? t.shift : 0);
    }
  }
}

// The 32 x 8 month glyph at columns 97..128: three letters from column 4.
void draw_month(const TextTarget& t, int month) {
  // A month outside 1..12 leaves the whole 32 x 8 block as background.
  const char* name = (month >= 1 && month <= 12) ? kMonths[month - 1] : nullptr;
  const int x0 = 97;
  for (int r = 0; r < 8; ++r) {
    for (int col = 0; col < 32; ++col) {
      bool on = false;
      if (name != nullptr && r < 7 && col >= 4) {
        // Example: col 12 gives letter 1 and lc 0, a background gap; col 13 gives letter 1 and lc
        // 1, bit 0x10. Columns 28..31 give letter 3 and stay blank.
        int letter = (col - 4) / 8;
        int lc = (col - 4) % 8;
        if (letter < 3 && lc >= 1 && lc <= 5) {
          const Glyph* g = find_glyph(name[letter]);
          on = g != nullptr && (g->rows[r] & (0x10 >> (lc - 1))) != 0;
        }
      }
      put(t.image, static_cast<std::size_t>(r) * t.width + x0 + col, on ? t.fg : 0, t.bpp,
          on ? t.shift : 0);
    }
  }
}

}  // namespace

// Casting to size_t before multiplying keeps width * height from overflowing int. Example: 2560 x
// 2160 at 16 bits is 11059200 bytes.
std::size_t image_bytes(const ImageInfo& info) {
  return static_cast<std::size_t>(info.width) * info.height * bytes_per_pixel(info.bits);
}

std::size_t image_bytes_with_metadata(const ImageInfo& info) {
  std::size_t n = image_bytes(info);
  // The block is counted in pixels, so at more than 8 bits it takes twice WEK_METADATA_PIXELS
  // bytes.
  if (info.metadata_mode == 1) n += WEK_METADATA_PIXELS * bytes_per_pixel(info.bits);
  return n;
}

// Stores the counter as its last eight decimal digits in four BCD bytes, lowest pair first:
// 12345678 becomes 0x78, 0x56, 0x34, 0x12. Microseconds become three pairs, lowest first, and the
// year keeps two digits counted from 2000.
void fill_metadata_time(WEK_MetaDataRecord& meta, std::uint32_t counter, std::int64_t wall_ns) {
  LocalParts p = local_parts(wall_ns);
  std::uint32_t c = counter % 100000000u;
  for (int i = 0; i < 4; ++i) {
    meta.imageCounter[i] = to_bcd(c % 100);
    c /= 100;
  }
  unsigned us = static_cast<unsigned>(p.micro);
  for (int i = 0; i < 3; ++i) {
    meta.microseconds[i] = to_bcd(us % 100);
    us /= 100;
  }
  meta.second = to_bcd(static_cast<unsigned>(p.second));
  meta.minute = to_bcd(static_cast<unsigned>(p.minute));
  meta.hour = to_bcd(static_cast<unsigned>(p.hour));
  meta.day = to_bcd(static_cast<unsigned>(p.day));
  meta.month = to_bcd(static_cast<unsigned>(p.month));
  meta.year = to_bcd(static_cast<unsigned>((p.year - 2000) % 100));
}

void stamp_bcd(void* image, int width, int height, std::uint16_t bits, int shift,
               std::uint32_t counter, std::int64_t wall_ns) {
  // The stamp needs 14 pixels in the first row, so the image must be at least 14 pixels wide.
  if (width <= 13 || height < 1) return;
  LocalParts p = local_parts(wall_ns);
  // The values run most significant first: the counter as four digit pairs, the century, the year,
  // month, day, hour, minute, second, then microseconds as three pairs. Example: counter 1234567
  // gives 01, 23, 45, 67, and 123456 µs gives 12, 34, 56.
  const unsigned values[14] = {
      counter / 1000000 % 100, counter / 10000 % 100, counter / 100 % 100, counter % 100,
      static_cast<unsigned>(p.year / 100), static_cast<unsigned>(p.year % 100),
      static_cast<unsigned>(p.month), static_cast<unsigned>(p.day),
      static_cast<unsigned>(p.hour), static_cast<unsigned>(p.minute),
      static_cast<unsigned>(p.second), static_cast<unsigned>(p.micro / 10000),
      static_cast<unsigned>(p.micro / 100 % 100), static_cast<unsigned>(p.micro % 100)};
  const std::uint32_t bpp = bytes_per_pixel(bits);
  for (int i = 0; i < 14; ++i) put(image, static_cast<std::size_t>(i), to_bcd(values[i]), bpp, shift);
}

void stamp_text(void* image, int width, int height, std::uint16_t bits, int shift,
                std::uint32_t counter, std::int64_t wall_ns) {
  // The text occupies rows 0..7 and columns 17..287, so smaller images get no stamp.
  if (width < 288 || height < 80) return;
  LocalParts p = local_parts(wall_ns);
  const std::uint32_t bpp = bytes_per_pixel(bits);
  // Example: 14 bits gives fg 16383, which put then shifts like any pixel.
  const std::uint32_t fg = (1u << bits) - 1u;
  TextTarget t{image, width, bpp, shift, fg};
  char text[40];
  // Padded to at least seven digits, but only the first seven characters are drawn, so 12345678
  // appears as 1234567.
  std::snprintf(text, sizeof text, "%07lld", static_cast<long long>(counter));
  for (int i = 0; i < 7; ++i) draw_cell(t, 17 + 8 * i, text[i]);
  draw_cell(t, 73, ' ');
  // Layout: day at 81 and 89, month at 97..128, "YYYY HH:MM:SS." as 14 cells from 129, and
  // microseconds as six cells from 241.
  std::snprintf(text, sizeof text, "%02d", p.day % 100);
  draw_cell(t, 81, text[0]);
  draw_cell(t, 89, text[1]);
  draw_month(t, p.month);
  std::snprintf(text, sizeof text, "%04d %02d:%02d:%02d.", p.year % 10000, p.hour, p.minute,
                p.second);
  for (int i = 0; i < 14; ++i) draw_cell(t, 129 + 8 * i, text[i]);
  std::snprintf(text, sizeof text, "%06d", p.micro % 1000000);
  for (int i = 0; i < 6; ++i) draw_cell(t, 241 + 8 * i, text[i]);
}

std::uint32_t render_image(const ImageInfo& info, std::uint16_t alignment, void* dst,
                           std::size_t size) {
  // A failed image returns its status and leaves dst untouched.
  if (info.fail_status != 0) return info.fail_status;
  const std::size_t need = image_bytes(info);
  if (dst == nullptr || size < need) return WEK_ERROR_DRIVER_BUFFER_DMASIZE;
  const std::uint32_t bpp = bytes_per_pixel(info.bits);
  const int shift = alignment_shift(info.bits, alignment);
  const std::uint32_t maxv = (1u << info.bits) - 1u;
  // Exposure as a fraction of saturation, capped at 1; a saturation of 0 counts as full. Example:
  // 5 ms over 10 ms gives 0.5, so a 14-bit ramp starts at level 8191.
  const double fraction =
      info.saturation_ns == 0
          ? 1.0
          : std::min(1.0, static_cast<double>(info.exposure_ns) / static_cast<double>(info.saturation_ns));
  const int w = info.width, h = info.height;
  // Clears the follow-exposure flag so that only the base scene kind is compared.
  const std::uint32_t kind = info.scene.kind & ~WEK_SIM_SCENE_FOLLOWS_EXPOSURE;
  if (kind == WEK_SIM_SCENE_RAMP) {
    const auto level = static_cast<std::uint32_t>(fraction * maxv);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Adds 0..7, varying along diagonals and with the counter so successive images differ,
        // then clamps to maxv.
        std::uint32_t v = std::min<std::uint32_t>(maxv, level + ((x + y + info.counter) & 7u));
        put(dst, static_cast<std::size_t>(y) * w + x, v, bpp, shift);
      }
    }
  } else {
    // Uniform, or split into a left and a right half.
    const bool follows = (info.scene.kind & WEK_SIM_SCENE_FOLLOWS_EXPOSURE) != 0;
    // Levels are scaled by the exposure fraction only when the follow flag is set, and are always
    // clamped to maxv.
    auto scaled = [&](std::uint32_t level) {
      const double v = follows ? level * fraction : level;
      return static_cast<std::uint32_t>(std::min<double>(v, maxv));
    };
    const std::uint32_t left = scaled(info.scene.level1);
    // Every kind other than split uses level1 across the whole image. With an odd width such as 5,
    // columns 0..1 are left and 2..4 are right.
    const std::uint32_t right = kind == WEK_SIM_SCENE_SPLIT ? scaled(info.scene.level2) : left;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        put(dst, static_cast<std::size_t>(y) * w + x, x < w / 2 ? left : right, bpp, shift);
    }
  }
  // The image number in the first pixels of the last row.
  for (int i = 0; i < 4 && i < w; ++i) {
    // Counter bytes go in lowest first and are clamped to maxv, so at fewer than 8 bits large
    // bytes saturate.
    std::uint32_t b = (info.counter >> (8 * i)) & 0xFF;
    put(dst, static_cast<std::size_t>(h - 1) * w + i, std::min(b, maxv), bpp, shift);
  }
  // Mode 2 draws both stamps; the text starts at column 17, so it does not cover the 14 BCD
  // pixels.
  if (info.timestamp_mode == 1 || info.timestamp_mode == 2)
    stamp_bcd(dst, w, h, info.bits, shift, info.counter, info.wall_ns);
  if (info.timestamp_mode == 2 || info.timestamp_mode == 3)
    stamp_text(dst, w, h, info.bits, shift, info.counter, info.wall_ns);
  // Without room for the block, the metadata is skipped and the status is still 0.
  if (info.metadata_mode == 1 && size >= image_bytes_with_metadata(info)) {
    std::uint8_t raw[sizeof(WEK_MetaDataRecord)];
    // Copied byte by byte so that each record byte becomes one pixel following the last image row.
    std::memcpy(raw, &info.meta, sizeof raw);
    // Each byte holds at most 8 bits; for 8-bit images it fills the whole pixel.
    for (std::size_t i = 0; i < sizeof raw; ++i)
      put(dst, static_cast<std::size_t>(w) * h + i, raw[i], bpp, bpp == 2 ? shift : 0);
  }
  return 0;
}

}  // namespace wek::tq5
