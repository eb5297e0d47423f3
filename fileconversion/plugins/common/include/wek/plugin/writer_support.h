// Building blocks of the image writers: the output file, the caller's pixel layouts, bit
// depths and the texts that go into file headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wek/plugin/contract.h"

namespace wek::plugin {

// One file written by a save. Create() creates or truncates it; unless Finish() succeeds the
// file is closed and removed again (only when it is a regular file: a save aimed at a device
// must never delete it).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const char* path);
  // Writes all `size` bytes; false on any error or short write.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Closes the file and keeps it; false (and the file removed) when closing failed.
  bool Finish();
  // Closes the file and removes it.
  void Discard();

 private:
  int fd_ = -1;
  bool regular_ = false;
  std::string path_;
};

struct ImageSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The record's width and height, or nullopt when either is not positive or when
// width x height x bytes_per_pixel (plus row padding) cannot be addressed.
std::optional<ImageSize> image_size(const Bild* record, std::size_t bytes_per_pixel);

// `bytes` rounded up to a multiple of 4.
constexpr std::size_t padded_row(std::size_t bytes) { return (bytes + 3) & ~std::size_t{3}; }

// Rows of 8, 24 or 32-bit pixels in the caller's layout: bottom-up, padded to 4 bytes and
// blue-green-red, or with kFlagTopDownRgb top-down, unpadded and red-green-blue.
class InterleavedRows {
 public:
  InterleavedRows(const void* pixels, ImageSize size, std::size_t bytes_per_pixel,
                  std::uint32_t flags);
  // Row k counted from the top of the image.
  const std::uint8_t* TopRow(std::size_t k) const;
  // Row k counted from the bottom of the image.
  const std::uint8_t* BottomRow(std::size_t k) const { return TopRow(size_.height - 1 - k); }
  bool red_first() const { return top_down_; }
  std::size_t stride() const { return stride_; }

 private:
  const std::uint8_t* base_;
  ImageSize size_;
  std::size_t stride_;
  bool top_down_;
};

// Valid bits of a 16-bit record for a maximum value: 1..16, where 0 or an out-of-range value
// means all 16 bits are in use.
int value_bits(const Bild* record);
// Right shift that moves the valid bits of an upper-aligned record down (0 when lower-aligned),
// for a record with `bits` valid bits.
int alignment_shift(const Bild* record, int bits);
// The same with the record's own bit count taken as it stands: 0 bits gives a shift of 16
// (every value becomes 0), more than 16 bits gives 0.
int raw_alignment_shift(const Bild* record);
// The caller's 16-bit pixels shifted right by `shift`, in a private copy (the caller's buffer
// is never changed by a save); rows in the caller's order.
std::uint16_t* shifted_copy(const std::uint16_t* pixels, std::size_t count, int shift,
                            std::uint16_t* out);

// Little-endian numbers appended to a byte string.
void append_le16(std::string& out, std::uint16_t v);
void append_le32(std::string& out, std::uint32_t v);
void append_le_float(std::string& out, float v);

// `text` made safe for a one-line comment of a portable any-map header: line breaks become
// blanks.
std::string pnm_comment_text(std::string_view text);

// Numbers written as text lines: each group is appended to the line, followed by a blank while
// the line is shorter than 61 characters, else by a line break that ends the line. Lines are
// collected in a block written out once it holds more than 4096 bytes.
class WrappedText {
 public:
  explicit WrappedText(OutputFile& out) : out_(out) {}
  bool Add(std::string_view group);
  // Writes what is left, the unfinished line last.
  bool Finish();

 private:
  OutputFile& out_;
  std::string line_;
  std::string block_;
};

}  // namespace wek::plugin
