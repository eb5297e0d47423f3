// wek_fasc: writes a 16-bit grey image as a text table, one line per row, five-digit values
// joined by the separator its option chooses.
#include <cstdio>
#include <string>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

// Writes a 16-bit grey image as a text table: one line per row, each value printed as five
// zero-padded digits, values joined by a single separator and each line ended with CR LF. The
// plug-in description offers the separator labels as its option. The save routine takes the chosen
// index, checks it against the separator table, shifts each pixel right by the record's alignment
// shift, and writes each row through OutputFile as soon as it is built.
std::uint32_t SaveAscii(Bild* record, int format, void* pixels, const char* file,
                        std::uint32_t flags);

constexpr const char* kLabels[] = {"TAB",     "SPACE",    "SEMICOLON ;", "COLON :",
                                   "COMMA ,", "HYPHEN -", "SLASH /",     "BACKSLASH \\"};
constexpr char kSeparators[] = {'\t', ' ', ';', ':', ',', '-', '/', '\\'};
// A label and its separator share an index, so choosing the label at index i writes
// kSeparators[i]; the assertion keeps the two tables the same length.
static_assert(std::size(kLabels) == std::size(kSeparators));

constexpr PluginDescription kDescription{
    .info_text = "ASC\tASCII File",
    .save_mask = 0x2,
    .load_mask = 0,
    .settings_size = 8,
    .settings_default = 0,
    .option =
        {
            .kind = OptionKind::kSeparator,
            .name = "ASCII File Separator",
            .help = "Selects a separator for the values in the ASCII file.",
            .labels = kLabels,
            .label_count = static_cast<int>(std::size(kLabels)),
            .html_off = nullptr,
            .html_on = nullptr,
            .html_lead = "ASCII separator <select name=\"title\">",
        },
    .initial_host_name = nullptr,
    .version_text = "1,25,0,4",
    .save = SaveAscii,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = true,
    .save_failure = kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

std::uint32_t SaveAscii(Bild* record, int /*format*/, void* pixels, const char* file,
                        std::uint32_t /*flags*/) {
  const auto size = image_size(record, 2);
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  const std::int32_t choice = the_plugin.TakeOptionValue();
  // An option value outside 0 to 7 is refused rather than used to read past the table.
  if (choice < 0 || choice >= static_cast<std::int32_t>(std::size(kSeparators))) {
    return kErrBadParameter;
  }
  const char separator = kSeparators[choice];
  const int shift = raw_alignment_shift(record);
  const auto* src = static_cast<const std::uint16_t*>(pixels);

  OutputFile out;
  if (!out.Create(file)) return kErrWrite;
  // The line grows with the image: 6 characters per value and one more for the CR LF.
  std::string line;
  line.reserve(6 * size->width + 1);
  char value[8];
  for (std::size_t y = 0; y < size->height; ++y) {
    line.clear();
    const std::uint16_t* row = src + y * size->width;
    for (std::size_t x = 0; x < size->width; ++x) {
      // A shift of 16 or more would be undefined on the promoted value, so those values are
      // written as 0; with shift 4, a raw 0x0FF0 becomes 255 and is printed as 00255.
      const unsigned v = shift >= 16 ? 0u : static_cast<unsigned>(row[x] >> shift);
      // Any value up to 65535 fits in five digits plus the terminator, well within value[8].
      std::snprintf(value, sizeof value, "%05u", v);
      line += value;
      // The last value of a row takes CR LF in place of the separator, so width 3 with a semicolon
      // gives "v;v;v\r\n" and no trailing separator.
      if (x + 1 < size->width) {
        line += separator;
      } else {
        line += "\r\n";
      }
    }
    // Rows are written one at a time, so memory holds a single line whatever the image height.
    if (!out.Write(line)) return kErrWrite;
  }
  return out.Finish() ? kOk : kErrWrite;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FASC);
