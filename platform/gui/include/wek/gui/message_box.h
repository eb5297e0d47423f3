// The message box in which the libraries ask the user a question (wek::platform::ask_user):
// modal, without an owner window, on the process's GUI thread. The platform library reaches it
// through the plain C function wek_gui_message_box (wek/platform/prompt_window.h).
#pragma once

#include <optional>

#include "wek/platform/export.h"
#include "wek/platform/prompt.h"

namespace wek::gui {

// Shows the request's caption, text (plain text; "\r\n" is a line break), icon and buttons,
// and waits for the user's button (Escape is No or Cancel), as run_modal runs a window. Empty
// when no window can be shown.
WEK_EXPORT std::optional<platform::PromptAnswer> message_box(const platform::PromptRequest& request);

}  // namespace wek::gui

WEK_API int wek_gui_message_box(const char* caption, const char* text, int buttons, int icon, int* answer);
