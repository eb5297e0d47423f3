#include "opencl_program_text.h"

#include <zlib.h>

#include <cstddef>

extern const unsigned char wek_opencl_program[];
extern const std::size_t wek_opencl_program_size;

namespace wek::develop {
namespace {

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::string kernel_source() {
  if (wek_opencl_program_size < 8) return {};
  const std::uint32_t packed = le32(wek_opencl_program);
  const std::uint32_t length = le32(wek_opencl_program + 4);
  if (packed > wek_opencl_program_size - 8) return {};
  std::string text(length, '\0');
  uLongf out = length;
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &out, wek_opencl_program + 8, packed) != Z_OK ||
      out != length)
    return {};
  // The text ends at its first zero byte.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

std::uint32_t program_hash(std::string_view text) {
  std::uint32_t h = 5381;
  if (text.empty()) return h;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    const auto c = static_cast<std::int32_t>(static_cast<signed char>(i < text.size() ? text[i] : '\0'));
    h = h * 33u + static_cast<std::uint32_t>(c);
  }
  return h;
}

}  // namespace wek::develop
