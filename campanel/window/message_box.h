// Message boxes of the dialogs. A question goes to the host's prompt hook when it has one,
// titled with the caption of the window it belongs to; without one it is a modal box where a
// user can see it, and the safe answer where no window can be shown (wek::platform::ask_user).
// A notice (a box with only "OK": a range check, a refused choice) asks nothing: without a host
// it is shown in a box over the owner's window that blocks no thread: the box keeps the input
// of that one window until its "OK", which gives the window the keyboard back.
#pragma once

#include <QString>

#include "wek/platform/prompt.h"

class QWidget;

namespace wek::win {

enum class BoxIcon { information, warning, error };

platform::PromptAnswer message_box(QWidget* owner, const QString& text, platform::PromptButtons buttons,
                                   platform::PromptAnswer safe_answer, BoxIcon icon = BoxIcon::warning);

// The object name of the boxes message_box shows itself, for those who look for them.
inline constexpr const char* kNoticeBoxName = "wek_notice_box";

}  // namespace wek::win
