// Going on after an export that timed out while the dialog's window is still being built, as a
// caller of the dialog library does: an open that waited 2.5 s and returned
// WEK_ERROR_DLG_TIMEOUT (a busy machine), or one with DLGFLAG_NO_WAIT, leaves the dialog open,
// and the dialog answers once its window is made; a close queued behind the window's making
// may give up waiting before the window is even made, and the dialog still closes after it.
// For tests that need the dialog (or its end), not the export's time-out; the exports are
// passed in, since some tests bind the library at run time.
#pragma once

#include <chrono>
#include <cstdint>

#include "wek/campanel/tq5_campanel.h"

namespace wek::campanel::test {

// Makes `call` (an export that waits for the GUI thread) again while it gives the time-out,
// until `limit` has passed: the last call's result.
template <class Call>
std::uint32_t answered_within(Call&& call, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::uint32_t result = call();
  while (result == WEK_ERROR_DLG_TIMEOUT && std::chrono::steady_clock::now() < end) {
    result = call();
  }
  return result;
}

// Asks for the dialog's status (each ask waits up to 2.5 s for the window) until it answers or
// `limit` has passed: 0 with *status set once the window answered, else the last ask's result.
template <class Status>
std::uint32_t status_once_made(Status status_export, DialogHandle dialog, std::uint32_t* status,
                               std::chrono::milliseconds limit) {
  return answered_within([&] { return status_export(dialog, status); }, limit);
}

// The result of an open whose window was waited for: an open that timed out while its window
// was built is followed by status_once_made, and its result is that of the status then (0 once
// the window answered). `dialog` is the handle the open writes, read only here: the open may
// be the call that gives `open_result`, and arguments are evaluated in no fixed order.
template <class Status>
std::uint32_t opened_once_made(std::uint32_t open_result, Status status_export, const DialogHandle& dialog,
                               std::chrono::milliseconds limit) {
  if (open_result != WEK_ERROR_DLG_TIMEOUT) return open_result;
  std::uint32_t status = 0;
  return status_once_made(status_export, dialog, &status, limit);
}

// Closes the dialog as a caller does: a close that timed out (it waits up to 5 s, queued behind
// a window still being made) is asked again until the dialog is gone or `limit` has passed. 0
// once the dialog closed: a close that answered, or a close asked again that no longer finds
// the dialog (the one before ended it meanwhile). Any other result of the first close is
// returned as it is, and so is a time-out still at the limit.
template <class Close>
std::uint32_t closed_once_gone(Close close_export, DialogHandle dialog, std::chrono::milliseconds limit) {
  const std::uint32_t first = close_export(dialog);
  if (first != WEK_ERROR_DLG_TIMEOUT) return first;
  const std::uint32_t again = answered_within([&] { return close_export(dialog); }, limit);
  return again == WEK_ERROR_DLG_INVALID_HANDLE ? 0 : again;
}

}  // namespace wek::campanel::test
