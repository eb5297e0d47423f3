/*
 * Converts between an image record and the fixed 1024-byte Q16 header. build_header lays out the
 * magic, sizes, short fields and a copy of the record's header. parse_header reads back the five
 * leading fields. fill_record restores a record either from that stored copy or from the short
 * fields alone, normalises it with CheckBild, and falls back to the file's dimensions when the
 * record has none.
 */
#include "q16_format.h"

#include <cstring>

#include "wek/imgio/byte_order.h"

namespace wek::fq16 {

using wek::imgio::load_le16;
using wek::imgio::load_le32;
using wek::imgio::store_le16;
using wek::imgio::store_le32;

namespace {

// Display values of a file without short fields.
constexpr std::int32_t kDefaultDisplaySet[10] = {0, 4095, 0, 100, 4095, 0, 4095, 100, 4095, 0};

// Reads a signed 32-bit little-endian value at the given offset of the header.
std::int32_t s32(const Header& h, std::size_t at) { return static_cast<std::int32_t>(load_le32(h.data() + at)); }

}  // namespace

int bytes_per_pixel(const Bild* record) {
  // Two bytes are used unless the record has at most 8 bits and one byte per pixel.
  return record->bitsPerPixel <= 8 && record->bytesPerPixel == 1 ? 1 : 2;
}

Header build_header(const Bild* record, std::int32_t bpp) {
  Header h{};
  std::memcpy(h.data() + kMagicAt, "WEK-", 4);
  // The product is formed in 64 bits so that it cannot overflow int; for example, 2 × 4096 × 4096
  // = 33554432, plus 1024 for the header.
  const std::int64_t pixels = std::int64_t{bpp} * record->width * record->height;
  store_le32(h.data() + kFileSizeAt, static_cast<std::uint32_t>(pixels + static_cast<std::int64_t>(kHeaderSize)));
  store_le32(h.data() + kHeaderLengthAt, kHeaderSize);
  store_le32(h.data() + kWidthAt, static_cast<std::uint32_t>(record->width));
  store_le32(h.data() + kHeightAt, static_cast<std::uint32_t>(record->height));
  // The -1 mark tells readers that the short fields are valid.
  store_le32(h.data() + kShortFieldsMarkAt, 0xFFFFFFFFu);
  store_le32(h.data() + kColourSensorAt, static_cast<std::uint32_t>(record->colourSensor));
  for (int i = 0; i < 10; ++i) {
    store_le32(h.data() + kDisplaySetAt + 4 * i, static_cast<std::uint32_t>(record->displaySet[i]));
  }
  // The double-image field stays zero otherwise, because the header array starts
  // value-initialised.
  if (record->doubleImage != 0) store_le16(h.data() + kDoubleImageAt, kDoubleImageMark);
  std::memcpy(h.data() + kRecordAt, wek::imgio::bild_header(record), wek::imgio::kBildHeaderSize);
  return h;
}

HeaderFields parse_header(const Header& h) {
  HeaderFields f;
  f.magic = std::memcmp(h.data() + kMagicAt, "WEK-", 4) == 0;
  f.file_size = s32(h, kFileSizeAt);
  f.header_length = s32(h, kHeaderLengthAt);
  f.width = s32(h, kWidthAt);
  f.height = s32(h, kHeightAt);
  return f;
}

void fill_record(Bild* record, const Header& h, bool use_record) {
  std::uint8_t* header = wek::imgio::bild_header(record);
  const HeaderFields f = parse_header(h);
  if (use_record) {
    std::memcpy(header, h.data() + kRecordAt, wek::imgio::kBildHeaderSize);
  } else {
    std::memset(header, 0, wek::imgio::kBildHeaderSize);
    record->width = f.width;
    record->height = f.height;
    // Headers shorter than 128 bytes, or without the -1 mark, get colourSensor 0 and the default
    // display values.
    if (f.header_length >= 128 && s32(h, kShortFieldsMarkAt) == -1) {
      record->colourSensor = s32(h, kColourSensorAt);
      for (int i = 0; i < 10; ++i) record->displaySet[i] = s32(h, kDisplaySetAt + 4 * i);
    } else {
      record->colourSensor = 0;
      for (int i = 0; i < 10; ++i) record->displaySet[i] = kDefaultDisplaySet[i];
    }
    record->doubleImage = load_le16(h.data() + kDoubleImageAt) == kDoubleImageMark ? 1 : 0;
    record->version = 0;
  }
  wek::imgio::CheckBild(record, 0, 0);
  // If the record has no width or height after CheckBild, the file's dimensions are used, with 16
  // bits and no upper alignment.
  if (record->width == 0 || record->height == 0) {
    record->width = f.width;
    record->height = f.height;
    record->bitsPerPixel = 16;
    record->upperAligned = 0;
  }
}

}  // namespace wek::fq16
