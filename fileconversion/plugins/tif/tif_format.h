// Single-image TIFF as this plug-in writes and reads it: result codes, the file-type test, an
// input file with bounded reads, IFD entries and their values, and the layout of the header
// block the writer puts in front of the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"
#include "wek/imgio/container_format.h"

namespace wek::ftif {

using wek::imgio::Bild;

// Result codes.
inline constexpr std::uint32_t kOk = 0;
// The file cannot be opened, read or written, is not a TIFF file, or lacks a size.
inline constexpr std::uint32_t kErrFile = 0xA0104004;
// A TIFF file with content this plug-in does not read.
inline constexpr std::uint32_t kErrContent = 0xA0104001;

// Tag numbers, field types and compression codes: the image library's TIFF vocabulary.
namespace tiff = wek::imgio::tiff;

// The file-type test over the first bytes of a file (the first 64 at most).
struct FileType {
  bool tiff = false;
  bool big_endian = false;
  // A little-endian file of the maker's camera application before version 2.20, whose
  // image records may claim upper alignment for lower-aligned pixels.
  bool old_file = false;
};
FileType test_file_type(const std::uint8_t* first, std::size_t size);

// A file opened for reading with reads that never pass its end.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const char* path);
  std::uint64_t size() const { return size_; }
  // Reads exactly `n` bytes at `offset`; false when they are not all in the file.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t n);

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// One IFD entry; `field` holds the value or the offset of the values, as stored.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint8_t field[4] = {};
};

// The entries of an IFD, read one after the other in the file's byte order.
class IfdScanner {
 public:
  IfdScanner(InputFile& file, bool big_endian) : file_(file), big_(big_endian) {}
  // Reads the first IFD's entry count; false when the header or the count cannot be read.
  bool Start();
  // The next entry; false at the end or on a short read (short_read() tells which).
  bool Next(Entry& entry);
  bool short_read() const { return short_read_; }

  // The first value of a SHORT or LONG entry (SHORT: the first two bytes of the field).
  std::uint32_t Scalar(const Entry& entry) const;
  // Every value of a SHORT or LONG entry, from the field or from the offset it holds; false
  // on a short read or when the values do not lie in the file.
  bool Numbers(const Entry& entry, std::vector<std::uint32_t>& out);
  // The offset held in the field of an entry whose values do not fit into it.
  std::uint32_t Offset(const Entry& entry) const;
  bool big_endian() const { return big_; }

 private:
  InputFile& file_;
  bool big_;
  std::uint64_t next_ = 0;
  std::uint32_t left_ = 0;
  bool short_read_ = false;
};

// Layout of a file the writer makes: header block, optional image record, one strip per row.
struct WriteLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t samples = 1;          // 1 grey, 3 colour
  std::uint32_t bits = 8;             // per sample: 8 or 16
  bool record = false;                // the image record tag is written

  std::uint32_t row_bytes() const { return width * samples * (bits / 8); }
  std::uint32_t entries() const { return record ? 16 : 15; }
  std::uint64_t strip_offsets_at() const { return 224; }
  std::uint64_t strip_counts_at() const { return 224 + 4ull * height; }
  std::uint64_t x_resolution_at() const { return 224 + 8ull * height; }
  std::uint64_t y_resolution_at() const { return 232 + 8ull * height; }
  std::uint64_t software_at() const { return 240 + 8ull * height; }
  std::uint64_t record_at() const { return 310 + 8ull * height; }
  std::uint64_t pixels_at() const { return record ? 1208 + 8ull * height : 310 + 8ull * height; }
  std::uint64_t file_size() const { return pixels_at() + std::uint64_t{row_bytes()} * height; }
};

inline constexpr std::size_t kSoftwareSize = 70;
inline constexpr std::uint16_t kRecordPrefix = 896;

// The header block of a file the writer makes (everything before the pixels), with the given
// Software text (cut to 69 characters) and, when the layout has it, the image record.
std::vector<std::uint8_t> build_header(const WriteLayout& layout, const std::string& software,
                                       const std::uint8_t* record_header);

// The Software text: the host name (at most 49 characters) and the colour kind.
std::string software_text(const std::string& host_name, bool colour);

}  // namespace wek::ftif
