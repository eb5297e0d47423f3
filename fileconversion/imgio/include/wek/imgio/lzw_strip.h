// Decoding of LZW-compressed strips (with the optional horizontal-differencing predictor), and
// of PackBits strips, through libtiff: a small in-memory TIFF header describes the strip
// layout, and each strip is decoded with TIFFReadFromUserBuffer. Errors and warnings of
// libtiff are kept quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct tiff;

namespace wek::imgio {

// The most bytes that `compressed` bytes of one strip can decode to with the given compression
// (LZW or PackBits): an LZW code takes at least 9 bits and stands for at most 4096 bytes (the
// longest string its 12-bit table can hold); a PackBits run takes two bytes and repeats one
// byte at most 128 times. A strip said to hold more than this cannot come from its data.
std::uint64_t max_decoded_size(std::uint64_t compressed, std::uint32_t compression);

class LzwStripDecoder {
 public:
  LzwStripDecoder() = default;
  ~LzwStripDecoder();
  LzwStripDecoder(const LzwStripDecoder&) = delete;
  LzwStripDecoder& operator=(const LzwStripDecoder&) = delete;

  // Describes the strips: width in pixels, most rows in one strip, bits per sample (8 or
  // 16), samples per pixel (1, 3 or 4), predictor (1 or 2; LZW only) and the byte order of
  // the file (16-bit samples come out in the machine's order); the compression is LZW (5)
  // unless PackBits (32773) is asked for. False when libtiff refuses it.
  bool Setup(std::uint32_t width, std::uint32_t rows_per_strip, int bits_per_sample,
             int samples_per_pixel, int predictor, bool big_endian,
             std::uint32_t compression = 5);

  // Decodes one strip of `rows` rows into `out` (rows x row bytes). False on corrupt data.
  bool Decode(std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::uint32_t rows);

  std::size_t RowBytes() const { return row_bytes_; }

 private:
  void Release();

  std::vector<std::uint8_t> header_;
  std::uint64_t pos_ = 0;
  ::tiff* tif_ = nullptr;
  std::size_t row_bytes_ = 0;
  std::uint32_t rows_per_strip_ = 0;

  friend struct LzwStripIo;
};

}  // namespace wek::imgio
