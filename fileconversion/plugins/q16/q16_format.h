// The Q16 format: a 1024-byte header carrying the whole image record, then the raw pixels.
//
//   0   "WEK-"                 4   file size (header length + pixel bytes)
//   8   header length (1024)   12  width        16  height
//   20  -1: the short fields at 24..67 are valid
//   24  colourSensor           28  displaySet, ten values
//   68  u16 0x5344 ("DS") for a double image, else 0
//   128 the record's 896-byte header          1024 pixels
// All numbers are little-endian, signed 32-bit unless said otherwise. Older files have
// shorter headers: the header length says where the pixels start, and a header of fewer than
// 256 bytes carries no record, only the short fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wek/imgio/bild.h"

namespace wek::fq16 {

using wek::imgio::Bild;

// Result codes.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kErrFormat = 0xA0120001;      // format code other than 2
// Cannot be opened, shorter than 1024 bytes, no magic, or fewer pixel bytes than announced.
inline constexpr std::uint32_t kErrRead = 0xA0123004;
inline constexpr std::uint32_t kErrTooManyPixels = 0xA0123003;  // more pixel bytes than the image
inline constexpr std::uint32_t kErrWrite = 0xA0124004;

inline constexpr std::size_t kHeaderSize = 1024;
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kFileSizeAt = 4;
inline constexpr std::size_t kHeaderLengthAt = 8;
inline constexpr std::size_t kWidthAt = 12;
inline constexpr std::size_t kHeightAt = 16;
inline constexpr std::size_t kShortFieldsMarkAt = 20;
inline constexpr std::size_t kColourSensorAt = 24;
inline constexpr std::size_t kDisplaySetAt = 28;
inline constexpr std::size_t kDoubleImageAt = 68;
inline constexpr std::size_t kRecordAt = 128;
inline constexpr std::uint16_t kDoubleImageMark = 0x5344;
// Headers shorter than this carry no record.
inline constexpr std::int32_t kRecordHeaderMinimum = 256;

using Header = std::array<std::uint8_t, kHeaderSize>;

// Bytes per pixel of a record's image: 1 for at most 8 bits kept in one byte, else 2.
int bytes_per_pixel(const Bild* record);

// The header of a file for the record (whose header is stored as it stands).
Header build_header(const Bild* record, std::int32_t bytes_per_pixel);

struct HeaderFields {
  bool magic = false;
  std::int32_t file_size = 0;
  std::int32_t header_length = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
HeaderFields parse_header(const Header& header);

// Fills the record's header from a file header: the stored record when `use_record`, else the
// short fields; normalised with CheckBild, width and height from the file where the record
// has none.
void fill_record(Bild* record, const Header& header, bool use_record);

}  // namespace wek::fq16
