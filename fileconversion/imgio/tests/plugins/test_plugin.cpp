// A small plug-in for the host's tests: 16-bit images in a raw file of its own ("magic", width,
// height, the 896-byte record, the pixels). Built in several variants (information text,
// magic, masks, multi-image entry points) by compile definitions; never shipped.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wek/plugin/skeleton.h"

#ifndef TP_INFO
#error "TP_INFO names the information text"
#endif
#ifndef TP_MAGIC
// Default four-byte tag that write_image puts in front of every image and that LoadRaw requires; a
// variant defines its own so its files differ from the others'.
#define TP_MAGIC "RAW1"
#endif
#ifndef TP_SAVE_MASK
// Default masks, placed in the description below, for variants that do not set their own.
#define TP_SAVE_MASK 0x10002
#endif
#ifndef TP_LOAD_MASK
#define TP_LOAD_MASK 0x2
#endif
#ifndef TP_WORD
#define TP_WORD TEST
#endif

namespace {

using namespace wek::plugin;

// std::unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null
// when fopen failed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kHeader = wek::imgio::kBildHeaderSize;

// Writes the 4 tag bytes, width and height as two int32 in host byte order, kHeader bytes of the
// record, then width x height 16-bit pixels; a 64 x 48 image ends in 3072 pixels, or 6144 bytes.
// It stops at the first short write, and whatever was already written stays in the file.
bool write_image(std::FILE* f, const char* magic, const Bild* record, const void* pixels) {
  const std::int32_t size[2] = {record->width, record->height};
  const std::size_t n = static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
  return std::fwrite(magic, 1, 4, f) == 4 && std::fwrite(size, sizeof size, 1, f) == 1 &&
         std::fwrite(wek::imgio::bild_header(record), kHeader, 1, f) == 1 &&
         std::fwrite(pixels, 2, n, f) == n;
}

// Reads one image's magic and header; the record keeps its pixel pointer.
bool read_header(std::FILE* f, char (&magic)[4], Bild* record) {
  std::int32_t size[2];
  if (std::fread(magic, 1, 4, f) != 4 || std::fread(size, sizeof size, 1, f) != 1) return false;
  // Sizes are checked before the record is touched, so a rejected file leaves the record's width
  // and height as they were.
  if (size[0] <= 0 || size[1] <= 0 || size[0] > 65536 || size[1] > 65536) return false;
  if (std::fread(wek::imgio::bild_header(record), kHeader, 1, f) != 1) return false;
  // Width and height are set last, from the stored pair, after the header bytes have been copied
  // into the record.
  record->width = size[0];
  record->height = size[1];
  return true;
}

std::uint32_t SaveRaw(Bild* record, int format, void* pixels, const char* file, std::uint32_t) {
  // Only format 2 is accepted; any other format is refused before a file is created.
  if (record == nullptr || pixels == nullptr || file == nullptr || format != 2) return kErrBadParameter;
  File f(std::fopen(file, "wb"));
  if (!f) return kErrCannotCreate;
  return write_image(f.get(), TP_MAGIC, record, pixels) ? kOk : kErrWrite;
}

// The tag is read but not compared, so this describes a file carrying any variant's tag; a file
// that cannot be opened is reported like a malformed one.
std::uint32_t InfoRaw(Bild* record, const char* file, void*, int*) {
  if (record == nullptr || file == nullptr) return kErrBadParameter;
  File f(std::fopen(file, "rb"));
  char magic[4];
  if (!f || !read_header(f.get(), magic, record)) return kErrBadParameter;
  return kOk;
}

// Loads only files of this variant's own magic.
std::uint32_t LoadRaw(Bild* record, int format, void* pixels, const char* file, void*, int*) {
  if (record == nullptr || pixels == nullptr || file == nullptr || format != 2) return kErrBadParameter;
  File f(std::fopen(file, "rb"));
  char magic[4];
  // The caller's sizes are kept before read_header overwrites them: the pixel buffer is sized from
  // them, so a file whose dimensions differ is refused instead of being read into it.
  const int w = record->width, h = record->height;
  if (!f || !read_header(f.get(), magic, record)) return kErrBadParameter;
  // A well-formed file with another variant's tag gets kErrNotSupported, which is kept apart from
  // a damaged file.
  if (std::memcmp(magic, TP_MAGIC, 4) != 0) return kErrNotSupported;
  if (record->width != w || record->height != h) return kErrBadParameter;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  return std::fread(pixels, 2, n, f.get()) == n ? kOk : kErrBadParameter;
}

// Texts of the boolean option, matching label_count 2.
constexpr const char* kLabels[] = {"No", "Yes"};

constexpr PluginDescription kDescription{
    .info_text = TP_INFO,
    .save_mask = TP_SAVE_MASK,
    .load_mask = TP_LOAD_MASK,
    .settings_size = 8,
    .settings_default = 0,
    .option =
        {
            .kind = OptionKind::kBoolean,
            .name = "Test Option",
            .help = "Sets the test option.",
            .labels = kLabels,
            .label_count = 2,
            .html_off = "<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">Test<br>",
            .html_on = "<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">Test<br>",
            .html_lead = nullptr,
        },
    .initial_host_name = "test",
    .version_text = "1,2,0,3",
    .save = SaveRaw,
    .load = LoadRaw,
    .file_info = InfoRaw,
    .load_clears_out = false,
    .save_failure = kErrWrite,
    .release_cache = nullptr,
};

Plugin the_plugin(kDescription);

}  // namespace

WEK_PLUGIN_EXPORTS(the_plugin, TP_WORD);

// The host name the plug-in was given (for the tests).
WEK_API const char* TestPlugin_HostName() {
  // Static, so the returned pointer outlives the call; each call overwrites the text, which
  // changes what earlier callers see.
  static std::string name;
  name = the_plugin.HostName();
  return name.c_str();
}

#ifdef TP_MULTI
// A multi-image file: "RAWM", then images as in the single file, each with its own magic.
namespace {
// One open multi-image file. In read mode offsets holds where each complete image begins; in write
// mode it stays empty.
struct Session {
  File file;
  bool write = false;
  std::vector<long> offsets;
};
}  // namespace

WEK_API std::uint32_t WEK_Plug_MultiOpen(void** session, const char* file, Bild* record, int format,
                                         char* type, std::uint32_t flags, std::uint32_t*, int,
                                         int* image_count, void*, int*) {
  if (session == nullptr || file == nullptr || type == nullptr) return kErrBadParameter;
  auto s = std::make_unique<Session>();
  // The high bit of flags selects reading; with that bit clear the file is created for writing.
  s->write = !(flags & 0x80000000u);
  if (s->write) {
    // The host hands over the plain extension.
    if (std::strchr(type, '@') != nullptr || format != 2) return kErrBadParameter;
    s->file.reset(std::fopen(file, "wb"));
    // The "RAWM" tag is written at once, so even a file that receives no images is recognised when
    // it is read.
    if (!s->file || std::fwrite("RAWM", 1, 4, s->file.get()) != 4) return kErrCannotCreate;
  } else {
    s->file.reset(std::fopen(file, "rb"));
    char magic[4];
    if (!s->file || std::fread(magic, 1, 4, s->file.get()) != 4 || std::memcmp(magic, "RAWM", 4) != 0) {
      return kErrNotSupported;
    }
    // The file length is taken first so that the scan below can tell how many bytes follow each
    // header.
    std::fseek(s->file.get(), 0, SEEK_END);
    const long end = std::ftell(s->file.get());
    std::fseek(s->file.get(), 4, SEEK_SET);
    Bild b{};
    char m[4];
    for (;;) {
      const long at = std::ftell(s->file.get());
      if (!read_header(s->file.get(), m, &b)) break;
      // An image cut short (its write failed) is not one of the file's.
      const long pixels = static_cast<long>(b.width) * b.height * 2;
      if (pixels > end - std::ftell(s->file.get())) break;
      s->offsets.push_back(at);
      std::fseek(s->file.get(), pixels, SEEK_CUR);
    }
    if (image_count != nullptr) *image_count = static_cast<int>(s->offsets.size());
    // The caller's record gets the first image's header, so it can size a buffer before reading.
    if (record != nullptr && !s->offsets.empty()) {
      std::fseek(s->file.get(), s->offsets[0], SEEK_SET);
      read_header(s->file.get(), m, record);
    }
  }
  *session = s.release();
  return kOk;
}

WEK_API std::uint32_t WEK_Plug_MultiRead(void* session, Bild* record, std::uint16_t* buffer,
                                         std::uint32_t, std::uint32_t*, int index, int* image_count,
                                         void*, int*) {
  auto* s = static_cast<Session*>(session);
  if (s == nullptr || s->write || record == nullptr || buffer == nullptr) return kErrBadParameter;
  // An index outside the scanned images gets 30, which differs from every other code returned
  // here.
  if (index < 0 || static_cast<std::size_t>(index) >= s->offsets.size()) return 30;
  std::fseek(s->file.get(), s->offsets[static_cast<std::size_t>(index)], SEEK_SET);
  // As in LoadRaw, the caller's sizes must match the stored image, because the buffer was sized
  // from them.
  const int w = record->width, h = record->height;
  char m[4];
  if (!read_header(s->file.get(), m, record) || record->width != w || record->height != h) {
    return kErrBadParameter;
  }
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (image_count != nullptr) *image_count = static_cast<int>(s->offsets.size());
  return std::fread(buffer, 2, n, s->file.get()) == n ? kOk : kErrBadParameter;
}

WEK_API std::uint32_t WEK_Plug_MultiSave(void* session, Bild* record, std::uint16_t* image,
                                         std::uint32_t, std::uint32_t*, int, std::uint16_t, void*, int) {
  auto* s = static_cast<Session*>(session);
  if (s == nullptr || !s->write || record == nullptr || image == nullptr) return kErrBadParameter;
  // Each image is written with this variant's tag and no index, so images are stored in the order
  // they are saved.
  return write_image(s->file.get(), TP_MAGIC, record, image) ? kOk : kErrWrite;
}

WEK_API std::uint32_t WEK_Plug_MultiClose(void* session) {
  // Deleting the session closes its file through File.
  delete static_cast<Session*>(session);
  return kOk;
}
#endif
