/*
 * Expands camera-compressed images in which each pixel is a 12-bit code, packed four codes to six
 * bytes. A lookup table turns each code into a 16-bit value, and for every row after the first, a
 * pseudo-random dither table offsets the lookup. Decompress keeps both tables and a work buffer in
 * the object and rebuilds the tables only when the record's dither seed changes. Reset drops all
 * three.
 */
#include "wek/imgio/expander.h"

#include <cmath>
#include <cstring>

#include "wek/imgio/byte_order.h"
#include "wek/imgio/container_format.h"

namespace wek::imgio {

// Each entry comes from a linear congruential step on a 32-bit state that wraps modulo 2^32,
// keeping bits 16 to 30 under the mask. The same seed therefore always gives the same table.
std::vector<std::uint8_t> CImageExpander::BuildDitherTable(unsigned mask, std::size_t length,
                                                           std::int32_t seed) {
  std::vector<std::uint8_t> t(length);
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  for (std::size_t n = 0; n < length; ++n) {
    state = state * 214013u + 2531011u;
    t[n] = static_cast<std::uint8_t>(((state >> 16) & 0x7FFF) & mask);
  }
  return t;
}

std::vector<std::uint16_t> CImageExpander::BuildCodeTable(int input_bits, int output_bits) {
  const int codes = 1 << input_bits;                                             // 4096
  const int linear = static_cast<int>(std::lround(std::pow(codes / std::sqrt(double(1 << output_bits)), 2)));  // 256
  const int sub = 2 * codes / linear;                                            // 32
  // In Decompress a signed dither offset can reach up to 128 entries before code 0's first entry
  // and up to 127 after a code's first entry. The zero entries before code 0 and the extra entries
  // after the last code keep those reads inside the vector.
  const int rows = codes + 19;  // including the zero rows before code 0
  const std::uint32_t top = (1u << output_bits) - 1;                             // 65535
  const double divisor = double(linear) * 1022.0;
  std::vector<std::uint16_t> t(static_cast<std::size_t>(rows) * sub, 0);  // rows 0..3 stay zero
  const std::size_t base = static_cast<std::size_t>(kZeroRows) * sub;
  auto at = [&](std::size_t code_index) -> std::uint16_t& { return t[base + code_index]; };

  // Codes 0 to 251 map linearly: their first 28 sub-entries give the code itself and the last four
  // give the next code.
  for (int code = 0; code < linear - 4; ++code)
    for (int s = 0; s < sub; ++s) at(code * sub + s) = static_cast<std::uint16_t>(s < 28 ? code : code + 1);
  // The four codes before the quadratic part blend into it.
  struct Run { int code, from, to, value; };
  static const Run kBlend[] = {
      {252, 0, 24, 252}, {252, 25, 29, 253}, {252, 30, 31, 254},
      {253, 0, 21, 253}, {253, 22, 23, 254}, {253, 24, 27, 255}, {253, 28, 31, 256},
      {254, 0, 20, 254}, {254, 21, 22, 255}, {254, 23, 29, 256}, {254, 30, 31, 257},
      {255, 0, 16, 255}, {255, 17, 20, 256}, {255, 21, 24, 257}, {255, 25, 27, 258},
      {255, 28, 30, 259}, {255, 31, 31, 260}};
  for (const Run& r : kBlend)
    for (int s = r.from; s <= r.to; ++s) at(r.code * sub + s) = static_cast<std::uint16_t>(r.value);

  const std::size_t fill_end = static_cast<std::size_t>(codes + 10) * sub;
  std::size_t i = static_cast<std::size_t>(linear) * sub;
  for (; i < fill_end; ++i) {
    // The value grows with the square of the index. At i = 8192 (code 256), 8192²/(256·1022) + 0.5
    // ≈ 257.0. The value first hits 65535 at i = 130943, and the rest up to fill_end is then set
    // to the top.
    const double d = double(i) * double(i) / divisor + 0.5;
    const std::uint32_t v = d >= top ? top : static_cast<std::uint32_t>(d);
    at(i) = static_cast<std::uint16_t>(v);
    if (v == top) break;
  }
  for (; i < fill_end; ++i) at(i) = static_cast<std::uint16_t>(top);
  return t;
}

// Emptying the dither table makes the next Decompress rebuild both tables, because it tests for
// emptiness before comparing seeds.
void CImageExpander::Reset() {
  dither_.clear();
  dither_.shrink_to_fit();
  table_.clear();
  table_.shrink_to_fit();
  work_.clear();
  work_.shrink_to_fit();
  seed_ = 0;
}

int CImageExpander::Decompress(Bild* bild, std::size_t buffer_bytes) {
  if (bild == nullptr || bild->pixels == nullptr) return kMMInvalidFile;
  const std::int64_t w = bild->width;
  const std::int64_t h = bild->height;
  // Later rows go in groups of 16 pixels and the first row in groups of 8, so the width must be a
  // multiple of 16.
  if (w <= 0 || h <= 0 || w % 16 != 0) return kMMInvalidFile;
  const std::uint64_t samples = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (samples > SIZE_MAX / 2 || samples * 2 > buffer_bytes) return kMMInvalidFile;
  // The dither position only wraps after a whole row, so each row reads up to `w` entries
  // past its start: the start and every wrapped position must leave room for a row.
  const std::int64_t p0 = bild->ditherPosition;
  if (p0 < 0 || p0 + 4 + w > static_cast<std::int64_t>(kDitherLength) ||
      kPositionWrap + w > static_cast<std::int64_t>(kDitherLength))
    return kMMInvalidFile;

  if (dither_.empty() || seed_ != bild->ditherSeed) {
    seed_ = bild->ditherSeed;
    dither_ = BuildDitherTable(0xFF, kDitherLength, seed_);
    table_ = BuildCodeTable(12, 16);
  }
  // The work buffer only grows. Results go there first because they are larger than the packed
  // bytes that later rows still have to read.
  if (work_.size() < samples) work_.assign(samples, 0);

  const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(bild->pixels);
  const std::size_t in_row = static_cast<std::size_t>(w) * 3 / 2;  // bytes of packed codes
  const std::uint16_t* table = table_.data() + static_cast<std::size_t>(kZeroRows) * kSubEntries;
  std::int64_t p = p0;

  // Example: the words 0x1234, 0x5678 and 0x9ABC give the codes 0x123, 0x456, 0x789 and 0xABC.
  auto codes_of = [](const std::uint8_t* g, int (&c)[4]) {
    const std::uint32_t w0 = load_le16(g), w1 = load_le16(g + 2), w2 = load_le16(g + 4);
    c[0] = static_cast<int>(w0 >> 4);
    c[1] = static_cast<int>(((w0 & 0xF) << 8) | (w1 >> 8));
    c[2] = static_cast<int>(((w1 & 0xFF) << 4) | (w2 >> 12));
    c[3] = static_cast<int>(w2 & 0xFFF);
  };

  for (std::int64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = in + static_cast<std::size_t>(y) * in_row;
    std::uint16_t* dst = work_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    int c[4];
    if (y == 0) {
      // First row: groups of 8 pixels, no dither.
      for (std::int64_t g = 0; g < w / 8; ++g) {
        for (int half = 0; half < 2; ++half) {
          codes_of(src + g * 12 + half * 6, c);
          for (int k = 0; k < 4; ++k) dst[g * 8 + half * 4 + k] = table[c[k] * kSubEntries];
        }
        if (g == 2) p += 4;
      }
    } else {
      for (std::int64_t g = 0; g < w / 16; ++g) {
        for (int part = 0; part < 4; ++part) {
          codes_of(src + g * 24 + part * 6, c);
          for (int k = 0; k < 4; ++k) {
            const int j = part * 4 + k;
            // Read as signed, a dither byte moves the lookup from -128 to 127 entries around the
            // code's first entry.
            const int d = static_cast<std::int8_t>(dither_[static_cast<std::size_t>(p + j)]);
            dst[g * 16 + j] = table[c[k] * kSubEntries + d];
          }
        }
        p += 16;
      }
    }
    // This brings p back into 1..kPositionWrap: kPositionWrap + 5 becomes 5, and 2·kPositionWrap
    // becomes kPositionWrap.
    if (p > kPositionWrap) p -= ((p - 1) / kPositionWrap) * kPositionWrap;
  }

  bild->compressionFlags |= kExpandedFlag;
  std::memcpy(bild->pixels, work_.data(), samples * 2);
  return 0;
}

}  // namespace wek::imgio
