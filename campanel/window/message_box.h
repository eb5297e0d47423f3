// Message boxes of the dialogs. A library never blocks in a box of its own: the question goes
// to the host through the platform's prompt hook, titled with the caption of the window it
// belongs to, and without a host the safe answer is taken.
// A notice (a box with only "OK": a range check, a refused choice) asks nothing, but without a
// host it would go unseen. When no host answers it, it is shown in a box over the owner's
// window that blocks no thread: the box keeps the input of that one window until its "OK",
// which gives the window the keyboard back.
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
