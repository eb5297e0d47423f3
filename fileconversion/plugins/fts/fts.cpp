// wek_ffts: writes a 16-bit grey image as a FITS file (primary header and one 2-D array).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

// Every header card is 80 characters; add_card cuts or pads text to that width.
constexpr std::size_t kCard = 80;
// Both the header and the data are padded to a multiple of this block size.
constexpr std::size_t kBlock = 2880;
// Values are gathered 32000 at a time, so each write carries 64000 bytes.
constexpr std::size_t kValuesPerWrite = 32000;
// The notice of the comment card, exactly 28 characters.
constexpr char kNotice[] = "Image written by WEK imaging";
// The notice sits inside a fixed-width comment card, so its length is checked at compile time.
static_assert(sizeof kNotice - 1 == 28);

std::uint32_t SaveFits(Bild* record, int format, void* pixels, const char* file,
                       std::uint32_t flags);

constexpr PluginDescription kDescription{
    .info_text = "FTS\tFITS File",
    .save_mask = 0x10002,
    .load_mask = 0,
    .settings_size = 4,
    .settings_default = 0,
    .option = {},
    .initial_host_name = "wek_fFTS.dll",
    .version_text = "1,25,0,1",
    .save = SaveFits,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = true,
    .save_failure = kErrFitsWrite,
    .release_cache = nullptr,
};

// the_plugin also supplies the host name written to the ORIGIN card.
Plugin the_plugin(kDescription);

void add_card(std::string& header, const std::string& text) {
  std::string card = text.substr(0, kCard);
  card.resize(kCard, ' ');
  header += card;
}

// A FITS string value holds printable ASCII only, with a quote written twice; it must fit the
// card after "ORIGIN  = '" and before the closing quote.
std::string fits_string(const std::string& text, std::size_t room) {
  std::string out;
  for (char c : text) {
    const bool printable = c >= 0x20 && c <= 0x7E;
    const std::string token = !printable ? "?" : c == '\'' ? "''" : std::string(1, c);
    // A doubled quote is never split: with one character of room left, the loop stops instead. For
    // example, at 67 of 68, "''" would make 69.
    if (out.size() + token.size() > room) break;
    out += token;
  }
  return out;
}

std::string fits_header(const Bild& record, std::size_t width, std::size_t height) {
  std::string h;
  char line[kCard + 1];
  add_card(h, "SIMPLE  =                    T");
  add_card(h, "BITPIX  =                   16");
  add_card(h, "NAXIS   =                    2");
  // %21zu right-aligns the number so that it ends in column 30 (9 characters of keyword and "=",
  // then 21 digits).
  std::snprintf(line, sizeof line, "NAXIS1  =%21zu", width);
  add_card(h, line);
  std::snprintf(line, sizeof line, "NAXIS2  =%21zu", height);
  add_card(h, line);
  add_card(h, "BZERO   =                32768");
  add_card(h, "BSCALE  =                  1.0");
  const std::string origin = "ORIGIN  = '";
  // The room is 80 - 11 - 1 = 68 characters, which keeps the last column for the closing quote.
  add_card(h, origin + fits_string(the_plugin.HostName(), kCard - origin.size() - 1) + "'");
  add_card(h, std::string("COMMENT   '") + kNotice + "'");
  add_card(h, record.colourSensor == 0 ? "COMMENT   'Version: B/W                '"
                                       : "COMMENT   'Version: COLOR              '");
  add_card(h, "END");
  // The 11 cards take 880 bytes, and spaces pad them to one 2880-byte block.
  h.resize(kBlock, ' ');
  return h;
}

std::uint32_t SaveFits(Bild* record, int /*format*/, void* pixels, const char* file,
                       std::uint32_t /*flags*/) {
  const auto size = image_size(record, 2);
  // Dimensions are checked for 2 bytes per pixel before any file is created.
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  const std::size_t w = size->width;
  const std::size_t h = size->height;
  // A record without a usable bit count gives a shift of 16, and the data then comes out all zero.
  const int shift = raw_alignment_shift(record);
  const auto* src = static_cast<const std::uint16_t*>(pixels);

  OutputFile out;
  // Early returns leave the OutputFile destructor to remove the partial file.
  if (!out.Create(file)) return kErrFitsWrite;
  if (!out.Write(fits_header(*record, w, h))) return kErrFitsWrite;

  // FITS stores the bottom row first. Each value goes out as the big-endian signed number
  // v - 32768, which a reader turns back into v with BZERO 32768.
  std::vector<std::uint8_t> chunk;
  chunk.reserve(2 * kValuesPerWrite);
  // row-- > 0 counts from h - 1 down to 0 without unsigned wrap-around.
  for (std::size_t row = h; row-- > 0;) {
    const std::uint16_t* in = src + row * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint16_t v = shift >= 16 ? 0 : static_cast<std::uint16_t>(in[x] >> shift);
      // Flipping the top bit equals v - 32768 in two's complement: 0 becomes 0x8000 (-32768) and
      // 65535 becomes 0x7FFF.
      const std::uint16_t stored = v ^ 0x8000;
      chunk.push_back(static_cast<std::uint8_t>(stored >> 8));
      chunk.push_back(static_cast<std::uint8_t>(stored & 0xFF));
      if (chunk.size() == 2 * kValuesPerWrite) {
        if (!out.Write(chunk.data(), chunk.size())) return kErrFitsWrite;
        chunk.clear();
      }
    }
  }
  const std::size_t data_bytes = 2 * w * h;
  // The data is zero-padded to a whole block: a 3×3 image has 18 bytes and gets 2862 bytes of
  // padding, while an exact multiple gets (2880 - 0) % 2880 = 0.
  chunk.resize(chunk.size() + (kBlock - data_bytes % kBlock) % kBlock, 0);
  if (!out.Write(chunk.data(), chunk.size())) return kErrFitsWrite;
  // When close fails, Finish removes the file, and the plugin reports a write error.
  return out.Finish() ? kOk : kErrFitsWrite;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FFTS);
