/*
 * Writes failed SDK calls to the error log, adding the SDK's own error text when that function is
 * bound.
 */
#include "sdk_error.h"

#include <cstdint>

#include "sdk.h"
#include "wek/logging/logging.h"

namespace wek::capture {

std::uint32_t log_handle(HANDLE camera) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(camera));
}

void logSdkError(const char* text, HANDLE camera, std::uint32_t code) {
  char sdk_text[100] = {};
  if (sdk().GetErrorText != nullptr) sdk().GetErrorText(code, sdk_text, sizeof sdk_text);
  // Terminates the text even if the SDK filled all 100 bytes.
  sdk_text[sizeof sdk_text - 1] = '\0';
  log_printf(LOG_FLAG_ERROR, log_handle(camera), "%s err: %x, errText: %s", text, code, sdk_text);
}

}  // namespace wek::capture
