/*
 * Inflates the compressed kernel program linked into the library into a string, and hashes a
 * program text the way the cache files expect.
 */
#include "opencl_program_text.h"

#include <cstddef>

#include "stored_text.h"

// The stored stream and its byte length come from another translation unit and go unchanged to
// inflate_stored.
extern const unsigned char wek_opencl_program[];
extern const std::size_t wek_opencl_program_size;

namespace wek::develop {

std::string kernel_source() { return inflate_stored(wek_opencl_program, wek_opencl_program_size); }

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
