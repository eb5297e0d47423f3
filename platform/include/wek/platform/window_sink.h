// A caller's window, as libraries that notify their caller take it: a sink of posted messages
// (a number, wParam and lParam). A host makes one from a C callback, or from a Qt object with
// window_sink_qt.h, and passes the handle where a window handle is asked for. The registry of
// live sinks makes "this is not a window" and "the caller's window still exists" real checks:
// a handle is never reused, and posting to a destroyed sink fails.
//
// Every function may be called from any thread. The callback runs on the posting thread and
// must return quickly (queue the message, do not wait for the poster). Once
// destroy_window_sink returns, the sink's callback is not running and never runs again (a
// callback that destroys its own sink returns normally).
#pragma once

#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

namespace wek::platform {

using WindowSinkFunction = void (*)(void* context, std::uint32_t message, WPARAM wparam,
                                    LPARAM lparam);

// A new sink; null when `function` is null.
WEK_EXPORT HANDLE create_window_sink(WindowSinkFunction function, void* context);
// Ends a sink; waits for callbacks of it running on other threads. Unknown handles are ignored.
WEK_EXPORT void destroy_window_sink(HANDLE sink);
WEK_EXPORT bool is_window_sink(HANDLE sink);
// Hands the message to the sink's callback; false when `sink` is not a live sink.
WEK_EXPORT bool post_to_window_sink(HANDLE sink, std::uint32_t message, WPARAM wparam,
                                    LPARAM lparam);

}  // namespace wek::platform
