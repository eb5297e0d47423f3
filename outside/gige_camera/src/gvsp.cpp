/*
 * Writes and reads GVSP packet headers in the standard layout (16-bit block id, 24-bit packet id)
 * or the extended layout (64-bit block id, 32-bit packet id), builds image leader and trailer
 * payloads, and names packet formats for logs. Bit kExtendedIdFlag in byte 4 picks the layout, and
 * the parser reads it before it can know how many bytes it needs. All multi-byte fields are
 * big-endian. A pseudo-random byte pattern fills test packets.
 */
#include "wek/gige_camera/gvsp.h"

#include <cstdio>
#include <cstring>

#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

void putGvspHeader(uint8_t* out, const GvspHeader& h) {
  storeBe16(out, h.status);
  if (h.extendedIds) {
    storeBe16(out + 2, 0);  // flags
    // The format keeps only its low nibble so it can never overwrite the extended-id flag that
    // shares this byte.
    out[4] = static_cast<uint8_t>(gvsp_format::kExtendedIdFlag | (h.format & 0x0F));
    out[5] = out[6] = out[7] = 0;
    storeBe64(out + 8, h.blockId);
    storeBe32(out + 16, h.packetId);
  } else {
    // Standard headers keep only the low 16 bits of the block id and the low 24 bits of the packet
    // id; higher bits are silently dropped.
    storeBe16(out + 2, static_cast<uint16_t>(h.blockId));
    out[4] = static_cast<uint8_t>(h.format & 0x0F);
    out[5] = static_cast<uint8_t>(h.packetId >> 16);
    out[6] = static_cast<uint8_t>(h.packetId >> 8);
    out[7] = static_cast<uint8_t>(h.packetId);
  }
}

std::optional<GvspHeader> parseGvspHeader(std::span<const uint8_t> d) {
  if (d.size() < kGvspStandardHeaderSize) return std::nullopt;
  GvspHeader h;
  h.status = loadBe16(&d[0]);
  h.extendedIds = (d[4] & gvsp_format::kExtendedIdFlag) != 0;
  h.format = d[4] & 0x0F;
  if (h.extendedIds) {
    // The flag alone does not prove the longer header is present, so the length is checked a
    // second time before reading offsets 8 to 19.
    if (d.size() < kGvspExtendedHeaderSize) return std::nullopt;
    h.blockId = loadBe64(&d[8]);
    h.packetId = loadBe32(&d[16]);
  } else {
    h.blockId = loadBe16(&d[2]);
    h.packetId = (uint32_t{d[5]} << 16) | (uint32_t{d[6]} << 8) | d[7];
  }
  return h;
}

void putImageLeader(uint8_t* out, const ImageLeader& l) {
  std::memset(out, 0, kGvspImageLeaderSize);
  storeBe16(out + 2, kGvspPayloadTypeImage);
  storeBe64(out + 4, l.timestamp);
  storeBe32(out + 12, l.pixelFormat);
  storeBe32(out + 16, l.width);
  storeBe32(out + 20, l.height);
  storeBe32(out + 24, l.offsetX);
  storeBe32(out + 28, l.offsetY);
  storeBe16(out + 32, l.paddingX);
  storeBe16(out + 34, l.paddingY);
}

void putImageTrailer(uint8_t* out, uint32_t height) {
  std::memset(out, 0, kGvspImageTrailerSize);
  storeBe16(out + 2, kGvspPayloadTypeImage);
  storeBe32(out + 4, height);
}

void fillTestPattern(std::span<uint8_t> data) {
  // Each byte is the low byte of a 16-bit shift register. From 0xFFFF, the first byte is 0xFF; the
  // low bit was 1, so the state becomes 0x7FFF ^ 0x8016 = 0xFFE9, and the next byte is 0xE9.
  uint16_t state = 0xFFFF;
  for (uint8_t& b : data) {
    b = static_cast<uint8_t>(state);
    bool out = state & 1;
    state = static_cast<uint16_t>((state >> 1) ^ (out ? 0x8016 : 0));
  }
}

std::string gvspFormatName(uint8_t format) {
  switch (format) {
    case gvsp_format::kLeader: return "LEADER";
    case gvsp_format::kTrailer: return "TRAILER";
    case gvsp_format::kPayload: return "PAYLOAD";
    default: {
      char text[24];
      // Formats without a name print as FORMAT_ followed by the decimal value.
      std::snprintf(text, sizeof text, "FORMAT_%u", format);
      return text;
    }
  }
}

}  // namespace wek::gige
