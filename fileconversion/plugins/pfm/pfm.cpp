// wek_fpfm: writes 8-bit grey, 16-bit grey or 24-bit colour images as a Portable Float Map.
// Values are scaled to 0..1 and stored as little-endian floats (scale -1.0), bottom row first.
#include <cstdio>
#include <string>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

std::uint32_t SavePfm(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags);

constexpr PluginDescription kDescription{
    .info_text = "PFM\tPortable Float Map",
    .save_mask = 0x103,
    .load_mask = 0,
    .settings_size = 8,
    .settings_default = 0,
    .option = {},
    .initial_host_name = "wek_fPFM.dll",
    .version_text = "1,25,0,1",
    .save = SavePfm,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = true,
    .save_failure = kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

std::string pfm_header(const char* magic, std::size_t width, std::size_t height) {
  char text[80];
  std::snprintf(text, sizeof text, "%s\n%zu %zu\n-1.000000\n", magic, width, height);
  return text;
}

std::uint32_t SavePfm(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags) {
  const int kind = format & 0x103;
  if (kind != kFormatGrey8 && kind != kFormatGrey16 && kind != kFormatColour24) {
    return kErrBadParameter;
  }
  const std::size_t bytes_per_pixel = kind == kFormatGrey16 ? 2 : kind == kFormatGrey8 ? 1 : 3;
  const auto size = image_size(record, bytes_per_pixel);
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  const std::size_t w = size->width;
  const std::size_t h = size->height;

  OutputFile out;
  if (!out.Create(file)) return kErrCannotCreate;
  if (!out.Write(pfm_header(kind == kFormatColour24 ? "PF" : "Pf", w, h))) return kErrWrite;

  std::string row;
  if (kind == kFormatGrey16) {
    // Upper-aligned values are brought down on the way out; the caller's pixels stay as they
    // are. A record without a usable bit count is taken as 16 bits, so the divisor is never 0.
    const int bits = value_bits(record);
    const int shift = alignment_shift(record, bits);
    const float divisor = static_cast<float>((1u << bits) - 1);
    const auto* src = static_cast<const std::uint16_t*>(pixels);
    for (std::size_t y = h; y-- > 0;) {
      row.clear();
      for (std::size_t x = 0; x < w; ++x) {
        append_le_float(row, static_cast<float>(src[y * w + x] >> shift) / divisor);
      }
      if (!out.Write(row)) return kErrWrite;
    }
  } else {
    // Bottom row first in both layouts: a top-down image is turned the right way up too.
    const InterleavedRows rows(pixels, *size, bytes_per_pixel, flags);
    for (std::size_t k = 0; k < h; ++k) {
      const std::uint8_t* p = rows.BottomRow(k);
      row.clear();
      for (std::size_t x = 0; x < w; ++x, p += bytes_per_pixel) {
        if (kind == kFormatGrey8) {
          append_le_float(row, static_cast<float>(p[0] / 255.0));
        } else {
          const std::uint8_t r = rows.red_first() ? p[0] : p[2];
          const std::uint8_t b = rows.red_first() ? p[2] : p[0];
          append_le_float(row, static_cast<float>(r / 255.0));
          append_le_float(row, static_cast<float>(p[1] / 255.0));
          append_le_float(row, static_cast<float>(b / 255.0));
        }
      }
      if (!out.Write(row)) return kErrWrite;
    }
  }
  return out.Finish() ? kOk : kErrWrite;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FPFM);
