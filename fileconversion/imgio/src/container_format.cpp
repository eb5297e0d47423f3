/*
 * Helpers for the multi-image container files. It turns error codes into readable texts,
 * recognises a file kind from its first four bytes and gives the byte sizes of TIFF field types.
 * continuation_name builds a file name with an "@" number suffix, and split_extension with
 * strip_continuation_suffix recover the base name from such a file.
 */
#include "wek/imgio/container_format.h"

#include <cstdio>

namespace wek::imgio {

// Each listed code gives a string literal, and any other value gives "unknown error", so the
// result is never null.
const char* container_error_text(int error) {
  switch (error) {
    case kMMOk: return "no error";
    case kMMCannotOpen: return "cannot open the file";
    case kMMFileExists: return "file already exists";
    case kMMCannotClose: return "cannot close the file";
    case kMMNoEvent: return "cannot create an event";
    case kMMNoMemory: return "allocation failed";
    case kMMFileEmpty: return "file empty";
    case kMMFileNotFound: return "file not found";
    case kMMBadCompression: return "unsupported compression";
    case kMMInvalidFile: return "invalid file";
    case kMMNoBaseFile: return "base file of the continuation file is missing";
    case kMMBadBits: return "no valid bit count";
    case kMMUnknownKind: return "unknown file kind";
    case kMMNotOpen: return "file not open";
    case kMMDiskFull: return "disk full";
    case kMMBufferFull: return "buffer full";
    case kMMWaitFailed: return "waiting failed";
    case kMMBadInfoSize: return "invalid information size";
    case kMMCannotWrite: return "cannot write";
    case kMMCannotRead: return "cannot read";
    case kMMEndOfFile: return "end of file";
    case kMMBeginOfFile: return "beginning of file";
    case kMMBadIndex: return "invalid index";
    case kMMImageBufferSmall: return "image buffer too small";
    case kMMInfoBufferSmall: return "information buffer too small";
    case kMMMemoryException: return "memory exception";
    case kMMRingStillFull: return "buffer still full after waiting";
    case kMMFileChanged: return "file changed by another program";
    case kMMInternal: return "internal error";
    case kMMNotImplemented: return "function not implemented";
    default: return "unknown error";
  }
}

// Exactly four bytes are read, so the caller must supply at least four; a match with none of the
// three patterns gives unknown.
FileKind classify_signature(const std::uint8_t* s) {
  if (s[0] == 0x49 && s[1] == 0x49 && s[2] == 0x2A && s[3] == 0x00) return FileKind::tiff_le;
  if (s[0] == 0x49 && s[1] == 0x49 && s[2] == 0x2B && s[3] == 0x00) return FileKind::bigtiff_le;
  if (s[0] == 0x4D && s[1] == 0x4D && s[2] == 0x00 && s[3] == 0x2A) return FileKind::tiff_be;
  return FileKind::unknown;
}

namespace tiff {
std::size_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                   // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL DOUBLE LONG8..
    default: return 0;
  }
}
}  // namespace tiff

std::string continuation_name(const std::string& base, int number, const std::string& extension) {
  if (number <= 0) return base + extension;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "@%04d", number);
  return base + suffix + extension;
}

// A dot counts only inside the last path component and not as its first character: "a.b/file" and
// "dir/.cfg" stay whole with an empty extension, while "dir/x.tif" gives "dir/x" and ".tif".
void split_extension(const std::string& file, std::string& base, std::string& extension) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || dot <= name_start) {
    base = file;
    extension.clear();
    return;
  }
  base = file.substr(0, dot);
  extension = file.substr(dot);
}

std::string strip_continuation_suffix(const std::string& base) {
  std::size_t digits = 0;
  std::size_t i = base.size();
  while (i > 0 && base[i - 1] >= '0' && base[i - 1] <= '9') --i, ++digits;
  // At least four digits after an "@" are needed: "run@0007" and "run@00123" become "run", but
  // "run@12" stays unchanged.
  if (digits < 4 || i == 0 || base[i - 1] != '@') return base;
  // The suffix follows a name; "@0001" alone is a name, not a suffix.
  const std::size_t slash = base.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  if (i - 1 <= name_start) return base;
  return base.substr(0, i - 1);
}

}  // namespace wek::imgio
