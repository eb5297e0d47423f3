/*
 * Shared helpers for the image writers. OutputFile owns one POSIX descriptor and writes every byte
 * it is given; unless Finish closes it cleanly, it unlinks the path when that path is a regular
 * file. image_size checks a record's dimensions against overflow before any buffer is sized, and
 * InterleavedRows maps image rows to addresses in 8- or 24-bit buffers. Small functions derive bit
 * depth and alignment shifts, and append little-endian bytes. WrappedText gathers text groups into
 * lines and passes them to an OutputFile. The expected order is Create, any number of Write calls,
 * then Finish; the destructor discards whatever is still open.
 */
#include "wek/plugin/writer_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace wek::plugin {

// Destruction without Finish goes through Discard, so an abandoned output is closed and its
// regular file removed.
OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const char* path) {
  Discard();
  if (path == nullptr || *path == '\0') return false;
  // O_TRUNC empties an existing file, and 0666 is further reduced by the process umask; O_CLOEXEC
  // keeps the descriptor out of child processes.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat st {};
  // Only a regular file is unlinked on failure; a device or pipe path opened for writing is left
  // in place.
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  path_ = path;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // write may accept fewer bytes than asked, so the pointer advances until all are sent; EINTR is
  // retried, and a zero return counts as failure so the loop cannot spin.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::Finish() {
  if (fd_ < 0) return false;
  // fd_ is reset before rc is checked, so the destructor's Discard never closes the descriptor a
  // second time.
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    // close can report a deferred write error; the incomplete regular file is then removed.
    if (regular_) ::unlink(path_.c_str());
    return false;
  }
  path_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (regular_) ::unlink(path_.c_str());
  path_.clear();
}

std::optional<ImageSize> image_size(const Bild* record, std::size_t bytes_per_pixel) {
  // Non-positive dimensions are rejected before the signed values are cast to size_t.
  if (record == nullptr || record->width <= 0 || record->height <= 0) return std::nullopt;
  const auto w = static_cast<std::size_t>(record->width);
  const auto h = static_cast<std::size_t>(record->height);
  // Rows may be padded by up to 3 bytes; leave room for that and for a float per channel.
  const std::size_t limit = std::numeric_limits<std::size_t>::max() / 8;
  // Dividing the limit, rather than multiplying, keeps the check itself from overflowing; the
  // padded row times the height must stay below max/8 as well.
  if (w > limit / bytes_per_pixel) return std::nullopt;
  const std::size_t row = padded_row(w * bytes_per_pixel);
  if (row > limit / h) return std::nullopt;
  return ImageSize{w, h};
}

InterleavedRows::InterleavedRows(const void* pixels, ImageSize size,
                                 std::size_t bytes_per_pixel, std::uint32_t flags)
    : base_(static_cast<const std::uint8_t*>(pixels)),
      size_(size),
      top_down_((flags & kFlagTopDownRgb) != 0) {
  const std::size_t bytes = size.width * bytes_per_pixel;
  // Top-down rows are packed without padding, while bottom-up rows use the padded stride.
  stride_ = top_down_ ? bytes : padded_row(bytes);
}

const std::uint8_t* InterleavedRows::TopRow(std::size_t k) const {
  // In a bottom-up buffer the last row in memory is the top of the image: with height 4, k = 0
  // reads memory row 3.
  const std::size_t in_memory = top_down_ ? k : size_.height - 1 - k;
  return base_ + in_memory * stride_;
}

int value_bits(const Bild* record) {
  const int bits = record->bitsPerPixel;
  // Bit counts outside 1..16 become 16, so a maximum of (1 << bits) - 1 is never 0.
  return bits >= 1 && bits <= 16 ? bits : 16;
}

int alignment_shift(const Bild* record, int bits) {
  // Upper-aligned values keep their bits at the top of the 16; for 12 bits the shift is 4.
  return record->upperAligned != 0 ? 16 - bits : 0;
}

int raw_alignment_shift(const Bild* record) {
  if (record->upperAligned == 0 || record->bitsPerPixel >= 16) return 0;
  // Unlike alignment_shift, a bit count of 0 or below gives 16, which shifted_copy and the FITS
  // writer turn into all-zero values.
  return record->bitsPerPixel <= 0 ? 16 : 16 - record->bitsPerPixel;
}

std::uint16_t* shifted_copy(const std::uint16_t* pixels, std::size_t count, int shift,
                            std::uint16_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    // A shift of 16 or more yields 0 explicitly rather than through the shift itself.
    out[i] = shift >= 16 ? 0 : static_cast<std::uint16_t>(pixels[i] >> shift);
  }
  return out;
}

void append_le16(std::string& out, std::uint16_t v) {
  // Low byte first, then high byte.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The float's bit pattern is written as a little-endian 32-bit word.
void append_le_float(std::string& out, float v) { append_le32(out, std::bit_cast<std::uint32_t>(v)); }

std::string pnm_comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // A line break would end a PNM comment line early, so each one becomes a space.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

bool WrappedText::Add(std::string_view group) {
  line_.append(group);
  // Groups are joined by spaces until a line reaches 61 characters; the group that crosses that
  // length ends the line. For example, 58 characters plus "255 255 255" make 69, so a newline
  // follows.
  if (line_.size() < 61) {
    line_ += ' ';
    return true;
  }
  line_ += '\n';
  block_ += line_;
  line_.clear();
  // The block is written only once it passes 4096 bytes, which keeps write calls few.
  if (block_.size() > 4096) {
    if (!out_.Write(block_)) return false;
    block_.clear();
  }
  return true;
}

bool WrappedText::Finish() {
  // The last partial line goes out as it stands, with its trailing space and no newline.
  block_ += line_;
  line_.clear();
  const bool ok = out_.Write(block_);
  block_.clear();
  return ok;
}

}  // namespace wek::plugin
