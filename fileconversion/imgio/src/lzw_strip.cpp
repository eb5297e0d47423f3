/*
 * Decodes single compressed strips by handing them to libtiff. Setup builds a small TIFF header in
 * memory that describes one strip with the given width, rows, sample layout, predictor and
 * compression. It then opens that header through the read-only client procedures of LzwStripIo,
 * which read from header_ at pos_. Decode then passes each compressed strip, taken from the
 * caller's buffer, to libtiff to decode against that description. Setup must succeed before
 * Decode, and every new Setup closes the previous handle first.
 */
#include "wek/imgio/lzw_strip.h"

#include <tiffio.h>

#include <cstring>

#include "wek/imgio/byte_order.h"
#include "wek/imgio/container_format.h"

namespace wek::imgio {

namespace {
constexpr std::uint16_t kExtraSamples = 338;
constexpr std::uint64_t kLzwLongestString = 4096;
constexpr std::uint64_t kLzwShortestCodeBits = 9;
constexpr std::uint64_t kPackBitsLongestRun = 128;
}  // namespace

// Upper bound on the bytes a strip of `compressed` bytes can decode to, so callers can reject a
// strip too short for its rows. PackBits: every 2 input bytes yield at most a 128-byte run, so 10
// bytes give (5 + 1) * 128 = 768. LZW: every code takes at least 9 bits and yields at most 4096
// bytes, so 9 bytes give (72 / 9 + 1) * 4096 = 36864.
std::uint64_t max_decoded_size(std::uint64_t compressed, std::uint32_t compression) {
  // Strips are bounded by the file that holds them, far below the point where these products
  // could overflow.
  if (compression == tiff::kCompressionPackBits) return (compressed / 2 + 1) * kPackBitsLongestRun;
  return (compressed * 8 / kLzwShortestCodeBits + 1) * kLzwLongestString;
}

// Read-only client procedures over the in-memory header.
struct LzwStripIo {
  // Copies from header_ at pos_ and advances it; at or past the end it returns 0, so libtiff sees
  // end of data.
  static tmsize_t read(thandle_t h, void* buf, tmsize_t size) {
    auto* d = static_cast<LzwStripDecoder*>(h);
    if (size < 0 || d->pos_ >= d->header_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), d->header_.size() - d->pos_);
    std::memcpy(buf, d->header_.data() + d->pos_, n);
    d->pos_ += n;
    return static_cast<tmsize_t>(n);
  }
  // Nothing is ever written; the handle is opened for reading only.
  static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
  // Moves pos_ without a bound; a later read past the end simply returns 0.
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto* d = static_cast<LzwStripDecoder*>(h);
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->pos_ : d->header_.size();
    d->pos_ = base + off;
    return d->pos_;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<LzwStripDecoder*>(h)->header_.size(); }
  // Returning 0 tells libtiff there is no mapping, so it reads through read().
  static int map(thandle_t, void**, toff_t*) { return 0; }
  static void unmap(thandle_t, void*, toff_t) {}
  // Used as both error and warning handler; returning 1 marks the message as handled, so nothing
  // is printed.
  static int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

LzwStripDecoder::~LzwStripDecoder() { Release(); }

// Closes the libtiff handle if one is open; safe to call repeatedly, as the pointer is cleared.
void LzwStripDecoder::Release() {
  if (tif_ != nullptr) TIFFClose(tif_);
  tif_ = nullptr;
}

// Returns false for any layout other than 8 or 16 bits with 1, 3 or 4 samples, predictor 1 or 2,
// and LZW or PackBits, or when libtiff refuses the header.
bool LzwStripDecoder::Setup(std::uint32_t width, std::uint32_t rows_per_strip, int bits, int spp,
                            int predictor, bool big_endian, std::uint32_t compression) {
  Release();
  if (width == 0 || rows_per_strip == 0 || (bits != 8 && bits != 16) ||
      (spp != 1 && spp != 3 && spp != 4) || (predictor != 1 && predictor != 2) ||
      (compression != tiff::kCompressionLzw && compression != tiff::kCompressionPackBits))
    return false;
  // The differencing predictor belongs to LZW; PackBits data never carries it.
  if (compression == tiff::kCompressionPackBits) predictor = 1;
  // Bytes of one decoded row, e.g. width 100, 3 samples of 8 bits = 300; Decode sizes its output
  // from it.
  row_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(spp) * static_cast<std::size_t>(bits / 8);
  rows_per_strip_ = rows_per_strip;

  // Header, one IFD of 11 entries (12 with the extra sample of 4-sample pixels), then the
  // per-sample bit counts.
  const std::uint32_t kEntries = spp == 4 ? 12 : 11;
  constexpr std::uint32_t kIfd = 8;
  // Offset just past the IFD's next-offset field, where the per-sample bit counts go; for 3
  // samples 8 + 2 + 132 + 4 = 146, for 4 samples 158, plus 8 bytes of room for up to four 16-bit
  // counts.
  const std::uint32_t kExtra = kIfd + 2 + kEntries * 12 + 4;
  header_.assign(kExtra + 8, 0);
  std::uint8_t* p = header_.data();
  auto s16 = [&](std::uint8_t* at, std::uint16_t v) { big_endian ? store_be16(at, v) : store_le16(at, v); };
  auto s32 = [&](std::uint8_t* at, std::uint32_t v) { big_endian ? store_be32(at, v) : store_le32(at, v); };
  p[0] = p[1] = big_endian ? 'M' : 'I';
  s16(p + 2, 42);
  s32(p + 4, kIfd);
  s16(p + kIfd, kEntries);
  std::uint8_t* e = p + kIfd + 2;
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    s16(e, tag);
    s16(e + 2, type);
    s32(e + 4, count);
    // SHORT values with one or two elements sit in the entry itself; anything else is written as
    // 32 bits, which for BitsPerSample with 3 or 4 samples is the offset kExtra.
    if (type == tiff::kTypeShort && count <= 2)
      s16(e + 8, static_cast<std::uint16_t>(value));
    else
      s32(e + 8, value);
    e += 12;
  };
  using namespace tiff;
  entry(kImageWidth, kTypeLong, 1, width);
  // The image is exactly one strip tall, so strip 0 covers every row Decode can be asked for.
  entry(kImageLength, kTypeLong, 1, rows_per_strip);
  if (spp == 1) {
    entry(kBitsPerSample, kTypeShort, 1, static_cast<std::uint32_t>(bits));
  } else {
    entry(kBitsPerSample, kTypeShort, static_cast<std::uint32_t>(spp), kExtra);
    for (int i = 0; i < spp; ++i) s16(p + kExtra + 2 * i, static_cast<std::uint16_t>(bits));
  }
  entry(kCompression, kTypeShort, 1, compression);
  entry(kPhotometric, kTypeShort, 1, spp >= 3 ? 2 : 1);
  // Offset and byte count are placeholders; the strip bytes come from the buffer given to Decode.
  entry(kStripOffsets, kTypeLong, 1, 8);
  entry(kSamplesPerPixel, kTypeShort, 1, static_cast<std::uint32_t>(spp));
  entry(kRowsPerStrip, kTypeLong, 1, rows_per_strip);
  entry(kStripByteCounts, kTypeLong, 1, 1);
  entry(kPlanarConfiguration, kTypeShort, 1, 1);
  entry(kPredictor, kTypeShort, 1, static_cast<std::uint32_t>(predictor));
  if (spp == 4) entry(kExtraSamples, kTypeShort, 1, 0);  // tags in ascending order
  // libtiff starts reading the header from byte 0.
  pos_ = 0;

  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, &LzwStripIo::quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, &LzwStripIo::quiet, nullptr);
  // Mode "rm" opens for reading without memory mapping; `this` is the handle the LzwStripIo
  // procedures cast back.
  tif_ = TIFFClientOpenExt("strip", "rm", this, &LzwStripIo::read, &LzwStripIo::write, &LzwStripIo::seek,
                           &LzwStripIo::close, &LzwStripIo::size, &LzwStripIo::map, &LzwStripIo::unmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif_ != nullptr;
}

bool LzwStripDecoder::Decode(std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::uint32_t rows) {
  // Requires a successful Setup, at least one row, no more rows than the strip holds, and
  // non-empty input; `out` must hold row_bytes_ * rows bytes.
  if (tif_ == nullptr || rows == 0 || rows > rows_per_strip_ || in_size == 0) return false;
  const std::size_t out_size = row_bytes_ * rows;
  // Always decodes as strip 0 of the synthetic image, whatever strip of the real file the bytes
  // came from.
  return TIFFReadFromUserBuffer(tif_, 0, in, static_cast<tmsize_t>(in_size), out,
                                static_cast<tmsize_t>(out_size)) != 0;
}

}  // namespace wek::imgio
