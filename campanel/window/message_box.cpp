#include "message_box.h"

#include <QWidget>

namespace wek::win {

platform::PromptAnswer message_box(const QWidget* owner, const QString& text,
                                   platform::PromptButtons buttons,
                                   platform::PromptAnswer safe_answer) {
  platform::PromptRequest request;
  if (owner != nullptr) request.caption = owner->window()->windowTitle().toStdString();
  request.text = text.toStdString();
  request.buttons = buttons;
  request.safe_answer = safe_answer;
  return platform::prompt_user(request);
}

}  // namespace wek::win
