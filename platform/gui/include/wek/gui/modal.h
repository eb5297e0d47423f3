// Modal windows that a library puts in front of the user: a question, a settings dialog before
// a long job. They are shown only where a user can see them; elsewhere the caller goes on as it
// does without a display.
#pragma once

#include <functional>
#include <optional>

#include "wek/platform/export.h"

namespace wek::gui {

// Whether a window shown now reaches a user: the process's widget application (the host's or
// the GUI thread's own) runs on a real display, or there is none yet and a desktop session
// (DISPLAY, WAYLAND_DISPLAY) is there with no off-screen platform asked for. Off-screen and
// minimal platforms show nothing to anyone.
WEK_EXPORT bool can_show_windows();

// Runs `show` on the GUI thread and returns its result. `show` makes a modal window and runs
// it to its end (QDialog::exec); the calling thread waits as long as the user takes, and the
// GUI thread's application is kept for it meanwhile. On the GUI thread itself it runs inline.
// From another thread, the library's own application ends afterwards when no other window of
// it is left, so that a program does not exit with Qt still running on that thread.
// Empty when no window can be shown, or when the GUI thread ended before it ran.
WEK_EXPORT std::optional<int> run_modal(std::function<int()> show);

}  // namespace wek::gui
