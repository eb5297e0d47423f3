#include "q16_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "wek/imgio/byte_order.h"
#include "wek/plugin/writer_support.h"

namespace wek::fq16 {
namespace {

constexpr int kFormatGrey16 = 2;

// A file opened for reading; reads never pass its end.
class Input {
 public:
  ~Input() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool Open(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file_);
    if (end < 0) return false;
    size_ = static_cast<std::uint64_t>(end);
    return std::fseek(file_, 0, SEEK_SET) == 0;
  }
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes at `offset`; returns how many it got.
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size_ || offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return 0;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset)), file_);
  }

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// Opens the file and reads its header: it must hold at least the header and the magic.
bool read_header(Input& in, const char* file, Header& header) {
  if (!in.Open(file) || in.size() < kHeaderSize) return false;
  if (in.ReadAt(0, header.data(), header.size()) != header.size()) return false;
  return parse_header(header).magic;
}

std::size_t dimension(std::int32_t v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

// Bytes per pixel of the pixels a file holds for the record read from it.
int stored_bytes_per_pixel(const Bild& record) {
  return record.bytesPerPixel != 1 ? 2 : (record.bitsPerPixel < 9 ? 1 : 2);
}

}  // namespace

std::uint32_t SaveImage(Bild* record, int format, const char* file) {
  if (format != kFormatGrey16) return kErrFormat;
  if (record == nullptr || record->pixels == nullptr || file == nullptr) return kErrFormat;
  if (record->width <= 0 || record->height <= 0) return kErrFormat;
  const int bpp = bytes_per_pixel(record);
  const std::int64_t pixel_bytes = std::int64_t{bpp} * record->width * record->height;
  // The file size is a signed 32-bit field.
  if (pixel_bytes > std::numeric_limits<std::int32_t>::max() - static_cast<std::int64_t>(kHeaderSize)) {
    return kErrWrite;
  }
  if (record->doubleImage == 0) std::copy_n(record->displaySet, 10, record->displaySet2);
  record->version = wek::imgio::kBildVersion;
  const Header header = build_header(record, bpp);

  wek::plugin::OutputFile out;
  if (!out.Create(file)) return kErrWrite;
  if (!out.Write(header.data(), header.size()) ||
      !out.Write(record->pixels, static_cast<std::size_t>(pixel_bytes))) {
    return kErrWrite;
  }
  return out.Finish() ? kOk : kErrWrite;
}

std::uint32_t ReadFileInfo(Bild* record, const char* file) {
  if (record == nullptr) return kErrRead;
  Input in;
  Header header;
  if (!read_header(in, file, header)) return kErrRead;
  // The same rule as the image read, so both report one size for the file.
  const HeaderFields f = parse_header(header);
  fill_record(record, header, f.header_length >= kRecordHeaderMinimum);
  // Callers allocate the image of the size told here: only a file that holds its pixels tells
  // one, as a file that lacks them cannot be read whole anyway.
  const std::uint64_t needed = std::uint64_t{dimension(record->width)} * dimension(record->height) *
                               static_cast<std::uint64_t>(stored_bytes_per_pixel(*record));
  if (f.header_length < 0 || static_cast<std::uint64_t>(f.header_length) > in.size() ||
      needed > in.size() - static_cast<std::uint64_t>(f.header_length)) {
    return kErrRead;
  }
  return kOk;
}

std::uint32_t LoadImage(Bild* record, int format, const char* file) {
  if (format != kFormatGrey16) return kErrFormat;
  if (record == nullptr || record->pixels == nullptr) return kErrRead;
  Input in;
  Header header;
  if (!read_header(in, file, header)) return kErrRead;
  const HeaderFields f = parse_header(header);

  // The pixel bytes the header announces must fit the read buffer of the image (four bytes
  // per pixel of the width and height it states).
  const std::int64_t pixel_bytes = std::int64_t{f.file_size} - f.header_length;
  if (f.header_length < 0 || pixel_bytes < 0) return kErrRead;
  const std::uint64_t capacity = 4ull * dimension(f.width) * dimension(f.height);
  if (static_cast<std::uint64_t>(pixel_bytes) > capacity) return kErrTooManyPixels;

  // Only what the file holds is read; what it lacks reads as zero.
  std::vector<std::uint8_t> data;
  const auto start = static_cast<std::uint64_t>(f.header_length);
  if (start < in.size()) {
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(pixel_bytes, in.size() - start)));
    data.resize(in.ReadAt(start, data.data(), data.size()));
  }
  const bool complete = data.size() == static_cast<std::uint64_t>(pixel_bytes);

  fill_record(record, header, f.header_length >= kRecordHeaderMinimum);
  const int bpp = stored_bytes_per_pixel(*record);
  const std::size_t pixels = dimension(record->width) * dimension(record->height);
  auto* out = reinterpret_cast<std::uint8_t*>(record->pixels);
  if (record->upperAligned != 0 || bpp == 1) {
    const std::size_t bytes = pixels * static_cast<std::size_t>(bpp);
    const std::size_t n = std::min(bytes, data.size());
    if (n > 0) std::memcpy(out, data.data(), n);  // an empty read has no source to copy from
    std::memset(out + n, 0, bytes - n);
  } else {
    // Lower-aligned values above the record's bit depth are held at its largest value.
    const int bits = record->bitsPerPixel;
    const std::uint32_t largest = bits >= 1 && bits < 16 ? (1u << bits) - 1 : 0xFFFFu;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t v = 2 * i + 1 < data.size() ? wek::imgio::load_le16(&data[2 * i]) : 0;
      record->pixels[i] = static_cast<std::uint16_t>(std::min(v, largest));
    }
  }
  return complete ? kOk : kErrRead;
}

}  // namespace wek::fq16
