// Events in the Windows sense: manual-reset or auto-reset, set, reset, wait with a time-out
// and wait for any of several.
//
// An event is known by an opaque HANDLE that is valid in every library of the process,
// because this one shared library owns the table of live events. A handle that is not in the
// table (never created, or already closed) is refused, never dereferenced.
//
// Named events are kept within the process: creating a name that exists opens the existing
// event (and reports so), which is how components that share a named event in one process
// meet. The objects are reference counted: an event lives until every handle to it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wek/platform/export.h"
#include "wek/platform/types.h"

namespace wek::platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult : std::uint32_t {
  signaled = 0,     // the (first) event that was signalled is reported by index
  timeout = 0x102,  // WAIT_TIMEOUT
  failed = 0xFFFFFFFF,
};

struct WaitAnyResult {
  WaitResult result;
  std::size_t index;  // valid when result == signaled: the lowest index that was signalled
};

// Creates an event; `existed` (optional) tells whether a named event of that name was
// already there, in which case the existing object is opened and the flags are ignored.
WEK_EXPORT HANDLE create_event(bool manual_reset, bool initially_set, const std::string& name = {},
                               bool* existed = nullptr);
// Opens an existing named event; nullptr when there is none.
WEK_EXPORT HANDLE open_event(const std::string& name);
WEK_EXPORT bool set_event(HANDLE event);
WEK_EXPORT bool reset_event(HANDLE event);
// Waits until the event is set; an auto-reset event is reset by a successful wait.
WEK_EXPORT WaitResult wait_for(HANDLE event, std::uint32_t timeout_ms);
// Waits until any of the events is set (lowest index wins when several are set).
WEK_EXPORT WaitAnyResult wait_for_any(std::span<const HANDLE> events, std::uint32_t timeout_ms);
// Closes this handle; returns false for an unknown handle.
WEK_EXPORT bool close_event(HANDLE event);
// True while the handle names a live event.
WEK_EXPORT bool is_event(HANDLE event);

}  // namespace wek::platform
