/*
 * Tells TIFF files from others and finds their byte order, gives bounded reads on an input file,
 * walks the entries of a file's first IFD, and assembles the header block the writer puts in front
 * of the pixels. IfdScanner reads through an InputFile: Start must succeed before Next yields
 * entries, and after one short read the scanner stays stopped. build_header writes its bytes at
 * the offsets WriteLayout computes, so the entry list, the header block's size and those offsets
 * must change together.
 */
#include "tif_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "wek/imgio/byte_order.h"

namespace wek::ftif {

using wek::imgio::load16;
using wek::imgio::load32;
using wek::imgio::store_le16;
using wek::imgio::store_le32;

namespace {

// "Optiveld File-Program" followed, somewhere after it, by "2." and a version number below 20.
bool is_old_file(std::string_view head) {
  constexpr std::string_view kProgram = "Optiveld File-Program";
  const std::size_t at = head.find(kProgram);
  if (at == std::string_view::npos) return false;
  // The version is only searched after the program name. "2.19" gives 19 and so an old file;
  // "2.20" gives 20 and is not; "2." followed by no digit gives false.
  const std::size_t version = head.find("2.", at + kProgram.size());
  if (version == std::string_view::npos) return false;
  std::size_t i = version + 2;
  int number = 0;
  std::size_t digits = 0;
  // At most four digits are read, so number stays below 10000 and cannot overflow.
  while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])) && digits < 4) {
    number = number * 10 + (head[i] - '0');
    ++i;
    ++digits;
  }
  return digits > 0 && number < 20;
}

}  // namespace

FileType test_file_type(const std::uint8_t* first, std::size_t size) {
  FileType t;
  // Null or fewer than four bytes: every flag stays false.
  if (first == nullptr || size < 4) return t;
  if (first[0] == 'I' && first[1] == 'I' && wek::imgio::load_le16(first + 2) == 42) {
    t.tiff = true;
    // The old-file test runs only for little-endian files, over at most the first 64 bytes.
    const std::string_view head(reinterpret_cast<const char*>(first), std::min<std::size_t>(size, 64));
    t.old_file = is_old_file(head);
  } else if (first[0] == 'M' && first[1] == 'M' && wek::imgio::load_be16(first + 2) == 42) {
    t.tiff = true;
    t.big_endian = true;
  }
  return t;
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::Open(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) return false;
  // The file is left at its end; ReadAt seeks before every read, so this position does no harm.
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file_);
  if (end < 0) return false;
  size_ = static_cast<std::uint64_t>(end);
  return true;
}

bool InputFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) {
  // Compared as n against size_ - offset so that offset + n cannot wrap: with size 100 and offset
  // 90, n = 20 is refused because 20 > 10.
  if (file_ == nullptr || offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  // fseek takes a long, so offsets beyond its range are refused instead of being truncated.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, file_) == n;
}

bool IfdScanner::Start() {
  std::uint8_t header[8];
  if (!file_.ReadAt(0, header, sizeof header)) {
    short_read_ = true;
    return false;
  }
  const std::uint32_t ifd = load32(header + 4, big_);
  std::uint8_t count[2];
  if (!file_.ReadAt(ifd, count, sizeof count)) {
    short_read_ = true;
    return false;
  }
  left_ = load16(count, big_);
  // The 12-byte entries begin right after the 2-byte count.
  next_ = std::uint64_t{ifd} + 2;
  return true;
}

bool IfdScanner::Next(Entry& entry) {
  if (left_ == 0 || short_read_) return false;
  std::uint8_t raw[12];
  if (!file_.ReadAt(next_, raw, sizeof raw)) {
    short_read_ = true;
    return false;
  }
  next_ += sizeof raw;
  --left_;
  entry.tag = load16(raw, big_);
  entry.type = load16(raw + 2, big_);
  entry.count = load32(raw + 4, big_);
  std::memcpy(entry.field, raw + 8, 4);
  return true;
}

std::uint32_t IfdScanner::Scalar(const Entry& entry) const {
  // Any type other than SHORT, BYTE included, is read as 32 bits.
  return entry.type == tiff::kTypeShort ? load16(entry.field, big_) : load32(entry.field, big_);
}

std::uint32_t IfdScanner::Offset(const Entry& entry) const { return load32(entry.field, big_); }

bool IfdScanner::Numbers(const Entry& entry, std::vector<std::uint32_t>& out) {
  out.clear();
  const std::size_t size = tiff::type_size(entry.type);
  if (entry.type != tiff::kTypeShort && entry.type != tiff::kTypeLong) return false;
  const std::uint64_t bytes = std::uint64_t{entry.count} * size;
  // Values that fit into the field are stored in it; the others at the offset it holds, and
  // they must lie in the file before anything is allocated for them.
  std::vector<std::uint8_t> raw;
  // Up to four bytes live in the field itself, e.g. two SHORTs or one LONG.
  if (bytes <= 4) {
    raw.assign(entry.field, entry.field + 4);
  } else {
    // A count such as 0x40000000 LONGs (4 GiB) is refused here when the file is smaller, before
    // the vector is sized.
    if (bytes > file_.size()) {
      short_read_ = true;
      return false;
    }
    raw.resize(static_cast<std::size_t>(bytes));
    if (!file_.ReadAt(Offset(entry), raw.data(), raw.size())) {
      short_read_ = true;
      return false;
    }
  }
  out.reserve(entry.count);
  for (std::uint32_t i = 0; i < entry.count; ++i) {
    const std::uint8_t* p = raw.data() + i * size;
    out.push_back(size == 2 ? load16(p, big_) : load32(p, big_));
  }
  return true;
}

std::string software_text(const std::string& host_name, bool colour) {
  std::string text = host_name.substr(0, 49);
  text += colour ? " Version: COLOR" : " Version: B/W  ";
  if (text.size() > kSoftwareSize - 1) text.resize(kSoftwareSize - 1);
  return text;
}

std::vector<std::uint8_t> build_header(const WriteLayout& l, const std::string& software,
                                       const std::uint8_t* record_header) {
  // Zero-filled, so the gaps between the parts and the byte after the Software text are zero.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(l.pixels_at()), 0);
  std::uint8_t* p = block.data();
  p[0] = 'I';
  p[1] = 'I';
  store_le16(p + 2, 42);
  // The IFD starts at 16; bytes 8 to 13 hold the colour BitsPerSample array that its entry points
  // to.
  store_le32(p + 4, 16);
  // BitsPerSample values of colour images; the grey forms keep their single value in the
  // entry and leave 8, 0, 0 (8-bit) or zeros here.
  if (l.samples == 3) {
    for (int i = 0; i < 3; ++i) store_le16(p + 8 + 2 * i, static_cast<std::uint16_t>(l.bits));
  } else if (l.bits == 8) {
    store_le16(p + 8, 8);
  }
  // 15 or 16 entries end at 202 or 214 (18 + 12 per entry + 4), before the strip arrays at 224.
  store_le16(p + 16, static_cast<std::uint16_t>(l.entries()));

  std::uint8_t* e = p + 18;
  // A single SHORT goes into the field's first two bytes; every other entry stores a 32-bit value
  // or offset.
  auto entry = [&](std::uint16_t t, std::uint16_t ty, std::uint32_t count, std::uint32_t value) {
    store_le16(e, t);
    store_le16(e + 2, ty);
    store_le32(e + 4, count);
    if (ty == tiff::kTypeShort && count == 1) {
      store_le16(e + 8, static_cast<std::uint16_t>(value));
    } else {
      store_le32(e + 8, value);
    }
    e += 12;
  };
  const bool colour = l.samples == 3;
  const auto h = l.height;
  const auto pixels = static_cast<std::uint32_t>(l.pixels_at());
  const std::uint32_t row = l.row_bytes();
  // A single strip's offset and byte count fit into their entries and so are stored there,
  // as every reader expects; the arrays below are written all the same.
  const std::uint32_t offsets = h == 1 ? pixels : static_cast<std::uint32_t>(l.strip_offsets_at());
  const std::uint32_t counts = h == 1 ? row : static_cast<std::uint32_t>(l.strip_counts_at());
  entry(tiff::kNewSubfileType, tiff::kTypeLong, 1, 0);
  entry(tiff::kImageWidth, tiff::kTypeLong, 1, l.width);
  entry(tiff::kImageLength, tiff::kTypeLong, 1, h);
  if (colour) {
    // The value 8 is the offset of the three-value array written at bytes 8 to 13.
    entry(tiff::kBitsPerSample, tiff::kTypeShort, 3, 8);
  } else {
    entry(tiff::kBitsPerSample, tiff::kTypeShort, 1, l.bits);
  }
  entry(tiff::kCompression, tiff::kTypeShort, 1, tiff::kCompressionNone);
  entry(tiff::kPhotometric, tiff::kTypeShort, 1, colour ? 2 : 1);
  entry(tiff::kStripOffsets, tiff::kTypeLong, h, offsets);
  entry(tiff::kSamplesPerPixel, tiff::kTypeShort, 1, l.samples);
  entry(tiff::kRowsPerStrip, tiff::kTypeLong, 1, 1);
  entry(tiff::kStripByteCounts, tiff::kTypeLong, h, counts);
  entry(tiff::kXResolution, tiff::kTypeRational, 1, static_cast<std::uint32_t>(l.x_resolution_at()));
  entry(tiff::kYResolution, tiff::kTypeRational, 1, static_cast<std::uint32_t>(l.y_resolution_at()));
  entry(tiff::kPlanarConfiguration, tiff::kTypeShort, 1, 1);
  entry(tiff::kResolutionUnit, tiff::kTypeShort, 1, 1);
  entry(tiff::kSoftware, tiff::kTypeAscii, kSoftwareSize, static_cast<std::uint32_t>(l.software_at()));
  if (l.record) {
    // The layout leaves 898 bytes between record_at and pixels_at for the 2-byte prefix and the
    // record header.
    entry(tiff::kImageRecord, tiff::kTypeShort, (2 + wek::imgio::kBildHeaderSize) / 2,
          static_cast<std::uint32_t>(l.record_at()));
  }
  store_le32(e, 0);  // no further IFD

  for (std::uint32_t i = 0; i < h; ++i) {
    // Strip i starts at pixels + i * row. For width 100, 16-bit grey, height 2 and no record: row
    // 200, offsets 326 and 526.
    store_le32(p + l.strip_offsets_at() + 4ull * i, pixels + i * row);
    store_le32(p + l.strip_counts_at() + 4ull * i, row);
  }
  // Each rational is width/width or height/height, a resolution of 1 per unit.
  store_le32(p + l.x_resolution_at(), l.width);
  store_le32(p + l.x_resolution_at() + 4, l.width);
  store_le32(p + l.y_resolution_at(), h);
  store_le32(p + l.y_resolution_at() + 4, h);
  // At most 69 bytes are copied; the zeroed block supplies the terminating zero in byte 70.
  std::memcpy(p + l.software_at(), software.data(), std::min(software.size(), kSoftwareSize - 1));
  if (l.record) {
    store_le16(p + l.record_at(), kRecordPrefix);
    std::memcpy(p + l.record_at() + 2, record_header, wek::imgio::kBildHeaderSize);
  }
  return block;
}

}  // namespace wek::ftif
