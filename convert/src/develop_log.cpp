/*
 * Formats printf-style text into a 4096-byte buffer and passes it to the module log at level 1.
 * log_info writes with code 0, and log_failure builds the "---function problem" line through
 * log_code.
 */
#include "develop_log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "wek/legacylog/modlog.h"

namespace wek::develop {
namespace {

void vlog(std::uint32_t code, const char* format, va_list args) {
  char text[4096];
  // Text longer than 4095 characters is cut off; vsnprintf always terminates the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  legacylog::modlog_write(code, text, 1);
}

}  // namespace

void log_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlog(0, format, args);
  va_end(args);
}

void log_code(std::uint32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlog(code, format, args);
  va_end(args);
}

PointerText pointer_text(const void* address) {
  PointerText t{};
  std::snprintf(t.text, sizeof t.text, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return t;
}

void log_failure(std::uint32_t code, const char* function, const char* problem) {
  log_code(code, "---%s %s\r\n", function, problem);
}

}  // namespace wek::develop
