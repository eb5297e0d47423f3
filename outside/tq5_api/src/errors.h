#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wek::tq5 {

std::string error_text(std::uint32_t code);
// Copies as much of text as fits into out[size], always terminated (nothing when size is 0).
std::size_t copy_text(const std::string& text, char* out, std::size_t size);

}  // namespace wek::tq5
