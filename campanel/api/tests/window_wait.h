// Going on after an open whose window is still being built, as a caller of the dialog library
// does: an open that waited 2.5 s and returned WEK_ERROR_DLG_TIMEOUT (a busy machine), or one
// with DLGFLAG_NO_WAIT, leaves the dialog open, and the dialog answers once its window is made.
// For tests that need the dialog, not the open's time-out; the exports are passed in, since
// some tests bind the library at run time.
#pragma once

#include <chrono>
#include <cstdint>

#include "wek/campanel/tq5_campanel.h"

namespace wek::campanel::test {

// Asks for the dialog's status (each ask waits up to 2.5 s for the window) until it answers or
// `limit` has passed: 0 with *status set once the window answered, else the last ask's result.
template <class Status>
std::uint32_t status_once_made(Status status_export, DialogHandle dialog, std::uint32_t* status,
                               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::uint32_t result = status_export(dialog, status);
  while (result == WEK_ERROR_DLG_TIMEOUT && std::chrono::steady_clock::now() < end) {
    result = status_export(dialog, status);
  }
  return result;
}

// The result of an open whose window was waited for: an open that timed out while its window
// was built is followed by status_once_made, and its result is that of the status then (0 once
// the window answered).
template <class Status>
std::uint32_t opened_once_made(std::uint32_t open_result, Status status_export, DialogHandle dialog,
                               std::chrono::milliseconds limit) {
  if (open_result != WEK_ERROR_DLG_TIMEOUT) return open_result;
  std::uint32_t status = 0;
  return status_once_made(status_export, dialog, &status, limit);
}

}  // namespace wek::campanel::test
