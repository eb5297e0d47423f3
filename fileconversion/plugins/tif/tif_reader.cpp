// Reading single-image TIFF files: uncompressed, LZW (with or without the differencing
// predictor) and PackBits strips in one plane, either byte order. Every offset and count taken
// from the file is checked against the file size and against the buffer it fills.
#include <algorithm>
#include <cstring>
#include <vector>

#include "wek/imgio/lzw_strip.h"
#include "tif_io.h"
#include "wek/imgio/byte_order.h"

namespace wek::ftif {
namespace {

constexpr const char* kSourceName = "tif_reader.cpp";

// The shift that moves `bits` valid bits to the top of a 16-bit value. A bit count that names
// no valid bits (0, negative, 16 or more) gives 0: shifting by 16 would clear every pixel.
int upper_shift(int bits) { return bits >= 1 && bits < 16 ? 16 - bits : 0; }

std::uint32_t open_tiff(InputFile& in, const char* file, FileType& t) {
  if (!in.Open(file)) return kErrFile;
  std::uint8_t first[64] = {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, in.size()));
  if (!in.ReadAt(0, first, n)) return kErrFile;
  t = test_file_type(first, n);
  return t.tiff ? kOk : kErrFile;
}

bool is_number_type(const Entry& e) { return e.type == tiff::kTypeShort || e.type == tiff::kTypeLong; }

// Width or height: SHORT or LONG (a LONG is signed here), negative 0. Any size is taken as
// the file states it; whether the file's data back it is checked before anything is allocated.
void read_dimension(const IfdScanner& s, const Entry& e, std::int64_t& out) {
  if (!is_number_type(e)) return;
  std::int64_t v = e.type == tiff::kTypeShort ? std::int64_t{s.Scalar(e)}
                                          : std::int64_t{static_cast<std::int32_t>(s.Scalar(e))};
  out = std::max<std::int64_t>(v, 0);
}

enum class BitsResult { kGrey, kColour, kBadGreyBits, kBadColour, kShortRead };

// BitsPerSample: one value of 8 to 16 bits (grey), or three or four SHORT values whose first
// three are at most 8 (colour, one byte per sample).
BitsResult read_bits(IfdScanner& s, const Entry& e, int& bits) {
  if (e.count == 1) {
    const std::uint32_t b = s.Scalar(e);
    if (b < 8 || b > 16) return BitsResult::kBadGreyBits;
    bits = static_cast<int>(b);
    return BitsResult::kGrey;
  }
  if ((e.count != 3 && e.count != 4) || e.type != tiff::kTypeShort) return BitsResult::kBadColour;
  std::vector<std::uint32_t> values;
  if (!s.Numbers(e, values)) return BitsResult::kShortRead;
  if (values[0] > 8 || values[1] > 8 || values[2] > 8) return BitsResult::kBadColour;
  bits = static_cast<int>(values[0]);
  return BitsResult::kColour;
}

// What the image scan found.
struct Strips {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bytes_per_pixel = 0;  // 0: no BitsPerSample
  std::uint32_t compression = tiff::kCompressionNone;
  std::uint32_t rows_per_strip = 0;  // 0: not given
  std::uint32_t predictor = 1;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> counts;
  bool big_endian = false;
};

// Bytes of the scanned image (at least one byte per pixel when BitsPerSample is missing).
unsigned __int128 image_bytes(const Strips& s) {
  return static_cast<unsigned __int128>(s.width) * static_cast<std::uint64_t>(s.height) *
         static_cast<std::uint64_t>(std::max(s.bytes_per_pixel, 1));
}

// Whether the strips can hold an image of the scanned size: every strip lies in the file, and
// uncompressed strips hold the whole image while compressed ones could decode to it. A size
// the file's data cannot back is refused before a buffer of that size is allocated.
bool strips_hold_image(const Strips& s, std::uint64_t file_size) {
  if (s.offsets.size() != s.counts.size()) return false;
  const unsigned __int128 image = image_bytes(s);
  unsigned __int128 held = 0;
  for (std::size_t i = 0; i < s.offsets.size(); ++i) {
    if (std::uint64_t{s.offsets[i]} + s.counts[i] > file_size) return false;
    held += s.compression == tiff::kCompressionNone ? s.counts[i]
            : s.compression == tiff::kCompressionPackBits
                ? wek::imgio::max_decoded_size(s.counts[i], tiff::kCompressionPackBits)
                : wek::imgio::max_decoded_size(s.counts[i], tiff::kCompressionLzw);
  }
  return image <= held;
}

// The bytes per pixel a BitsPerSample entry describes (0 when it describes none).
int bytes_per_pixel_of(BitsResult r, int bits, const Entry& e) {
  switch (r) {
    case BitsResult::kGrey: return bits <= 8 ? 1 : 2;
    case BitsResult::kColour: return static_cast<int>(e.count);
    default: return 0;
  }
}

// Whether a stored image record makes the first strip count the whole image: one of the LONG
// form that describes the image (version 200 and above) comes from files whose first strip
// count is not to be trusted.
bool long_record_sets_strip_count(const Entry& e, const Bild& stored) {
  return e.type == tiff::kTypeLong && stored.version >= 200;
}

// The first strip count of a file whose record has the LONG form: the whole image.
void apply_long_record(Strips& s) {
  if (s.counts.empty()) return;
  s.counts[0] = static_cast<std::uint32_t>(std::min<unsigned __int128>(image_bytes(s), UINT32_MAX));
}

// Decodes the strips into `out` (`size` bytes: rows of width x bytes per pixel, 16-bit samples
// in the machine's order). Strips must have been checked against the file. The codec's own
// complaints about damaged data are not errors: what it could decode is kept, the rest of a
// strip stays zero.
std::uint32_t read_strips(InputFile& in, const Strips& s, std::uint8_t* out, std::size_t size,
                          int bytes_per_sample, int samples) {
  std::memset(out, 0, size);
  if (s.compression == tiff::kCompressionNone) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < s.offsets.size() && at < size; ++i) {
      const std::size_t n = std::min<std::size_t>(s.counts[i], size - at);
      if (!in.ReadAt(s.offsets[i], out + at, n)) return kErrFile;
      at += n;
    }
    if (s.big_endian && bytes_per_sample == 2) {
      for (std::size_t i = 0; i + 1 < size; i += 2) std::swap(out[i], out[i + 1]);
    }
    return kOk;
  }

  const auto width = static_cast<std::uint32_t>(s.width);
  const auto height = static_cast<std::uint32_t>(s.height);
  const std::uint32_t rows_per_strip =
      s.rows_per_strip == 0 || s.rows_per_strip > height ? height : s.rows_per_strip;
  const int predictor = s.compression == tiff::kCompressionLzw ? static_cast<int>(s.predictor) : 1;
  if (predictor != 1 && predictor != 2) return kErrContent;
  wek::imgio::LzwStripDecoder decoder;
  if (!decoder.Setup(width, rows_per_strip, 8 * bytes_per_sample, samples, predictor,
                     s.big_endian, s.compression)) {
    return kErrContent;
  }
  std::vector<std::uint8_t> strip;
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < s.offsets.size() && row < height; ++i) {
    const std::uint32_t rows = std::min(rows_per_strip, height - row);
    strip.resize(s.counts[i]);
    if (!in.ReadAt(s.offsets[i], strip.data(), strip.size())) return kErrFile;
    if (!strip.empty()) {
      decoder.Decode(strip.data(), strip.size(), out + std::size_t{row} * decoder.RowBytes(), rows);
    }
    row += rows;
  }
  return kOk;
}

}  // namespace

std::uint32_t ReadFileInfo(Bild* record, const char* file) {
  if (record == nullptr) return kErrFile;
  InputFile in;
  FileType t;
  if (open_tiff(in, file, t) != kOk) return kErrFile;

  Strips strips;
  bool record_long = false;
  int bits = 0;
  IfdScanner s(in, t.big_endian);
  bool scanning = true;
  if (s.Start()) {
    Entry e;
    while (scanning && s.Next(e)) {
      switch (e.tag) {
        case tiff::kImageWidth:
          read_dimension(s, e, strips.width);
          break;
        case tiff::kImageLength:
          read_dimension(s, e, strips.height);
          break;
        case tiff::kBitsPerSample: {
          const BitsResult r = read_bits(s, e, bits);
          switch (r) {
            case BitsResult::kBadGreyBits:
            case BitsResult::kBadColour:
              return kErrContent;
            case BitsResult::kShortRead:
              scanning = false;
              break;
            default:
              strips.bytes_per_pixel = bytes_per_pixel_of(r, bits, e);
              break;
          }
          break;
        }
        case tiff::kCompression:
          strips.compression = s.Scalar(e);
          break;
        case tiff::kStripOffsets:
        case tiff::kStripByteCounts:
          // Read as the image read reads them, so that both end their scan at the same entry
          // and judge the same strips.
          if (is_number_type(e) &&
              !s.Numbers(e, e.tag == tiff::kStripOffsets ? strips.offsets : strips.counts)) {
            scanning = false;
          }
          break;
        case tiff::kImageRecord: {
          if (e.type != tiff::kTypeByte && e.type != tiff::kTypeShort && e.type != tiff::kTypeLong) {
            return kErrFile;
          }
          const std::uint64_t at = std::uint64_t{s.Offset(e)} + (e.type == tiff::kTypeShort ? 2 : 4);
          Bild stored{};
          if (!in.ReadAt(at, wek::imgio::bild_header(&stored), wek::imgio::kBildHeaderSize)) {
            scanning = false;
          } else if (long_record_sets_strip_count(e, stored)) {
            record_long = true;
          }
          break;
        }
        default:
          break;
      }
    }
  }
  if (s.short_read() || !scanning) std::printf("fread failed %s %d\r\n", kSourceName, __LINE__);

  std::memset(wek::imgio::bild_header(record), 0, wek::imgio::kBildHeaderSize);
  if (strips.width == 0 || strips.height == 0) return kErrFile;
  if (strips.offsets.size() != strips.counts.size()) return kErrContent;
  // The size told here is the size the image read fills: only when the file's strips hold it.
  if (record_long) apply_long_record(strips);
  if (strips.width > INT32_MAX || strips.height > INT32_MAX || !strips_hold_image(strips, in.size())) {
    return kErrFile;
  }
  record->width = static_cast<std::int32_t>(strips.width);
  record->height = static_cast<std::int32_t>(strips.height);
  record->bitsPerPixel = bits;
  return kOk;
}

std::uint32_t LoadImage(Bild* record, const char* file) {
  if (record == nullptr || record->pixels == nullptr) return kErrFile;
  // What the caller asks for: upper-aligned pixels with its bit count, or lower-aligned ones.
  const bool request_upper = record->upperAligned != 0;
  const std::int32_t caller_bits = record->bitsPerPixel;
  const std::uint8_t caller_upper = record->upperAligned;
  const int expansion = request_upper ? upper_shift(caller_bits) : 0;

  InputFile in;
  FileType t;
  if (open_tiff(in, file, t) != kOk) return kErrFile;

  Strips strips;
  strips.big_endian = t.big_endian;
  bool record_long = false;
  bool test_alignment = false;
  IfdScanner s(in, t.big_endian);
  if (s.Start()) {
    Entry e;
    bool scanning = true;
    while (scanning && s.Next(e)) {
      switch (e.tag) {
        case tiff::kImageWidth:
          read_dimension(s, e, strips.width);
          break;
        case tiff::kImageLength:
          read_dimension(s, e, strips.height);
          break;
        case tiff::kBitsPerSample: {
          int bits = 0;
          const BitsResult r = read_bits(s, e, bits);
          switch (r) {
            case BitsResult::kGrey:
            case BitsResult::kColour:
              strips.bytes_per_pixel = bytes_per_pixel_of(r, bits, e);
              break;
            case BitsResult::kBadGreyBits:
              return kErrFile;
            case BitsResult::kBadColour:
              return kErrContent;
            case BitsResult::kShortRead:
              scanning = false;
              break;
          }
          break;
        }
        case tiff::kCompression: {
          const std::uint32_t c = s.Scalar(e);
          if (c != tiff::kCompressionNone && c != tiff::kCompressionLzw && c != tiff::kCompressionPackBits) {
            return kErrContent;
          }
          strips.compression = c;
          break;
        }
        case tiff::kPhotometric: {
          const std::uint32_t p = s.Scalar(e);
          if (p < 1 || p > 3) return kErrContent;
          break;
        }
        case tiff::kStripOffsets:
        case tiff::kStripByteCounts:
          if (!is_number_type(e)) return kErrContent;
          if (!s.Numbers(e, e.tag == tiff::kStripOffsets ? strips.offsets : strips.counts)) {
            scanning = false;
          }
          break;
        case tiff::kSamplesPerPixel: {
          const std::uint32_t n = s.Scalar(e);
          if (n != 1 && n != 3 && n != 4) return kErrContent;
          break;
        }
        case tiff::kRowsPerStrip:
          if (!is_number_type(e)) return kErrContent;
          strips.rows_per_strip = s.Scalar(e);
          break;
        case tiff::kPlanarConfiguration:
          if (s.Scalar(e) != 1) return kErrContent;
          break;
        case tiff::kPredictor:
          if (is_number_type(e)) strips.predictor = s.Scalar(e);
          break;
        case tiff::kImageRecord: {
          if (e.type != tiff::kTypeByte && e.type != tiff::kTypeShort && e.type != tiff::kTypeLong) {
            return kErrFile;
          }
          // A 16-bit length before the header in the SHORT form, a 32-bit one otherwise.
          const std::uint64_t at = std::uint64_t{s.Offset(e)} + (e.type == tiff::kTypeShort ? 2 : 4);
          Bild stored{};
          if (!in.ReadAt(at, wek::imgio::bild_header(&stored), wek::imgio::kBildHeaderSize)) {
            scanning = false;
            break;
          }
          if (stored.version < 200) break;  // too old to describe the image
          if (long_record_sets_strip_count(e, stored)) record_long = true;
          wek::imgio::CheckBild(&stored, 0, 0);
          if (stored.width == 0 || stored.height == 0) {
            stored.width = static_cast<std::int32_t>(strips.width);
            stored.height = static_cast<std::int32_t>(strips.height);
            stored.bitsPerPixel = caller_bits;
            stored.upperAligned = caller_upper;
          }
          std::memcpy(wek::imgio::bild_header(record), wek::imgio::bild_header(&stored),
                      wek::imgio::kBildHeaderSize);
          if (t.old_file && record->upperAligned != 0) test_alignment = true;
          break;
        }
        default:
          break;
      }
    }
  }

  if (strips.offsets.size() != strips.counts.size()) return kErrContent;
  const auto fail_read = [record] {
    record->width = 0;
    record->height = 0;
    return kErrFile;
  };
  if (strips.width == 0 || strips.height == 0) return fail_read();
  if (strips.bytes_per_pixel == 0) return kErrContent;  // no BitsPerSample: bilevel images
  // A file whose strips could not be read (or that names none) holds no image to hand out.
  if (strips.offsets.empty()) return fail_read();

  if (record_long) apply_long_record(strips);
  // The strips must back the image before the buffers below are sized by it; then all of them
  // together fit the buffer a reader of the image needs (twice the larger of the image and the
  // file).
  if (strips.width > INT32_MAX || strips.height > INT32_MAX || !strips_hold_image(strips, in.size())) {
    return fail_read();
  }
  const auto width = static_cast<std::size_t>(strips.width);
  const auto height = static_cast<std::size_t>(strips.height);
  const auto bpp = static_cast<std::size_t>(strips.bytes_per_pixel);
  const std::size_t pixels = width * height;
  const std::uint64_t limit = 2 * std::max<std::uint64_t>(pixels * bpp, in.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < strips.offsets.size(); ++i) {
    total += strips.counts[i];
    if (total > limit) return fail_read();
  }

  record->width = static_cast<std::int32_t>(width);
  record->height = static_cast<std::int32_t>(height);
  record->bitsPerPixel = std::clamp(record->bitsPerPixel, 8, 16);

  std::uint16_t* out = record->pixels;
  std::uint32_t result = kOk;
  if (bpp == 1) {
    if (record->bytesPerPixel == 1 && record->bitsPerPixel <= 8) {
      // The record says the image is kept one byte per pixel: the bytes as they are.
      result = read_strips(in, strips, reinterpret_cast<std::uint8_t*>(out), pixels, 1, 1);
    } else {
      std::vector<std::uint8_t> bytes(pixels);
      result = read_strips(in, strips, bytes.data(), bytes.size(), 1, 1);
      for (std::size_t i = 0; i < pixels; ++i) {
        out[i] = static_cast<std::uint16_t>(std::uint32_t{bytes[i]} << expansion);
      }
    }
  } else if (bpp == 2) {
    result = read_strips(in, strips, reinterpret_cast<std::uint8_t*>(out), pixels * 2, 2, 1);
    if (result == kOk && test_alignment) {
      // Old files may claim upper alignment for lower-aligned pixels: a pixel with a bit set
      // below the valid ones proves them lower-aligned.
      const int shift = upper_shift(record->bitsPerPixel);
      const std::uint16_t low_bits = static_cast<std::uint16_t>((1u << shift) - 1);
      for (std::size_t i = 0; i < pixels; ++i) {
        if ((out[i] & low_bits) != 0) {
          record->upperAligned = 0;
          break;
        }
      }
    }
  } else {
    std::vector<std::uint8_t> colour(pixels * bpp);
    result = read_strips(in, strips, colour.data(), colour.size(), 1, static_cast<int>(bpp));
    if (record->colourSensor == 1) {
      // A red-green / green-blue mosaic, as a colour camera delivers it.
      for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
          const std::uint32_t v = colour[(y * width + x) * bpp + channel];
          out[y * width + x] = static_cast<std::uint16_t>((v + 100) << expansion);
        }
      }
    } else {
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &colour[i * bpp];
        out[i] = static_cast<std::uint16_t>((30u * p[0] + 59u * p[1] + 11u * p[2]) / 100);
      }
    }
  }
  if (result == kErrFile) return fail_read();
  if (result != kOk) return result;

  wek::imgio::CheckBild(record, 0, 0);
  if (record->width == 0 || record->height == 0) {
    record->width = static_cast<std::int32_t>(width);
    record->height = static_cast<std::int32_t>(height);
    record->bitsPerPixel = 16;
    record->upperAligned = 1;
  }

  if (bpp == 2) {
    // The caller gets the alignment it asked for; the record says what the file holds.
    const int shift = upper_shift(record->bitsPerPixel);
    if (record->upperAligned == 0 && request_upper) {
      for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint16_t>(out[i] << shift);
    } else if (record->upperAligned != 0 && !request_upper) {
      for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint16_t>(out[i] >> shift);
    }
  }
  return kOk;
}

}  // namespace wek::ftif
