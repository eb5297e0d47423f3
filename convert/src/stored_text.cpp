/*
 * Inflates a text stored as two little-endian 32-bit lengths (compressed, then inflated) followed
 * by one zlib stream, giving empty text whenever the header or stream does not check out.
 */
#include "stored_text.h"

#include <zlib.h>

#include <cstdint>

namespace wek::develop {
namespace {

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::string inflate_stored(const unsigned char* stored, std::size_t size) {
  if (size < 8) return {};
  const std::uint32_t packed = le32(stored);
  const std::uint32_t length = le32(stored + 4);
  // Comparing against size - 8 cannot wrap, since size is at least 8 here. Adding 8 to packed
  // could overflow for a packed near 2^32.
  if (packed > size - 8) return {};
  std::string text(length, '\0');
  uLongf out = length;
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &out, stored + 8, packed) != Z_OK || out != length) return {};
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

}  // namespace wek::develop
