// The OpenCL program text of the conversion kernels, kept zlib-compressed in the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wek::develop {

// The program text, inflated; empty when the stored stream is damaged.
std::string kernel_source();

// The hash the program cache files carry: h = 5381, then h = h * 33 + c (c a signed byte,
// wrapping at 32 bits) for every character after the first and the terminating zero. An
// empty text hashes to 5381. Stored cache files carry it, so it is computed exactly so.
std::uint32_t program_hash(std::string_view text);

}  // namespace wek::develop
