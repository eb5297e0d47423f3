/*
 * Writes dialog messages to the module log with a result code, and formats the open loop's poll
 * count.
 */
#include "dialog_log.h"

#include <cstdio>

#include "wek/legacylog/modlog.h"

namespace wek::campanel {

void dialog_log(const char* text, std::uint32_t code) { legacylog::modlog_write(code, text, 0); }

void dialog_log_looped(int count) {
  char text[32];
  std::snprintf(text, sizeof text, "looped %d\r\n", count);
  dialog_log(text);
}

}  // namespace wek::campanel
