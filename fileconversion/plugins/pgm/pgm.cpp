// wek_fpgm: writes 8-bit or 16-bit grey images as a Portable Graymap, binary (P5) or text (P2)
// as its option says.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

std::uint32_t SavePgm(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags);

constexpr const char* kLabels[] = {"No", "Yes"};

constexpr PluginDescription kDescription{
    .info_text = "PGM\tPortable Graymap",
    .save_mask = 0x3,
    .load_mask = 0,
    .settings_size = 8,
    .settings_default = 0,
    .option =
        {
            .kind = OptionKind::kBoolean,
            .name = "Binary PGM File",
            .help = "Sets the format of the pgm file.",
            .labels = kLabels,
            .label_count = 2,
            .html_off = "<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">"
                        "Binary pgm file<br>",
            .html_on = "<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">"
                       "Binary pgm file<br>",
            .html_lead = nullptr,
        },
    .initial_host_name = "wek_fPGM.dll",
    .version_text = "1,25,0,3",
    .save = SavePgm,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = true,
    .save_failure = kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

// The samples of the image, top row first, as they go into the file.
std::vector<std::uint16_t> top_down_samples(const Bild* record, int format, const void* pixels,
                                            ImageSize size, std::uint32_t flags,
                                            std::uint16_t maxval) {
  std::vector<std::uint16_t> samples(size.width * size.height);
  if (format & kFormatGrey16) {
    // Upper-aligned values are brought down in this private copy, never in the caller's
    // buffer. A value above the maximum (stray bits above the valid ones) is held at it, so
    // the file stays readable.
    const int shift = alignment_shift(record, value_bits(record));
    const auto* src = static_cast<const std::uint16_t*>(pixels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = std::min<std::uint16_t>(static_cast<std::uint16_t>(src[i] >> shift), maxval);
    }
  } else {
    const InterleavedRows rows(pixels, size, 1, flags);
    for (std::size_t k = 0; k < size.height; ++k) {
      const std::uint8_t* p = rows.TopRow(k);
      std::copy(p, p + size.width, samples.begin() + k * size.width);
    }
  }
  return samples;
}

std::uint32_t SavePgm(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags) {
  const bool sixteen = (format & kFormatGrey16) != 0;
  const auto size = image_size(record, sixteen ? 2 : 1);
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  const bool binary = the_plugin.TakeOptionValue() != 0;
  // A record without a usable bit count is taken as 16 bits, so the maximum is never 0.
  const std::uint16_t maxval =
      sixteen ? static_cast<std::uint16_t>((1u << value_bits(record)) - 1) : 255;
  const std::vector<std::uint16_t> samples =
      top_down_samples(record, format, pixels, *size, flags, maxval);

  OutputFile out;
  if (!out.Create(file)) return kErrCannotCreate;
  const std::string host = pnm_comment_text(the_plugin.HostName());
  std::vector<char> header(host.size() + 64);
  std::snprintf(header.data(), header.size(), "%s\n#by %s\n%zu %zu\n%u\n", binary ? "P5" : "P2",
                host.c_str(), size->width, size->height, static_cast<unsigned>(maxval));
  if (!out.Write(std::string_view(header.data()))) return kErrWrite;

  if (binary) {
    // One byte per sample while the maximum is below 256, else two, most significant first.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * (maxval < 256 ? 1 : 2));
    for (std::uint16_t v : samples) {
      if (maxval >= 256) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    if (!out.Write(bytes.data(), bytes.size())) return kErrWrite;
  } else {
    WrappedText text(out);
    char group[8];
    for (std::uint16_t v : samples) {
      std::snprintf(group, sizeof group, "%u", static_cast<unsigned>(v));
      if (!text.Add(group)) return kErrWrite;
    }
    if (!text.Finish()) return kErrWrite;
  }
  return out.Finish() ? kOk : kErrWrite;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FPGM);
