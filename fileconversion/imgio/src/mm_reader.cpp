/*
 * Reads multi-image files built on TIFF or little-endian BigTIFF. ProbeContainerFile checks a
 * file's signature. CMMInputTifFile parses one file's IFD chain into one Image per IFD, taking the
 * shared size, depth and coding from the first IFD and marking images that differ from it. It
 * reads either a contiguous uncompressed block or LZW strips through LzwStripDecoder, plus an
 * optional record header. CMMMultiInputFile joins a base file and its numbered continuation files
 * into one index range. CMMFileReader is the entry point: Open probes and then opens the set,
 * after which GetFileInfo and ReadImage can be called until Close.
 */
#include "wek/imgio/mm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "wek/imgio/lzw_strip.h"
#include "wek/imgio/bild.h"
#include "wek/imgio/byte_order.h"

namespace wek::imgio {
namespace fs = std::filesystem;

namespace {

// stat follows links; a missing path or anything but a regular file gives false.
bool is_regular_file(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loops until all n bytes are read, retrying on EINTR. An error or end of file (0 bytes) returns
// false, possibly with part of the buffer filled.
bool pread_full(int fd, std::uint64_t offset, void* buf, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

// Cap on the Software tag text copied, however large its count claims to be.
constexpr std::size_t kMaxSoftwareText = 4096;

}  // namespace

// kind is reset first, so it stays unknown on every error. The checks run in order: missing path
// or directory, then size of 5 bytes or less, then opening, then the 4-byte signature.
int ProbeContainerFile(const std::string& file_name, FileKind& kind) {
  kind = FileKind::unknown;
  struct stat st {};
  if (file_name.empty() || ::stat(file_name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kMMFileNotFound;
  if (st.st_size <= 5) return kMMFileEmpty;
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kMMCannotOpen;
  std::uint8_t sig[4];
  const bool ok = pread_full(fd, 0, sig, 4);
  ::close(fd);
  if (!ok) return kMMCannotOpen;
  kind = classify_signature(sig);
  return kind == FileKind::unknown ? kMMUnknownKind : kMMOk;
}

// ---------------------------------------------------------------------------------------
// CMMInputTifFile

CMMInputTifFile::~CMMInputTifFile() { Close(); }

// Leaves info_ and file_size_ as they are; Open resets info_ before parsing.
void CMMInputTifFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  images_.clear();
  images_.shrink_to_fit();
  lzw_.clear();
  compressed_.clear();
  compressed_.shrink_to_fit();
  open_ = false;
  current_ = -1;
}

// On any failure the file is closed again, so open_ is true only after the whole chain has parsed
// and the first image has been checked against the file size.
int CMMInputTifFile::Open(const std::string& file_name) {
  Close();
  info_ = CMMInputFileInfo{};
  info_.file_name = file_name;
  fd_ = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return kMMCannotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Close();
    return kMMCannotOpen;
  }
  file_size_ = static_cast<std::uint64_t>(st.st_size);
  const int err = Parse();
  if (err != kMMOk) {
    Close();
    return err;
  }
  open_ = true;
  return kMMOk;
}

// Checks the range against the size taken at open, written so that offset + n cannot overflow.
bool CMMInputTifFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) const {
  if (offset > file_size_ || n > file_size_ - offset) return false;
  return pread_full(fd_, offset, buf, n);
}

// Entry layout: tag, type, then count and value-or-offset, either 4 + 4 bytes or, in BigTIFF, 8 +
// 8 bytes. The BigTIFF count is always read little-endian, the only BigTIFF order Parse accepts.
CMMInputTifFile::Field CMMInputTifFile::FieldOf(const std::uint8_t* e) const {
  Field f;
  f.type = load16(e + 2, big_endian_);
  if (big_tiff_) {
    f.count = load_le64(e + 4);
    std::memcpy(f.raw, e + 12, 8);
  } else {
    f.count = load32(e + 4, big_endian_);
    std::memcpy(f.raw, e + 8, 4);
  }
  return f;
}

// Reads the first value straight from the entry's value bytes; for other types it returns 0.
std::uint64_t CMMInputTifFile::Scalar(const Field& f) const {
  switch (f.type) {
    case tiff::kTypeByte: case tiff::kTypeUndefined: return f.raw[0];
    case tiff::kTypeShort: return load16(f.raw, big_endian_);
    case tiff::kTypeLong: return load32(f.raw, big_endian_);
    case tiff::kTypeLong8: return load64(f.raw, big_endian_);
    default: return 0;  // RATIONAL and the rest carry no usable scalar
  }
}

// The entry's value bytes read as the offset of out-of-line data.
std::uint64_t CMMInputTifFile::DataOffset(const Field& f) const {
  return big_tiff_ ? load_le64(f.raw) : load32(f.raw, big_endian_);
}

// Returns element `index` of an integer array. If all elements fit in the entry (classic TIFF
// SHORT count 2 fits 4 bytes) it reads them there; for SHORT count 3 it reads 2 bytes at
// DataOffset + index * 2. The division check keeps index * size inside the file without
// overflowing.
bool CMMInputTifFile::Element(const Field& f, std::uint64_t index, std::uint64_t& value) const {
  const std::size_t size = tiff::type_size(f.type);
  if (size == 0 || (f.type != tiff::kTypeByte && f.type != tiff::kTypeShort && f.type != tiff::kTypeLong &&
                    f.type != tiff::kTypeLong8) || index >= f.count)
    return false;
  std::uint8_t v[8];
  const std::size_t inline_room = big_tiff_ ? 8 : 4;
  if (f.count <= inline_room / size) {
    std::memcpy(v, f.raw + index * size, size);
  } else {
    const std::uint64_t at = DataOffset(f);
    if (at > file_size_ || index > (file_size_ - at) / size) return false;
    if (!ReadAt(at + index * size, v, size)) return false;
  }
  switch (size) {
    case 1: value = v[0]; break;
    case 2: value = load16(v, big_endian_); break;
    case 4: value = load32(v, big_endian_); break;
    default: value = load64(v, big_endian_); break;
  }
  return true;
}

// Reads the IFD at `offset`: its entry count, the raw entries and the next IFD offset.
int CMMInputTifFile::ReadIfd(std::uint64_t offset, std::uint64_t& count, std::vector<std::uint8_t>& entries,
                             std::uint64_t& next) {
  // Classic TIFF: 2-byte count, 12-byte entries, 4-byte next offset; BigTIFF: 8, 20 and 8.
  const std::size_t count_size = big_tiff_ ? 8 : 2;
  const std::size_t entry_size = big_tiff_ ? 20 : 12;
  const std::size_t next_size = big_tiff_ ? 8 : 4;
  std::uint8_t b[8];
  if (!ReadAt(offset, b, count_size)) return kMMInvalidFile;
  count = big_tiff_ ? load_le64(b) : load16(b, big_endian_);
  // Caps the entry count before the buffer is sized from it.
  if (count > tiff::kMaxEntries) return kMMInvalidFile;
  entries.resize(static_cast<std::size_t>(count) * entry_size);
  if (!ReadAt(offset + count_size, entries.data(), entries.size())) return kMMInvalidFile;
  // A next offset cut off by the end of the file reads as 0, which ends the chain instead of
  // failing.
  next = 0;
  if (ReadAt(offset + count_size + entries.size(), b, next_size))
    next = big_tiff_ ? load_le64(b) : load32(b, big_endian_);
  return kMMOk;
}

// The first IFD sets the file-wide size, depth, coding and strip layout. The full walk then
// records one Image per IFD, and the first image must fit in the file.
int CMMInputTifFile::Parse() {
  std::uint8_t head[16];
  if (!ReadAt(0, head, 8)) return kMMInvalidFile;
  const FileKind kind = classify_signature(head);
  info_.kind = kind;
  std::uint64_t first = 0;
  switch (kind) {
    case FileKind::tiff_le:
    case FileKind::tiff_be:
      big_endian_ = kind == FileKind::tiff_be;
      // Classic header: byte order mark, 42, then the 32-bit first IFD offset at byte 4; BigTIFF
      // keeps a 64-bit offset at byte 8.
      first = load32(head + 4, big_endian_);
      break;
    case FileKind::bigtiff_le:
      big_tiff_ = true;
      if (!ReadAt(0, head, 16)) return kMMInvalidFile;
      first = load_le64(head + 8);
      break;
    default:
      return kMMInvalidFile;
  }
  const std::size_t entry_size = big_tiff_ ? 20 : 12;

  // First IFD: what every image of the file shares.
  std::vector<std::uint8_t> entries;
  std::uint64_t count = 0, next = 0;
  if (first == 0) return kMMInvalidFile;
  if (int err = ReadIfd(first, count, entries, next); err != kMMOk) return err;
  std::uint64_t bits_per_sample = 0;
  bool have_rows = false;
  Field counts0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = entries.data() + i * entry_size;
    const std::uint16_t tag = load16(e, big_endian_);
    // A zero tag ends the scan of the first IFD.
    if (tag == 0) break;
    const Field f = FieldOf(e);
    switch (tag) {
      case tiff::kImageWidth:
      case tiff::kImageLength: {
        const std::uint64_t v = Scalar(f);
        if (v > 0xFFFF) return kMMInvalidFile;  // the container keeps sizes in 16 bits
        (tag == tiff::kImageWidth ? info_.width : info_.height) = static_cast<int>(v);
        break;
      }
      case tiff::kBitsPerSample:
        if (f.count == 1)
          bits_per_sample = Scalar(f);
        else if (f.count > 1 && !Element(f, 0, bits_per_sample))
          return kMMInvalidFile;
        break;
      case tiff::kCompression: {
        const std::uint64_t c = Scalar(f);
        // A compression of 0 is taken as none; none, LZW and stored raw are kept, any other code
        // gives kMMBadCompression.
        if (c == 0 || c == tiff::kCompressionNone)
          info_.compression = tiff::kCompressionNone;
        else if (c == tiff::kCompressionLzw || c == tiff::kCompressionStoredRaw)
          info_.compression = static_cast<std::uint32_t>(c);
        else
          return kMMBadCompression;
        break;
      }
      case tiff::kSamplesPerPixel:
        samples_per_pixel_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(Scalar(f), 0xFFFF));
        break;
      case tiff::kRowsPerStrip:
        info_.rows_per_strip = static_cast<std::uint32_t>(std::min<std::uint64_t>(Scalar(f), 0xFFFFFFFF));
        have_rows = true;
        break;
      case tiff::kStripByteCounts:
        counts0 = f;
        // Keeps the single count, or the array's offset when there are several strips; the whole
        // field is kept in counts0 for the strip check.
        info_.strip_byte_counts = f.count == 1 ? Scalar(f) : DataOffset(f);
        break;
      case tiff::kSoftware: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(f.count, kMaxSoftwareText));
        std::string text(n, '\0');
        // Text that fits in the entry is copied from it; otherwise it is read at its offset, and
        // an unreadable offset gives an empty string. The resize below cuts it at its first NUL.
        if (n > 0 && f.count <= (big_tiff_ ? 8u : 4u)) {
          std::memcpy(text.data(), f.raw, n);
        } else if (n > 0) {
          const std::uint64_t at = DataOffset(f);
          if (at == 0 || !ReadAt(at, text.data(), n)) text.clear();
        }
        text.resize(std::strlen(text.c_str()));
        info_.software = text;
        break;
      }
      case tiff::kPredictor:
        info_.predictor = static_cast<std::uint32_t>(std::min<std::uint64_t>(Scalar(f), 0xFFFF));
        break;
      default:
        break;
    }
  }

  // Pixel layout: 8 or 16 bits of one sample, or three 8-bit samples.
  if (samples_per_pixel_ == 3) {
    // Three samples mean 24 bits and allow a missing bit count; 0 or 1 sample needs 8 or 16 bits.
    // A 4-sample or 12-bit image gives kMMBadBits.
    if (bits_per_sample != 0 && bits_per_sample != 8) return kMMBadBits;
    info_.bits = 24;
  } else if (samples_per_pixel_ <= 1 && (bits_per_sample == 8 || bits_per_sample == 16)) {
    info_.bits = static_cast<int>(bits_per_sample);
  } else {
    return kMMBadBits;
  }
  if (info_.width == 0 || info_.height == 0) return kMMInvalidFile;

  const bool lzw = info_.compression == tiff::kCompressionLzw;
  if (lzw) {
    // Only no predictor (1) or horizontal differencing (2) can be decoded.
    if (info_.predictor != 1 && info_.predictor != 2) return kMMBadCompression;
    // RowsPerStrip defaults to the whole image; 0 describes no strip at all.
    if (!have_rows) info_.rows_per_strip = static_cast<std::uint32_t>(info_.height);
    if (info_.rows_per_strip == 0) return kMMInvalidFile;
    info_.rows_per_strip = std::min<std::uint32_t>(info_.rows_per_strip, static_cast<std::uint32_t>(info_.height));
    // Rounds up: height 1000 with 64 rows per strip gives 16 strips, the last one of 40 rows.
    info_.strips_per_image =
        (static_cast<std::uint32_t>(info_.height) + info_.rows_per_strip - 1) / info_.rows_per_strip;
    // The first IFD must list one byte count per strip.
    if (counts0.count != info_.strips_per_image) return kMMInvalidFile;
  }

  // Walk the chain: one image per IFD. An offset outside the file ends the walk (a damaged
  // chain); an offset already visited is a loop and makes the file invalid.
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t offset = first;
  // An offset at or past the end of the file ends the walk without error.
  while (offset != 0 && offset < file_size_) {
    if (!seen.insert(offset).second) return kMMInvalidFile;
    int err = ReadIfd(offset, count, entries, next);
    if (err != kMMOk) {
      // A failing first IFD is fatal; a later one is fatal only when its entry count exceeds the
      // limit, otherwise the chain ends there.
      if (offset == first) return err;
      if (count > tiff::kMaxEntries) return kMMInvalidFile;
      break;  // an IFD cut off by the end of the file ends the chain
    }
    Image img;
    bool have_strips = false;
    LzwStrips strips;
    bool have_counts = false;
    // The image's own layout; a tag the directory leaves out keeps the first image's value.
    std::uint64_t own_width = static_cast<std::uint64_t>(info_.width);
    std::uint64_t own_height = static_cast<std::uint64_t>(info_.height);
    std::uint64_t own_bps = bits_per_sample;
    std::uint64_t own_spp = samples_per_pixel_;
    std::uint64_t own_compression = info_.compression;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* e = entries.data() + i * entry_size;
      const std::uint16_t tag = load16(e, big_endian_);
      if (tag == tiff::kImageWidth) {
        own_width = Scalar(FieldOf(e));
      } else if (tag == tiff::kImageLength) {
        own_height = Scalar(FieldOf(e));
      } else if (tag == tiff::kBitsPerSample) {
        const Field f = FieldOf(e);
        // BitsPerSample is taken inline or from its first element; an unreadable array leaves 0.
        if (f.count == 1)
          own_bps = Scalar(f);
        else if (f.count == 0 || !Element(f, 0, own_bps))
          own_bps = 0;  // unreadable: fits no layout
      } else if (tag == tiff::kSamplesPerPixel) {
        own_spp = Scalar(FieldOf(e));
      } else if (tag == tiff::kCompression) {
        own_compression = Scalar(FieldOf(e));
      }
      // Only the first StripOffsets entry counts; its first element is where an uncompressed
      // image's contiguous pixels begin.
      if (tag == tiff::kStripOffsets && !have_strips) {
        strips.offsets = FieldOf(e);
        if (!Element(strips.offsets, 0, img.strip_offset)) return kMMInvalidFile;
        have_strips = true;
      } else if (tag == tiff::kImageRecord && img.record_type == 0) {
        const Field f = FieldOf(e);
        const std::size_t size = tiff::type_size(f.type);
        // Record data that would fit into the entry itself is no record of ours.
        if (size != 0 && f.count > (big_tiff_ ? 8u : 4u) / size) {
          img.record_offset = DataOffset(f);
          img.record_type = f.type;
        }
      } else if (tag == tiff::kStripByteCounts && lzw && !have_counts) {
        strips.counts = FieldOf(e);
        have_counts = true;
      }
    }
    if (!have_strips) return kMMInternal;  // an IFD without pixels breaks the image numbering
    {
      // Callers size their buffers from the first image, and every image is read with its
      // byte count: an image of another size, depth or coding is refused when it is read.
      const std::uint64_t own_bits = own_spp == 3 ? (own_bps == 0 || own_bps == 8 ? 24 : 0)
                                     : own_spp <= 1 ? own_bps : 0;
      // Taking the larger of each code and none makes a missing (0) compression compare equal to
      // none.
      img.fits = own_width == static_cast<std::uint64_t>(info_.width) &&
                 own_height == static_cast<std::uint64_t>(info_.height) &&
                 own_bits == static_cast<std::uint64_t>(info_.bits) &&
                 std::max<std::uint64_t>(own_compression, tiff::kCompressionNone) ==
                     std::max<std::uint64_t>(info_.compression, tiff::kCompressionNone);
    }
    if (lzw) {
      // In LZW files every image needs exactly as many strip offsets and byte counts as the first
      // image has strips.
      if (!have_counts || strips.counts.count != info_.strips_per_image ||
          strips.offsets.count != info_.strips_per_image)
        return kMMInvalidFile;
      lzw_.push_back(strips);
      // img.lzw is 1-based into lzw_; 0 marks an uncompressed image.
      img.lzw = static_cast<std::uint32_t>(lzw_.size());
    }
    images_.push_back(img);
    offset = next;
  }
  if (images_.empty()) return kMMInvalidFile;
  info_.image_count = static_cast<std::uint32_t>(images_.size());
  // Every image has the first one's size, and callers allocate that size once the file is
  // open: a size its data cannot back makes the file invalid before anyone allocates it.
  if (!ImageInFile(images_.front())) return kMMInvalidFile;
  return kMMOk;
}

bool CMMInputTifFile::LzwStrip(const LzwStrips& s, std::uint32_t strip, std::uint32_t row, StripExtent& out) const {
  // The last strip keeps only the remaining rows: at row 960 of 1000 with 64 rows per strip it
  // gets 40.
  out.rows = std::min<std::uint32_t>(info_.rows_per_strip, static_cast<std::uint32_t>(info_.height) - row);
  if (!Element(s.offsets, strip, out.offset) || !Element(s.counts, strip, out.bytes)) return false;
  const std::uint64_t decoded = static_cast<std::uint64_t>(out.rows) * RowBytes();
  // The strip must be non-empty, lie within the file, and be large enough in compressed form to
  // decode to its rows.
  return out.bytes != 0 && out.offset <= file_size_ && out.bytes <= file_size_ - out.offset &&
         decoded <= max_decoded_size(out.bytes, info_.compression);
}

std::uint64_t CMMInputTifFile::RowBytes() const {
  // Bytes per pixel rounded up, times width: 24 bits and width 100 give 300.
  return static_cast<std::uint64_t>((info_.bits + 7) / 8) * static_cast<std::uint64_t>(info_.width);
}

bool CMMInputTifFile::ImageInFile(const Image& img) const {
  // Uncompressed images need ImageBytes contiguous bytes from strip_offset; LZW images need every
  // strip to pass LzwStrip.
  if (img.lzw == 0) {
    const std::uint64_t size = info_.ImageBytes();
    return img.strip_offset <= file_size_ && size <= file_size_ - img.strip_offset;
  }
  const LzwStrips& s = lzw_[img.lzw - 1];
  std::uint32_t row = 0;
  for (std::uint32_t strip = 0; strip < info_.strips_per_image; ++strip) {
    StripExtent e;
    if (!LzwStrip(s, strip, row, e)) return false;
    row += e.rows;
  }
  return true;
}

// With pixels null only the record header is read. *length is the buffer capacity on entry, the
// count from ReadPixels on success, and 0 on failure. The header is copied only when the image has
// a record.
int CMMInputTifFile::ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                               std::uint32_t* header_read, std::uint32_t index) {
  if (!open_) return kMMNotOpen;
  if (header_read != nullptr) *header_read = 0;
  if (index >= images_.size()) return kMMBadIndex;
  const Image& img = images_[index];
  if (pixels != nullptr) {
    if (!img.fits) return kMMInvalidFile;
    const std::uint64_t capacity = length != nullptr ? *length : 0;
    if (capacity < info_.ImageBytes()) return kMMImageBufferSmall;
    std::uint64_t got = 0;
    const int err = ReadPixels(img, static_cast<std::uint8_t*>(pixels), capacity, got);
    if (length != nullptr) *length = err == kMMOk ? got : 0;
    if (err != kMMOk) return err;
  }
  if (header != nullptr && header_length > 0 && img.record_offset != 0) {
    std::uint32_t read = 0;
    if (int err = ReadRecord(img, header, header_length, read); err != kMMOk) return err;
    if (header_read != nullptr) *header_read = read;
  }
  current_ = static_cast<int>(index);
  return kMMOk;
}

int CMMInputTifFile::ReadPixels(const Image& img, std::uint8_t* out, std::uint64_t capacity, std::uint64_t& got) {
  const std::uint64_t size = info_.ImageBytes();
  if (size > capacity) return kMMImageBufferSmall;
  if (img.lzw != 0) return ReadLzw(img, out, got);
  if (!ReadAt(img.strip_offset, out, static_cast<std::size_t>(size))) return kMMCannotRead;
  got = size;
  // Swaps each 16-bit sample's bytes, so 0x12 0x34 becomes 0x34 0x12.
  if (big_endian_ && info_.bits == 16) {
    for (std::uint64_t i = 0; i + 1 < size; i += 2) std::swap(out[i], out[i + 1]);
  }
  return kMMOk;
}

// One decoder is set up per image and reused for every strip. Each strip lands at its first row
// times the row size. compressed_ is reused across strips so its memory persists until Close.
int CMMInputTifFile::ReadLzw(const Image& img, std::uint8_t* out, std::uint64_t& got) {
  const LzwStrips& s = lzw_[img.lzw - 1];
  const int spp = info_.bits == 24 ? 3 : 1;
  const int bps = info_.bits == 24 ? 8 : info_.bits;
  LzwStripDecoder decoder;
  if (!decoder.Setup(static_cast<std::uint32_t>(info_.width), info_.rows_per_strip, bps, spp,
                     static_cast<int>(info_.predictor), big_endian_))
    return kMMCannotRead;
  got = 0;
  std::uint32_t row = 0;
  for (std::uint32_t strip = 0; strip < info_.strips_per_image; ++strip) {
    StripExtent e;
    if (!LzwStrip(s, strip, row, e)) return kMMCannotRead;
    compressed_.resize(static_cast<std::size_t>(e.bytes));
    if (!ReadAt(e.offset, compressed_.data(), compressed_.size())) return kMMCannotRead;
    if (!decoder.Decode(compressed_.data(), compressed_.size(), out + static_cast<std::uint64_t>(row) * decoder.RowBytes(),
                        e.rows))
      return kMMCannotRead;
    row += e.rows;
    got += e.bytes;
  }
  return kMMOk;
}

// A worked case: the bytes 00 20 12 34 in a big-endian file give n32 = 0x00201234, above 0xFFFF,
// so a LONG entry is read as a 16-bit length of 32 starting 2 bytes in.
int CMMInputTifFile::ReadRecord(const Image& img, void* header, std::uint32_t header_length, std::uint32_t& read) {
  // Two encodings: the container's (32-bit length, then the header) and the single-image
  // TIFF form (SHORT entry: 16-bit length, then the header). The entry type tells them
  // apart; for other types the length itself decides, as a length above 0xFFFF cannot be
  // a 32-bit length of ours.
  std::uint8_t b[4];
  if (!ReadAt(img.record_offset, b, 4)) return kMMCannotRead;
  std::uint64_t start = 0, n = 0;
  const std::uint32_t n32 = load32(b, big_endian_);
  if (img.record_type == tiff::kTypeShort || (img.record_type != tiff::kTypeByte &&
                                              img.record_type != tiff::kTypeUndefined && n32 > 0xFFFF)) {
    n = load16(b, big_endian_);
    start = img.record_offset + 2;
  } else {
    n = n32;
    start = img.record_offset + 4;
  }
  // Copies at most header_length bytes; a longer record is cut and `read` reports what was copied.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, header_length));
  if (want > 0 && !ReadAt(start, header, want)) return kMMCannotRead;
  read = static_cast<std::uint32_t>(want);
  return kMMOk;
}

// ---------------------------------------------------------------------------------------
// CMMMultiInputFile

CMMMultiInputFile::~CMMMultiInputFile() { CloseFiles(); }

// Releases the files only when open; a set that found no base file was never marked open.
void CMMMultiInputFile::Close() {
  if (open_) CloseFiles();
  open_ = false;
}

// Destroying each CMMInputTifFile closes its descriptor; the image count drops to 0.
void CMMMultiInputFile::CloseFiles() {
  files_.clear();
  first_index_.clear();
  info_.image_count = 0;
}

// Removing any continuation suffix first means opening any piece of a set starts from its base
// file.
int CMMMultiInputFile::OpenMulti(const std::string& file_name) {
  Close();
  std::string base, ext;
  split_extension(file_name, base, ext);
  base = strip_continuation_suffix(base);
  const std::string base_file = base + ext;

  if (!is_regular_file(base_file)) {
    // A continuation file whose base file is gone: "<base>@000?<ext>".
    const fs::path bp(base);
    const fs::path dir = bp.has_parent_path() ? bp.parent_path() : fs::path(".");
    const std::string stem = bp.filename().string() + "@000";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() == stem.size() + 1 + ext.size() && name.compare(0, stem.size(), stem) == 0 &&
          name.compare(stem.size() + 1, std::string::npos, ext) == 0)
        return kMMNoBaseFile;
    }
    return kMMOk;  // nothing to read; information requests answer 21
  }

  int continuations = 0;
  while (continuations < 9999 && is_regular_file(continuation_name(base, continuations + 1, ext))) ++continuations;

  auto first = std::make_unique<CMMInputTifFile>();
  if (int err = first->Open(base_file); err != kMMOk) return err;
  info_ = first->Info();
  files_.push_back(std::move(first));
  first_index_.push_back(0);
  open_ = true;

  for (int n = 1; n <= continuations; ++n) {
    auto next = std::make_unique<CMMInputTifFile>();
    // A continuation that exists but fails to open discards the whole set.
    if (int err = next->Open(continuation_name(base, n, ext)); err != kMMOk) {
      Close();
      return err;
    }
    const CMMInputFileInfo& ni = next->Info();
    // A continuation of another size or depth, or one that would push the total past 0x7FFFFFFF
    // images, ends the set there; the files after it are not used.
    if (ni.width != info_.width || ni.height != info_.height || ni.bits != info_.bits) break;
    const std::uint64_t total = static_cast<std::uint64_t>(info_.image_count) + ni.image_count;
    if (total > 0x7FFFFFFF) break;
    // Global index of each file's first image: a base of 3 images and one continuation of 2 give
    // {0, 3} and 5 images, so index 4 is image 1 of file 1.
    first_index_.push_back(info_.image_count);
    info_.image_count = static_cast<std::uint32_t>(total);
    files_.push_back(std::move(next));
  }
  return kMMOk;
}

int CMMMultiInputFile::ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                                 std::uint32_t* header_read, std::uint32_t index) {
  if (!open_) return kMMNotOpen;
  if (index >= info_.image_count) return kMMBadIndex;
  // Searches from the last file back to the first whose starting index is at or below `index`;
  // first_index_[0] is 0, so an open set always finds one.
  for (std::size_t i = files_.size(); i-- > 0;) {
    if (index >= first_index_[i]) {
      const int err = files_[i]->ReadImage(pixels, length, header, header_length, header_read, index - first_index_[i]);
      if (err == kMMOk) current_ = static_cast<int>(index);
      return err;
    }
  }
  return kMMInternal;
}

// ---------------------------------------------------------------------------------------
// CMMFileReader

int CMMFileReader::Open(const std::string& file_name) {
  // The file's signature is checked before the set is opened, and file_ is kept only after
  // OpenMulti succeeds.
  Close();
  FileKind kind = FileKind::unknown;
  if (int err = ProbeContainerFile(file_name, kind); err != kMMOk) return err;
  auto file = std::make_unique<CMMMultiInputFile>();
  if (int err = file->OpenMulti(file_name); err != kMMOk) return err;
  file_ = std::move(file);
  open_ = true;
  return kMMOk;
}

int CMMFileReader::GetFileInfo(CMMInputFileInfo& info) const {
  // Also asks the set, which stays closed when no base file was found.
  if (!open_ || !file_ || !file_->IsOpen()) return kMMNotOpen;
  info = file_->Info();
  return kMMOk;
}

int CMMFileReader::ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                             std::uint32_t* header_read, std::int64_t index) {
  // header_read is cleared before any check, so it reads 0 on every failure.
  if (header_read != nullptr) *header_read = 0;
  if (!open_ || !file_) return kMMNotOpen;
  if (index < 0 || index > 0xFFFFFFFF) return kMMBadIndex;
  return file_->ReadImage(pixels, length, header, header_length, header_read, static_cast<std::uint32_t>(index));
}

int CMMFileReader::ReadFirstHeader(void* header, std::uint32_t header_length, std::uint32_t* header_read) {
  // Reads the record header of image 0 without reading pixels.
  return ReadImage(nullptr, nullptr, header, header_length, header_read, 0);
}

void CMMFileReader::Close() {
  file_.reset();
  open_ = false;
}

}  // namespace wek::imgio
