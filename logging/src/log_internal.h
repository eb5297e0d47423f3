// Helpers shared by the sources of the logging library.
#pragma once

#include <cstdint>

// The library's own trace lines (flag 0x100000): they appear only when log_bits has that
// bit and a log file is open.
#define LOG_TRACE(...) ::log_printf(LOG_FLAG_TRACE, 0, __VA_ARGS__)

namespace wek_logging_detail {

// Looks up the processor-number function once; false when the system has none (the
// processor prefix is then switched off).
bool find_processor_number();

}  // namespace wek_logging_detail
