// Texts the build stores compressed in the library (tools/embed_zlib.cpp writes them): the
// compressed length and the inflated length as little-endian 32-bit values, then one zlib
// stream.
#pragma once

#include <cstddef>
#include <string>

namespace wek::develop {

// The stored text, inflated and cut at its first zero byte; empty when the stored stream is
// missing or damaged.
std::string inflate_stored(const unsigned char* stored, std::size_t size);

}  // namespace wek::develop
