// Logging a failed camera SDK call with the SDK's own text.
#pragma once

#include <cstdint>

#include "wek/platform/types.h"

namespace wek::capture {

// One error line: `text` followed by " err: %x, errText: %s", with the camera as log handle.
void logSdkError(const char* text, HANDLE camera, std::uint32_t code);

// The log handle of a camera (its handle's low 32 bits).
std::uint32_t log_handle(HANDLE camera);

}  // namespace wek::capture
