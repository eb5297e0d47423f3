// wek_fppm: writes 24-bit colour images as a Portable Pixmap, binary (P6) or text (P3) as its
// option says.
#include <cstdio>
#include <string>
#include <vector>

#include "wek/plugin/skeleton.h"
#include "wek/plugin/writer_support.h"

namespace {

using namespace wek::plugin;

std::uint32_t SavePpm(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags);

// Index 0 means text output and index 1 means binary, matching the nonzero test in SavePpm.
constexpr const char* kLabels[] = {"No", "Yes"};

constexpr PluginDescription kDescription{
    .info_text = "PPM\tPortable Pixmap",
    .save_mask = 0x100,
    .load_mask = 0,
    .settings_size = 8,
    .settings_default = 0,
    .option =
        {
            .kind = OptionKind::kBoolean,
            .name = "Binary PPM File",
            .help = "Sets the format of the ppm file.",
            .labels = kLabels,
            .label_count = 2,
            .html_off = "<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">"
                        "Binary ppm file<br>",
            .html_on = "<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">"
                       "Binary ppm file<br>",
            .html_lead = nullptr,
        },
    .initial_host_name = "wek_fPPM.dll",
    .version_text = "1,25,0,3",
    .save = SavePpm,
    .load = nullptr,
    .file_info = nullptr,
    .load_clears_out = true,
    .save_failure = kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

std::uint32_t SavePpm(Bild* record, int /*format*/, void* pixels, const char* file,
                      std::uint32_t flags) {
  // Dimensions are checked for 3 bytes per pixel before any file is created.
  const auto size = image_size(record, 3);
  if (!size || pixels == nullptr || file == nullptr) return kErrBadParameter;
  // A nonzero option value selects P6; zero selects P3.
  const bool binary = the_plugin.TakeOptionValue() != 0;
  const std::size_t w = size->width;
  const std::size_t h = size->height;
  const InterleavedRows rows(pixels, *size, 3, flags);

  OutputFile out;
  if (!out.Create(file)) return kErrCannotCreate;
  // Line breaks in the host name would end the "#by" comment early, so they are replaced.
  const std::string host = pnm_comment_text(the_plugin.HostName());
  // The 64 spare bytes cover the magic, "#by ", two sizes of up to 20 digits each, "255", four
  // newlines and the terminator: 55 bytes at most.
  std::vector<char> header(host.size() + 64);
  std::snprintf(header.data(), header.size(), "%s\n#by %s\n%zu %zu\n255\n",
                binary ? "P6" : "P3", host.c_str(), w, h);
  if (!out.Write(std::string_view(header.data()))) return kErrWrite;

  if (binary) {
    // Top row first, red-green-blue; converted in a private row, the caller's pixels untouched.
    std::vector<std::uint8_t> line(3 * w);
    for (std::size_t k = 0; k < h; ++k) {
      const std::uint8_t* p = rows.TopRow(k);
      for (std::size_t x = 0; x < w; ++x) {
        // Unless red_first is set, memory holds blue first, so channels 0 and 2 are swapped on
        // output.
        line[3 * x] = rows.red_first() ? p[3 * x] : p[3 * x + 2];
        line[3 * x + 1] = p[3 * x + 1];
        line[3 * x + 2] = rows.red_first() ? p[3 * x + 2] : p[3 * x];
      }
      if (!out.Write(line.data(), line.size())) return kErrWrite;
    }
  } else {
    WrappedText text(out);
    // "255 255 255" plus its terminator needs 12 bytes.
    char group[16];
    for (std::size_t k = 0; k < h; ++k) {
      const std::uint8_t* p = rows.TopRow(k);
      for (std::size_t x = 0; x < w; ++x, p += 3) {
        const int r = rows.red_first() ? p[0] : p[2];
        const int b = rows.red_first() ? p[2] : p[0];
        std::snprintf(group, sizeof group, "%d %d %d", r, p[1], b);
        if (!text.Add(group)) return kErrWrite;
      }
    }
    // Finish writes the last line before the file itself is closed.
    if (!text.Finish()) return kErrWrite;
  }
  // If close fails, the file is removed and a write error is returned.
  return out.Finish() ? kOk : kErrWrite;
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FPPM);
