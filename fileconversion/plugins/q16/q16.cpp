// wek_fq16: writes and reads the maker's Q16 raw format for 16-bit grey images.
#include <new>

#include "q16_io.h"
#include "wek/plugin/skeleton.h"

namespace {

using namespace wek::plugin;

// The pixel pointer and the flags are ignored; SaveImage works from the record and the file name
// alone.
std::uint32_t SaveQ16(Bild* record, int format, void*, const char* file, std::uint32_t) {
  return wek::fq16::SaveImage(record, format, file);
}

std::uint32_t LoadQ16(Bild* record, int format, void*, const char* file, void*, int* reserved_out) {
  // The reserved output is set to 0 first, so the caller sees 0 even when the load fails.
  if (reserved_out != nullptr) *reserved_out = 0;
  try {
    return wek::fq16::LoadImage(record, format, file);
  } catch (const std::bad_alloc&) {
    return wek::fq16::kErrRead;
  }
}

std::uint32_t FileInfoQ16(Bild* record, const char* file, void*, int* reserved_out) {
  // The reserved output is zeroed first here as well.
  if (reserved_out != nullptr) *reserved_out = 0;
  return wek::fq16::ReadFileInfo(record, file);
}

constexpr PluginDescription kDescription{
    .info_text = "Q16\tWEK Q16 File",
    .save_mask = 0x10002,
    .load_mask = 0x2,
    .settings_size = 4,
    .settings_default = 0,
    .option = {},
    .initial_host_name = nullptr,
    .version_text = "1,25,0,2",
    .save = SaveQ16,
    .load = LoadQ16,
    .file_info = FileInfoQ16,
    .load_clears_out = true,
    .save_failure = wek::fq16::kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, FQ16);
