// Writing single-image TIFF files: 8-bit grey, 16-bit grey with the image record, 24-bit and
// 48-bit colour, uncompressed, one strip per row. The caller's pixels are only read: row order,
// colour order and alignment are changed in a private row buffer on the way to the file.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "tif_io.h"
#include "wek/imgio/byte_order.h"
#include "wek/plugin/contract.h"
#include "wek/plugin/writer_support.h"

namespace wek::ftif {
namespace {

using wek::plugin::kFlagNoRecord;
using wek::plugin::kFlagTopDownRgb;
using wek::plugin::kFormatColour24;
using wek::plugin::kFormatColour48;
using wek::plugin::kFormatGrey16;
using wek::plugin::kFormatGrey8;

// Rows are collected into blocks of about this size before they are written.
constexpr std::size_t kBlockBytes = 1 << 20;

// How the caller's rows turn into the file's rows.
struct RowSource {
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;  // bytes from one of the caller's rows to the next
  bool bottom_up = false;  // the caller's first row is the bottom row of the image
  int swap_unit = 0;       // 1 or 2: blue-green-red pixels of this sample size become red-green-blue
  int shift = 0;           // 16-bit pixels: > 0 left, < 0 right
};

// One file row from the caller's row `k` (counted from the top of the image).
void convert_row(const RowSource& src, std::size_t k, std::size_t height, std::size_t row_bytes,
                 std::uint8_t* out) {
  const std::uint8_t* in = src.base + (src.bottom_up ? height - 1 - k : k) * src.stride;
  if (src.swap_unit != 0) {
    const std::size_t unit = static_cast<std::size_t>(src.swap_unit);
    const std::size_t pixel = 3 * unit;
    for (std::size_t x = 0; x + pixel <= row_bytes; x += pixel) {
      std::memcpy(out + x, in + x + 2 * unit, unit);
      std::memcpy(out + x + unit, in + x + unit, unit);
      std::memcpy(out + x + 2 * unit, in + x, unit);
    }
  } else if (src.shift != 0) {
    for (std::size_t x = 0; x + 1 < row_bytes; x += 2) {
      const std::uint16_t v = wek::imgio::load_le16(in + x);
      const auto shifted = static_cast<std::uint16_t>(src.shift > 0 ? v << src.shift : v >> -src.shift);
      wek::imgio::store_le16(out + x, shifted);
    }
  } else {
    std::memcpy(out, in, row_bytes);
  }
}

}  // namespace

std::uint32_t SaveImage(Bild* record, int format, const void* pixels, const char* file,
                        std::uint32_t flags, bool upper, const std::string& host_name) {
  if (record == nullptr || file == nullptr) return kErrFile;
  if (format != kFormatGrey8 && format != kFormatGrey16 && format != kFormatColour24 &&
      format != kFormatColour48) {
    return kErrContent;
  }
  if (record->width <= 0 || record->height <= 0) return kErrFile;
  // 16-bit grey comes from the record's own buffer, the other forms from the pixels argument.
  const auto* base = static_cast<const std::uint8_t*>(format == kFormatGrey16
                                                          ? static_cast<const void*>(record->pixels)
                                                          : pixels);
  if (base == nullptr) return kErrFile;

  WriteLayout layout;
  layout.width = static_cast<std::uint32_t>(record->width);
  layout.height = static_cast<std::uint32_t>(record->height);
  const bool one_byte_grey16 = format == kFormatGrey16 && record->bytesPerPixel == 1;
  switch (format) {
    case kFormatGrey8:
      break;
    case kFormatGrey16:
      layout.bits = one_byte_grey16 ? 8 : 16;
      layout.record = (flags & kFlagNoRecord) == 0;
      break;
    case kFormatColour24:
      layout.samples = 3;
      break;
    default:
      layout.samples = 3;
      layout.bits = 16;
      break;
  }
  // Classic TIFF holds 32-bit offsets: the whole file must stay below 4 GiB.
  const std::uint64_t row64 = std::uint64_t{layout.width} * layout.samples * (layout.bits / 8);
  if (row64 > std::numeric_limits<std::uint32_t>::max() ||
      std::uint64_t{layout.height} > std::numeric_limits<std::uint32_t>::max() / 8 ||
      layout.pixels_at() + row64 * layout.height > std::numeric_limits<std::uint32_t>::max()) {
    return kErrFile;
  }
  const std::size_t row_bytes = layout.row_bytes();
  const std::size_t height = layout.height;

  RowSource src;
  src.base = base;
  src.stride = row_bytes;
  const bool caller_layout = (flags & kFlagTopDownRgb) == 0;
  if (format != kFormatGrey16 && caller_layout) {
    // Bottom-up rows in blue-green-red order; 8-bit and 24-bit rows padded to 4 bytes.
    src.bottom_up = true;
    if (format != kFormatColour48) src.stride = wek::plugin::padded_row(row_bytes);
    if (format == kFormatColour24) src.swap_unit = 1;
    if (format == kFormatColour48) src.swap_unit = 2;
  }

  std::uint8_t stored[wek::imgio::kBildHeaderSize] = {};
  if (format == kFormatGrey16) {
    std::memcpy(stored, wek::imgio::bild_header(record), sizeof stored);
    if (!one_byte_grey16) {
      // The alignment option decides how the values go into the file; the record stored with
      // them says so. The caller's buffer and its alignment flag stay as they are.
      const int bits = record->bitsPerPixel;
      const int shift = bits >= 1 && bits < 16 ? 16 - bits : 0;
      constexpr std::size_t kUpperAt = offsetof(Bild, upperAligned) - 8;
      if (upper && record->upperAligned == 0) {
        src.shift = shift;
        stored[kUpperAt] = 1;
      } else if (!upper && record->upperAligned == 1) {
        src.shift = -shift;
        stored[kUpperAt] = 0;
      }
    }
    if (layout.record) {
      record->version = wek::imgio::kBildVersion;
      wek::imgio::store_le32(stored + (offsetof(Bild, version) - 8),
                             static_cast<std::uint32_t>(wek::imgio::kBildVersion));
    }
  }

  const std::vector<std::uint8_t> header =
      build_header(layout, software_text(host_name, record->colourSensor != 0), stored);

  wek::plugin::OutputFile out;
  if (!out.Create(file)) return kErrFile;
  if (!out.Write(header.data(), header.size())) return kErrFile;
  const std::size_t rows_per_block = std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(row_bytes, 1));
  std::vector<std::uint8_t> block(std::min(rows_per_block, height) * row_bytes);
  for (std::size_t k = 0; k < height;) {
    const std::size_t rows = std::min(rows_per_block, height - k);
    for (std::size_t r = 0; r < rows; ++r) convert_row(src, k + r, height, row_bytes, &block[r * row_bytes]);
    if (!out.Write(block.data(), rows * row_bytes)) return kErrFile;
    k += rows;
  }
  return out.Finish() ? kOk : kErrFile;
}

}  // namespace wek::ftif
