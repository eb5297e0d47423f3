/*
 * Builds an in-memory ZIP archive holding exactly one member. deflateRaw compresses the data into
 * a raw deflate stream, and zipSingleFile wraps it in three parts: a local file header, one
 * central-directory entry and the end-of-central-directory record. Every field is written
 * little-endian through the u16/u32 helpers. The CRC and both sizes are written the same way in
 * the local header and the central entry. Every size and offset goes into a 32-bit field, so the
 * member must fit 32 bits.
 */
#include <zlib.h>

#include <stdexcept>

#include "wek/gige_camera/description.h"
#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

namespace {
std::vector<uint8_t> deflateRaw(std::span<const uint8_t> data) {
  z_stream z{};
  // Negative window bits (-15) ask zlib for raw deflate with no zlib header or trailer, the form
  // that ZIP method 8 stores. Z_BEST_COMPRESSION with memLevel 8 trades speed for size.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zip: deflateInit2 failed");
  // deflateBound gives the worst-case compressed size for this input, so one deflate call with
  // Z_FINISH has room to end the stream and needs no loop.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // The buffer is trimmed to the bytes actually produced and the stream is freed before rc is
  // checked, so the failure path does not leak zlib state.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("zip: deflate failed");
  return out;
}
}  // namespace

std::vector<uint8_t> zipSingleFile(const std::string& name, std::span<const uint8_t> data) {
  // The limits keep the sizes within the 32-bit size fields (and the crc32 length cast), and the
  // name length within its 16-bit field.
  if (data.size() > 0xFFFFFFF0u || name.size() > 0xFFFF) throw std::length_error("zip: member too large");
  std::vector<uint8_t> packed = deflateRaw(data);
  uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  const uint16_t nameLen = static_cast<uint16_t>(name.size());

  std::vector<uint8_t> out;
  auto u16 = [&](uint16_t v) { out.resize(out.size() + 2); storeLe16(&out[out.size() - 2], v); };
  auto u32 = [&](uint32_t v) { out.resize(out.size() + 4); storeLe32(&out[out.size() - 4], v); };
  auto bytes = [&](const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  // Local file header.
  u32(0x04034b50); u16(20); u16(0); u16(8); u16(0); u16(0x21);
  // After the signature, version 20, no flags, method 8 (deflate) and the DOS time and date fields
  // come the CRC, the compressed size and the uncompressed size.
  u32(crc); u32(static_cast<uint32_t>(packed.size())); u32(static_cast<uint32_t>(data.size()));
  u16(nameLen); u16(0);
  bytes(name.data(), name.size());
  bytes(packed.data(), packed.size());
  // Central directory.
  uint32_t centralStart = static_cast<uint32_t>(out.size());
  // The central entry repeats the local header's method, time, date, CRC and sizes; readers that
  // go by the directory must see the same values.
  u32(0x02014b50); u16(20); u16(20); u16(0); u16(8); u16(0); u16(0x21);
  u32(crc); u32(static_cast<uint32_t>(packed.size())); u32(static_cast<uint32_t>(data.size()));
  // After the name length come zero extra, comment, disk number and attribute fields, and a
  // local-header offset of 0, because the only local header begins the archive.
  u16(nameLen); u16(0); u16(0); u16(0); u16(0); u32(0); u32(0);
  bytes(name.data(), name.size());
  // The directory's size and start offset are measured from the bytes already written, for the end
  // record.
  uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralStart;
  // End of central directory.
  u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(centralSize); u32(centralStart); u16(0);
  // The end record before this return lists disk 0, one entry on this disk and one in total, then
  // the directory's size and offset and an empty comment.
  return out;
}

}  // namespace wek::gige
