// wek_fbmp: writes 8-bit grey, 24-bit or 32-bit colour images as uncompressed bitmap files.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

// Writes 8-bit grey, 24-bit colour or 32-bit colour images as uncompressed bitmap files. The save
// routine takes the bytes per pixel from the format bits and checks that the padded pixel data
// fits the file's 32-bit size fields. It then builds the 14-byte file header and 40-byte info
// header in a string, adding a 256-entry grey palette for 8-bit images, and writes that header
// followed by the pixel rows. Input flagged as top-down RGB is first rearranged into a module-wide
// conversion buffer, which is kept between calls and emptied by the plug-in's release-cache hook.
std::uint32_t SaveBmp(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags);
void ReleaseCache();

constexpr PluginDescription kDescription{
    .info_text = "BMP\tBitmap File",
    .save_mask = 0x10301,
    .load_mask = 0,
    .settings_size = 4,
    .settings_default = 0,
    .option = {},
    .initial_host_name = nullptr,
    .version_text = "1,25,0,1",
    .save = SaveBmp,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = false,
    .save_failure = kErrCannotCreate,
    .release_cache = ReleaseCache,
};

Plugin the_plugin(kDescription);

constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
// The palette has 256 entries of four bytes each and is written only for grey images.
constexpr std::uint32_t kPalette = 256 * 4;

// The conversion buffer for top-down input, kept for the next image of the same shape.
struct ConversionCache {
  std::vector<std::uint8_t> bytes;
  std::size_t width = 0;
  std::size_t height = 0;
  int kind = 0;
};
// There is a single buffer for the whole module, so every conversion reuses it and the data it
// returns stays valid only until the next conversion.
ConversionCache cache;

void ReleaseCache() { cache = ConversionCache{}; }

// Turns top-down, unpadded red-green-blue(-alpha) rows into the file's layout: bottom-up,
// padded rows (zero padding) in blue-green-red order, the fourth byte of 32-bit pixels kept.
const std::uint8_t* convert_top_down(const std::uint8_t* src, ImageSize size, int kind,
                                     std::size_t bytes_per_pixel, std::size_t row_size) {
  // The buffer is reallocated only when the shape, kind or expected size changes; repeated 640 by
  // 480 24-bit saves reuse it.
  if (cache.width != size.width || cache.height != size.height || cache.kind != kind ||
      cache.bytes.size() != row_size * size.height) {
    cache.bytes.assign(row_size * size.height, 0);
    cache.width = size.width;
    cache.height = size.height;
    cache.kind = kind;
  }
  // The buffer is zeroed on every call because the loop writes only pixel bytes, and a reused
  // buffer must still have zero padding at each row's end.
  std::fill(cache.bytes.begin(), cache.bytes.end(), 0);
  const std::size_t src_row = size.width * bytes_per_pixel;
  for (std::size_t k = 0; k < size.height; ++k) {
    const std::uint8_t* in = src + k * src_row;
    // Input row k goes to file row height-1-k, so the first input row becomes the last row stored,
    // as a bottom-up file requires.
    std::uint8_t* out = cache.bytes.data() + (size.height - 1 - k) * row_size;
    // Grey bytes have no channel order and are copied unchanged.
    if (bytes_per_pixel == 1) {
      std::copy(in, in + src_row, out);
      continue;
    }
    for (std::size_t x = 0; x < size.width; ++x, in += bytes_per_pixel, out += bytes_per_pixel) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (bytes_per_pixel == 4) out[3] = in[3];
    }
  }
  return cache.bytes.data();
}

std::uint32_t SaveBmp(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags) {
  // Only the format bits this writer distinguishes are kept, and anything other than the three
  // supported kinds is refused.
  const int kind = format & 0x301;
  if (kind != kFormatGrey8 && kind != kFormatColour24 && kind != kFormatColour32) {
    return kErrBadParameter;
  }
  const std::size_t bytes_per_pixel = kind == kFormatGrey8 ? 1 : kind == kFormatColour24 ? 3 : 4;
  const auto size = image_size(record, bytes_per_pixel);
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  const std::size_t row_size = padded_row(size->width * bytes_per_pixel);
  // The pixel data starts at 14+40=54 for colour images and at 54+1024=1078 for grey images,
  // because the palette comes first.
  const std::uint32_t offset =
      kFileHeader + kInfoHeader + (kind == kFormatGrey8 ? kPalette : 0);
  // The file's sizes are 32-bit fields.
  if (row_size * size->height > std::numeric_limits<std::uint32_t>::max() - offset) {
    return kErrBadParameter;
  }
  const auto image_bytes = static_cast<std::uint32_t>(row_size * size->height);

  const std::uint8_t* data = static_cast<const std::uint8_t*>(pixels);
  // Without this flag the caller's buffer is written as it stands, so it must already be in the
  // file's row order, padding and byte order.
  if (flags & kFlagTopDownRgb) {
    data = convert_top_down(data, *size, kind, bytes_per_pixel, row_size);
  }

  std::string header;
  header += "BM";
  // The total file size is the headers, any palette and the padded pixel data.
  append_le32(header, image_bytes + offset);
  append_le32(header, 0);
  append_le32(header, offset);
  append_le32(header, kInfoHeader);
  append_le32(header, static_cast<std::uint32_t>(size->width));
  append_le32(header, static_cast<std::uint32_t>(size->height));  // positive: bottom-up
  // The info header records one plane and 8, 24 or 32 bits per pixel.
  append_le16(header, 1);
  append_le16(header, static_cast<std::uint16_t>(8 * bytes_per_pixel));
  append_le32(header, 0);  // no compression
  append_le32(header, image_bytes);
  // The two resolution fields and the two colour-count fields are left at zero.
  append_le32(header, 0);
  append_le32(header, 0);
  append_le32(header, 0);
  append_le32(header, 0);
  // Palette entry i is the grey level i, so each 8-bit pixel reads as its own intensity.
  if (kind == kFormatGrey8) {
    for (int i = 0; i < 256; ++i) {
      const auto c = static_cast<char>(i);
      header += {c, c, c, '\0'};
    }
  }

  OutputFile out;
  if (!out.Create(file)) return kErrCannotCreate;
  // Every write failure is reported as kErrCannotCreate, the same code the description gives as
  // save_failure.
  if (!out.Write(header) || !out.Write(data, image_bytes)) return kErrCannotCreate;
  return out.Finish() ? kOk : kErrCannotCreate;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FBMP);
