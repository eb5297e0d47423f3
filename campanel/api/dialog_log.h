// The dialog library's module log: every entry at level 0, with the code 0 or the result.
#pragma once

#include <cstdint>

namespace wek::campanel {

void dialog_log(const char* text, std::uint32_t code = 0);
void dialog_log_looped(int count);  // "looped %d"

}  // namespace wek::campanel
