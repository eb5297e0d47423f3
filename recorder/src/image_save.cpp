/*
 * Writes an image to a file through the imgio file object, with the file type chosen by the path's
 * extension. saveImage checks the caller's buffer, the path, whether the file exists and the
 * metadata size. It then describes the buffer in a Bild record and sets the save flags.
 * saveSingleFile saves a record the recorder already holds, always top-down and only to the four
 * single-file types. Both end in save_through_file_object, which holds the imgio lock for the
 * whole save.
 */
#include "image_save.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "imgio.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

constexpr std::uint32_t kSaveFlags = 3;
constexpr std::uint32_t kSaveNoRecord = 0x1000000;
constexpr std::uint32_t kSaveTopDown = 0x4000000;

struct ExtensionType {
  const char* extension;
  const char* type;
};
constexpr ExtensionType kSaveImageTypes[] = {{"tif", "TIF"}, {"tiff", "TIF"}, {"q16", "Q16"},
                                             {"dcm", "DCM"}, {"png", "PNG"},  {"jpg", "JPG"},
                                             {"bmp", "BMP"}};
constexpr ExtensionType kSingleFileTypes[] = {
    {"tif", "TIF"}, {"tiff", "TIF"}, {"q16", "Q16"}, {"dcm", "DCM"}};

// The file type of an extension, compared exactly; null when the list lacks it.
template <std::size_t N>
const char* type_of(const ExtensionType (&list)[N], const std::string& extension) {
  // The comparison is case-sensitive: "tif" matches, but "TIF" or "Tif" yields null.
  for (const auto& entry : list)
    if (extension == entry.extension) return entry.type;
  return nullptr;
}

// Creates a file object, routes the save by the path's extension and releases the object.
template <std::size_t N>
std::uint32_t save_through_file_object(const char* caller, const ExtensionType (&types)[N],
                                       const char* extension, Bild* record, void* image,
                                       int format, std::uint32_t flags, const char* path,
                                       const char* leave_line) {
  // The lock lives to the end of the function, so it also covers the release of the file object on
  // every return.
  auto lock = lock_imgio();
  FileObject file = create_file_object(caller);
  if (!file) return WEK_CAPTURE_ERR_RESOURCE;
  const char* type = type_of(types, extension);
  if (type == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: File extension %s not possible", caller, extension);
    return WEK_CAPTURE_ERR_FILE_TYPE;
  }
  const int result = file->SaveFile(record, image, format, type, 4, path, &flags, nullptr, 0);
  if (result != 0) {
    log_printf(LOG_FLAG_ERROR, 1, "%s: Saving file failed with %X", caller,
               static_cast<unsigned>(result));
    return static_cast<std::uint32_t>(result);
  }
  // Released before the leave line is logged, while the lock is still held.
  file.reset();
  log_printf(0x8, 1, "%s", leave_line);
  return 0;
}

bool file_exists(const char* path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a missing file counts as absent here.
  return ::stat(path, &st) == 0;
}

}  // namespace

std::uint32_t saveImage(void* image, std::uint16_t width, std::uint16_t height, int format,
                        bool top_down, const char* path, bool overwrite,
                        const MetaDataRecord* metadata) {
  log_printf(0x8, 1, "saveImage enter");
  if (image == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "saveImage: Image buffer is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  if (path == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "saveImage: File Path is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  // Checked before the metadata, so an existing file reports WEK_CAPTURE_WARN_FILE_EXISTS even
  // when the metadata size is wrong.
  if (!overwrite && file_exists(path)) {
    log_printf(LOG_FLAG_ERROR, 1, "saveImage: File already exists");
    return WEK_CAPTURE_WARN_FILE_EXISTS;
  }
  if (metadata != nullptr && (metadata->size == 0 || metadata->size > sizeof(MetaDataRecord))) {
    log_printf(LOG_FLAG_ERROR, 1, "saveImage: Invalid metadata size");
    return WEK_CAPTURE_ERR_METADATA_SIZE;
  }
  // The extension is whatever follows the last dot anywhere in the path: for "run.v2/img" it is
  // "v2/img", which the type list then rejects.
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "saveImage: File extension not specified");
    return WEK_CAPTURE_ERR_FILE_TYPE;
  }
  Bild record;
  presetBild(&record);
  record.bitsPerPixel = 16;
  // These values are set after presetBild, so its defaults do not replace them. The metadata's
  // time stamp is copied before width, height and pixels are set.
  record.temperature = -32768;
  if (metadata != nullptr) fillBildTimeStamp(metadata, &record);
  record.width = width;
  record.height = height;
  // The caller's buffer is only borrowed for the save and must stay valid until saveImage returns.
  record.pixels = static_cast<std::uint16_t*>(image);
  // The record describes the caller's buffer: one byte a pixel (or a colour sample) for the
  // 8-bit formats.
  if (format == kFormatGrey8 || format == kFormatColour24 || format == kFormatColour32) {
    record.bytesPerPixel = 1;
    record.bitsPerPixel = 8;
  }

  std::uint32_t flags = kSaveFlags;
  // Without metadata, the no-record flag is added; top_down adds the top-down flag, which
  // saveSingleFile always sets.
  if (metadata == nullptr) flags |= kSaveNoRecord;
  if (top_down) flags |= kSaveTopDown;
  return save_through_file_object("saveImage", kSaveImageTypes, dot + 1, &record, image, format,
                                  flags, path, "saveImage leave");
}

std::uint32_t saveSingleFile(Bild* record, const char* path) {
  std::uint32_t flags = kSaveFlags | kSaveTopDown;
  // A null path is reported as a missing extension, not as a null handle.
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  if (dot == nullptr) {
    log_printf(LOG_FLAG_ERROR, 1, "saveSingleFile: File extension not specified");
    return WEK_CAPTURE_ERR_FILE_TYPE;
  }
  // An 8-bit camera's image is one byte a pixel: saving it as 16-bit grey would read twice
  // the buffer.
  const int format = pixelBytes(record) == 1 ? kFormatGrey8 : kFormatGrey16;
  return save_through_file_object("saveSingleFile", kSingleFileTypes, dot + 1, record,
                                  record->pixels, format, flags, path, "saveSingleFile: leave");
}

}  // namespace wek::capture
