// Log lines of the conversion library, written through the module log. Failures read as
// three hyphens, the call's name and the problem: "---WEK_ConvertSetDisplay Check wsize
// parameter\r\n".
#pragma once

#include <cstdint>

namespace wek::develop {

// An informational line (code 0, level 1), printf-formatted.
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure of an exported call: "---<function> <problem>\r\n" with the result code.
void log_failure(std::uint32_t code, const char* function, const char* problem);
// A line with a given code, printf-formatted.
void log_code(std::uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// An address as the log shows it: 16 upper-case hexadecimal digits without a prefix.
struct PointerText {
  char text[17];
};
PointerText pointer_text(const void* address);

}  // namespace wek::develop
