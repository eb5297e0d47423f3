#include "message_box.h"

#include <QMessageBox>
#include <QWidget>

namespace wek::win {
namespace {

QMessageBox::Icon icon_of(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::information:
      return QMessageBox::Information;
    case BoxIcon::error:
      return QMessageBox::Critical;
    case BoxIcon::warning:
      break;
  }
  return QMessageBox::Warning;
}

// Shows `text` over the owner's window without waiting for it. The same notice already open
// there is not stacked again.
void show_notice(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) {
  QWidget* window = owner->window();
  for (QMessageBox* open : window->findChildren<QMessageBox*>(QLatin1String(kNoticeBoxName))) {
    if (open->text() == text && open->isVisible()) return;
  }
  auto* box = new QMessageBox(icon_of(icon), caption, text, QMessageBox::Ok, window);
  box->setObjectName(QLatin1String(kNoticeBoxName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // The window the notice is about takes the keyboard back at once (where no window manager
  // hands it back), so that the control the notice left the focus in can be typed in again.
  QObject::connect(box, &QMessageBox::finished, window, [window] { window->activateWindow(); });
  box->show();
}

}  // namespace

platform::PromptAnswer message_box(QWidget* owner, const QString& text, platform::PromptButtons buttons,
                                   platform::PromptAnswer safe_answer, BoxIcon icon) {
  platform::PromptRequest request;
  if (owner != nullptr) request.caption = owner->window()->windowTitle().toStdString();
  request.text = text.toStdString();
  request.buttons = buttons;
  request.safe_answer = safe_answer;
  request.icon = icon == BoxIcon::information ? platform::PromptIcon::information
                 : icon == BoxIcon::error    ? platform::PromptIcon::error
                                             : platform::PromptIcon::warning;
  if (buttons != platform::PromptButtons::ok || owner == nullptr) return platform::prompt_user(request);
  if (platform::ask_host(request)) return platform::PromptAnswer::ok;
  show_notice(owner, QString::fromStdString(request.caption), text, icon);
  return platform::PromptAnswer::ok;
}

}  // namespace wek::win
