// wek_ftif: writes single-image TIFF files (8-bit grey, 16-bit grey with the image record,
// 24-bit and 48-bit colour) and reads uncompressed, LZW and PackBits TIFF files.
#include <new>

#include "tif_io.h"
#include "wek/plugin/skeleton.h"

namespace {

using namespace wek::plugin;

std::uint32_t SaveTif(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags);
std::uint32_t LoadTif(Bild* record, int format, void* pixels, const char* file, void* reserved,
                      int* reserved_out);
std::uint32_t FileInfoTif(Bild* record, const char* file, void* reserved, int* reserved_out);

// Off and on labels of the boolean alignment option; label_count in the description gives their
// number.
constexpr const char* kLabels[] = {"Lower", "Upper"};

// Routes the host's save, load and file-information calls to the three functions below, and names
// kErrFile as the save failure code.
constexpr PluginDescription kDescription{
    .info_text = "TIF\tTIFF File",
    .save_mask = 0x10503,
    .load_mask = 0x2,
    .settings_size = 8,
    .settings_default = 1,
    .option =
        {
            .kind = OptionKind::kBoolean,
            .name = "Single TIFF File 16bit Alignment",
            .help = "Sets the alignment of the 16bit single TIFF file.",
            .labels = kLabels,
            .label_count = 2,
            .html_off = "<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">"
                        "Lower aligned 16bit tif file<br>",
            .html_on = "<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">"
                       "Upper aligned 16bit tif file<br>",
            .html_lead = nullptr,
        },
    .initial_host_name = "WEK_Imgio.dll",
    .version_text = "1,25,0,3",
    .save = SaveTif,
    .load = LoadTif,
    .file_info = FileInfoTif,
    .load_clears_out = true,
    .save_failure = wek::ftif::kErrFile,
    .release_cache = nullptr,
};

// The one plug-in object: SaveTif reads the alignment option and the host name from it, and the
// export macro below hands it to the host.
Plugin the_plugin(kDescription);

std::uint32_t SaveTif(Bild* record, int format, void* pixels, const char* file,
                      std::uint32_t flags) {
  // Every 16-bit save takes the option into the settings record.
  const bool upper = the_plugin.TakeOptionValue() != 0;
  // The pixels are passed on as const, so the caller's buffer is never changed by the save.
  return wek::ftif::SaveImage(record, format, pixels, file, flags, upper, the_plugin.HostName());
}

// The format and pixel arguments are ignored: LoadImage fills the record's own pixel buffer.
std::uint32_t LoadTif(Bild* record, int, void*, const char* file, void*, int* reserved_out) {
  // Zeroed before anything can fail, so the caller sees 0 on every return path.
  if (reserved_out != nullptr) *reserved_out = 0;
  // Buffers sized from file data may throw bad_alloc, which is turned into kErrFile so that it
  // does not leave the entry point.
  try {
    return wek::ftif::LoadImage(record, file);
  } catch (const std::bad_alloc&) {
    return wek::ftif::kErrFile;
  }
}

std::uint32_t FileInfoTif(Bild* record, const char* file, void*, int* reserved_out) {
  if (reserved_out != nullptr) *reserved_out = 0;
  try {
    // Same handling as LoadTif: an allocation failure while scanning becomes kErrFile.
    return wek::ftif::ReadFileInfo(record, file);
  } catch (const std::bad_alloc&) {
    return wek::ftif::kErrFile;
  }
}

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FTIF);
