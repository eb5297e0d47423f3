/*
 * Unpacks a description from a zip archive held in memory by giving minizip file callbacks that
 * read a byte buffer instead of a disk file. unzipDescription passes the address of a MemFile as
 * the "filename"; memOpen turns it into a heap cursor that memRead, memSeek and memTell move and
 * memClose frees. The member is chosen by name, its declared size is checked against
 * kMaxDescriptionBytes before inflating, and the bytes are counted again while being read in 64
 * KiB pieces. looksLikeZip only tests the first four bytes.
 */
#include "zip_reader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "wek/genicam/genapi.h"

namespace GenApi::detail {

namespace {

// Read cursor over a buffer it does not own; pos stays within [0, size] because memRead and
// memSeek never move it past size.
struct MemFile {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Each open gets its own heap cursor at position 0, released by memClose.
voidpf ZCALLBACK memOpen(voidpf opaque, const void* filename, int /*mode*/) {
  auto* src = static_cast<const MemFile*>(filename);
  (void)opaque;
  return new MemFile{src->data, src->size, 0};
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  // Reads at most what is left: at pos 10 of size 16, a request of 64 gives n = 6; at the end n is
  // 0, which minizip takes as end of data.
  size_t n = std::min<size_t>(size, f->size - f->pos);
  if (n) std::memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}

// The archive is read-only here: every write reports zero bytes written.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemFile*>(stream)->pos; }

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->size; break;
    default: return -1;
  }
  // Any target past the end is refused and pos is left as it was: size 100, pos 40, SEEK_CUR by 70
  // gives 110 > 100, so -1.
  if (offset > f->size || base + offset > f->size) return -1;
  f->pos = static_cast<size_t>(base + offset);
  return 0;
}

int ZCALLBACK memClose(voidpf, voidpf stream) {
  delete static_cast<MemFile*>(stream);
  return 0;
}

int ZCALLBACK memError(voidpf, voidpf) { return 0; }

[[noreturn]] void throwTooLarge() {
  throw RuntimeException("zipped description: member unpacks to more than " + std::to_string(kMaxDescriptionBytes) +
                         " bytes");
}

// Compares the last four characters without case, so "Camera.XML" matches; names shorter than four
// characters never match.
bool endsWithXml(const char* name) {
  size_t n = std::strlen(name);
  if (n < 4) return false;
  std::string ext(name + n - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".xml";
}

}  // namespace

bool looksLikeZip(const uint8_t* data, size_t size) {
  // "PK" followed by bytes 3 and 4 is the signature of a zip local file header.
  return size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4;
}

std::string unzipDescription(const uint8_t* data, size_t size) {
  MemFile src{data, size, 0};
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = memOpen;
  funcs.zread_file = memRead;
  funcs.zwrite_file = memWrite;
  funcs.ztell64_file = memTell;
  funcs.zseek64_file = memSeek;
  funcs.zclose_file = memClose;
  funcs.zerror_file = memError;
  funcs.opaque = nullptr;
  // memOpen copies the buffer's pointer and size out of src, so later callbacks work on their own
  // cursor; Closer then calls unzClose on every return or throw.
  unzFile zf = unzOpen2_64(&src, &funcs);
  if (!zf) throw RuntimeException("zipped description: not a readable zip archive");
  struct Closer {
    unzFile z;
    ~Closer() { unzClose(z); }
  } closer{zf};

  // Pick the first member ending in ".xml", else the first member.
  bool found = false;
  // Walks the members in archive order; a header that cannot be read ends the search as if nothing
  // matched.
  int rc = unzGoToFirstFile(zf);
  while (rc == UNZ_OK) {
    char name[512] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (endsWithXml(name)) {
      found = true;
      break;
    }
    rc = unzGoToNextFile(zf);
  }
  // With no ".xml" member the first member is taken; unzGoToFirstFile fails only when the archive
  // has no entries.
  if (!found && unzGoToFirstFile(zf) != UNZ_OK) throw RuntimeException("zipped description: archive is empty");

  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw RuntimeException("zipped description: cannot read the member's header");
  // Refuses on the declared size before inflating anything, which also bounds the reserve below.
  if (info.uncompressed_size > kMaxDescriptionBytes) throwTooLarge();
  if (unzOpenCurrentFile(zf) != UNZ_OK) throw RuntimeException("zipped description: cannot open the member");
  std::string out;
  out.reserve(static_cast<size_t>(info.uncompressed_size));
  char buf[65536];
  for (;;) {
    int n = unzReadCurrentFile(zf, buf, sizeof(buf));
    if (n < 0) {
      unzCloseCurrentFile(zf);
      throw RuntimeException("zipped description: corrupt data");
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The declared size need not match the real data, so the running total is checked too; it can
    // overshoot the limit by at most one buffer before the throw.
    if (out.size() > kMaxDescriptionBytes) {
      unzCloseCurrentFile(zf);
      throwTooLarge();
    }
  }
  // Closing after the whole member is read is where minizip reports a CRC mismatch.
  if (unzCloseCurrentFile(zf) != UNZ_OK) throw RuntimeException("zipped description: checksum error");
  return out;
}

}  // namespace GenApi::detail
