// Expansion of camera-compressed 12-bit images: the packed codes (4 pixels in 3 16-bit
// words) are looked up in a square-root-like expansion table, with a reproducible dither
// from the record's seed and position, and written back as 16-bit samples in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wek/imgio/bild.h"

namespace wek::imgio {

class CImageExpander {
 public:
  static constexpr std::size_t kDitherLength = 0x20000;
  static constexpr int kCodeRows = 4096 + 19;
  static constexpr int kSubEntries = 32;
  static constexpr int kZeroRows = 4;  // rows before code 0, for negative dither offsets
  static constexpr std::uint32_t kExpandedFlag = 0x80000000u;
  static constexpr int kPositionWrap = 49999;

  // Expands the record's image in place and sets bit 31 of its compressionFlags; 0.
  // Refuses (container error 9, record and pixels untouched) a size that is not a positive
  // multiple of 16 wide, a buffer too small for width x height 16-bit samples (when
  // `buffer_bytes` is given) and a dither position that would leave the dither table.
  int Decompress(Bild* bild, std::size_t buffer_bytes = SIZE_MAX);

  // Frees the tables and the work buffer.
  void Reset();

  // The table builders, exposed for tests.
  static std::vector<std::uint16_t> BuildCodeTable(int input_bits, int output_bits);
  static std::vector<std::uint8_t> BuildDitherTable(unsigned mask, std::size_t length, std::int32_t seed);

  bool HasTables() const { return !dither_.empty(); }
  std::int32_t TableSeed() const { return seed_; }

 private:
  std::vector<std::uint8_t> dither_;
  std::vector<std::uint16_t> table_;
  std::int32_t seed_ = 0;
  std::vector<std::uint16_t> work_;
};

}  // namespace wek::imgio
