// Message boxes of the dialogs. A library never blocks in a box of its own: the question goes
// to the host through the platform's prompt hook, titled with the caption of the window it
// belongs to, and without a host the safe answer is taken.
#pragma once

#include <QString>

#include "wek/platform/prompt.h"

class QWidget;

namespace wek::win {

platform::PromptAnswer message_box(const QWidget* owner, const QString& text,
                                   platform::PromptButtons buttons,
                                   platform::PromptAnswer safe_answer);

}  // namespace wek::win
