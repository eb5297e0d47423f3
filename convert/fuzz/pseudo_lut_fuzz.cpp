// Pseudo-colour table text: any bytes must parse without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../src/pseudo_lut_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t values[768];
  wek::develop::parse_pseudo_lut_text(std::string_view(reinterpret_cast<const char*>(data), size), values);
  return 0;
}
