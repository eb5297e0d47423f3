// Helpers of the TIFF plug-in tests: crafted TIFF files (for damaged and foreign files that the
// writer never makes), image records and pixel patterns.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"

namespace tif_test {

using wek::imgio::Bild;

inline constexpr std::uint32_t kErrFile = 0xA0104004;
inline constexpr std::uint32_t kErrContent = 0xA0104001;

// A TIFF file put together entry by entry: values that do not fit into an entry go into a data
// area after the header (and after an optional text in the first bytes); the IFD comes last.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian = false, const std::string& lead_text = "")
      : big_(big_endian) {
    bytes_ = {big_ ? std::uint8_t{'M'} : std::uint8_t{'I'}, big_ ? std::uint8_t{'M'} : std::uint8_t{'I'}};
    put16(42);
    put32(0);  // IFD offset, set by Build
    bytes_.insert(bytes_.end(), lead_text.begin(), lead_text.end());
  }

  // Appends raw bytes to the data area and returns their offset.
  std::uint32_t Data(const std::vector<std::uint8_t>& data) {
    if (bytes_.size() % 2 != 0) bytes_.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }

  // An entry with numeric values of a type (1 BYTE, 3 SHORT, 4 LONG).
  void Add(std::uint16_t tag, std::uint16_t type, const std::vector<std::uint32_t>& values) {
    std::vector<std::uint8_t> raw;
    const std::size_t size = type == 1 ? 1 : type == 3 ? 2 : 4;
    for (std::uint32_t v : values) append(raw, v, size);
    AddRaw(tag, type, static_cast<std::uint32_t>(values.size()), raw);
  }

  // An entry whose values are `raw` (in the file's byte order already).
  void AddRaw(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
              const std::vector<std::uint8_t>& raw) {
    Entry e{tag, type, count, {}};
    if (raw.size() <= 4) {
      e.field = raw;
      e.field.resize(4, 0);
    } else {
      std::vector<std::uint8_t> off;
      append(off, Data(raw), 4);
      e.field = off;
    }
    entries_.push_back(e);
  }

  // An entry whose field is the given 32-bit value (an offset, or anything a test wants).
  void AddField(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field) {
    std::vector<std::uint8_t> f;
    append(f, field, 4);
    entries_.push_back(Entry{tag, type, count, f});
  }

  std::vector<std::uint8_t> Build() {
    if (bytes_.size() % 2 != 0) bytes_.push_back(0);
    const auto ifd = static_cast<std::uint32_t>(bytes_.size());
    std::vector<std::uint8_t> out = bytes_;
    std::vector<std::uint8_t> v;
    append(v, ifd, 4);
    std::memcpy(out.data() + 4, v.data(), 4);
    append(out, static_cast<std::uint32_t>(entries_.size()), 2);
    for (const Entry& e : entries_) {
      append(out, e.tag, 2);
      append(out, e.type, 2);
      append(out, e.count, 4);
      out.insert(out.end(), e.field.begin(), e.field.end());
    }
    append(out, 0, 4);
    return out;
  }

  bool big_endian() const { return big_; }

  // `v` in the file's byte order, `size` bytes wide.
  void append(std::vector<std::uint8_t>& out, std::uint32_t v, std::size_t size) const {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = big_ ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }

 private:
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> field;
  };
  void put16(std::uint16_t v) { append(bytes_, v, 2); }
  void put32(std::uint32_t v) { append(bytes_, v, 4); }

  bool big_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Entry> entries_;
};

inline void write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A record as the recorder fills it for a 16-bit grey image.
inline Bild record_for(int width, int height, int bits, bool upper) {
  Bild b{};
  b.width = width;
  b.height = height;
  b.bitsPerPixel = bits;
  b.bytesPerPixel = bits > 8 ? 2 : 1;
  b.upperAligned = upper ? 1 : 0;
  b.version = 405;
  b.processPercent = 100;
  b.colourTemperature = 6500;
  for (int i = 0; i < 9; i += 4) b.colourMatrix[i] = 1.0;
  std::strcpy(b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  b.serialNumber = 4711;
  b.exposure = 1234;
  return b;
}

// Values that differ between rows and columns and reach 0 and `maxval`.
inline std::vector<std::uint16_t> pattern16(int width, int height, std::uint32_t maxval) {
  std::vector<std::uint16_t> v(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      v[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint16_t>((x * 257u + y * 4099u) % (maxval + 1));
    }
  }
  v.front() = static_cast<std::uint16_t>(maxval);
  v.back() = 0;
  return v;
}

inline std::vector<std::uint8_t> pattern8(std::size_t count) {
  std::vector<std::uint8_t> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF);
  return v;
}

}  // namespace tif_test
