/*
 * Shows a platform question as a Qt message box and turns the clicked button back into a platform
 * answer. The message_box function maps the button set and icon to their Qt forms, shows the box
 * through run_modal and maps the clicked button back. The exported C function checks the integer
 * arguments and builds the request that message_box takes. Both return empty or 0 when no window
 * could be shown.
 */
#include "wek/gui/message_box.h"

#include <QMessageBox>
#include <QString>

#include <type_traits>

#include "wek/gui/modal.h"
#include "wek/platform/prompt_window.h"

namespace wek::gui {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

QMessageBox::StandardButtons buttons_of(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::ok:
      return QMessageBox::Ok;
    case PromptButtons::ok_cancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::yes_no:
      return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::yes_no_cancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case PromptButtons::retry_cancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // Reached only for a value outside the five enumerators, which then gets a plain OK box.
  return QMessageBox::Ok;
}

QMessageBox::Icon icon_of(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::information:
      return QMessageBox::Information;
    case PromptIcon::warning:
      return QMessageBox::Warning;
    case PromptIcon::error:
      return QMessageBox::Critical;
    case PromptIcon::question:
      return QMessageBox::Question;
    case PromptIcon::none:
      break;
  }
  // Both none and any unlisted value give a box without an icon.
  return QMessageBox::NoIcon;
}

std::optional<PromptAnswer> answer_of(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return PromptAnswer::ok;
    case QMessageBox::Cancel:
      return PromptAnswer::cancel;
    case QMessageBox::Yes:
      return PromptAnswer::yes;
    case QMessageBox::No:
      return PromptAnswer::no;
    case QMessageBox::Retry:
      return PromptAnswer::retry;
    default:
      // Any button outside the five mapped ones yields no answer.
      return std::nullopt;
  }
}

// Texts are written with Windows line ends; a lone carriage return would show as a glyph.
QString plain_text(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

std::optional<PromptAnswer> message_box(const platform::PromptRequest& request) {
  // run_modal gives nullopt when no window can be shown or the queued work never ran.
  const std::optional<int> button = run_modal([request] {
    QMessageBox box(icon_of(request.icon), QString::fromStdString(request.caption), plain_text(request.text),
                    buttons_of(request.buttons));
    // A file name in angle brackets is text, not a tag.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
  });
  if (!button) return std::nullopt;
  // Qt closes a box without a click only by its escape button (No, Cancel, or the one button),
  // and reports that button.
  return answer_of(*button);
}

}  // namespace wek::gui

WEK_API int wek_gui_message_box(const char* caption, const char* text, int buttons, int icon, int* answer) {
  using wek::platform::PromptButtons;
  using wek::platform::PromptIcon;
  // Fails the build if this signature drifts from the pointer type the platform library casts the
  // loaded symbol to.
  static_assert(std::is_same_v<decltype(&wek_gui_message_box), wek::platform::PromptWindowFunction>);
  // Every enum runs 0..4, so for example buttons 5 or icon -1 return 0 and leave *answer
  // untouched.
  if (answer == nullptr || buttons < static_cast<int>(PromptButtons::ok) ||
      buttons > static_cast<int>(PromptButtons::retry_cancel) || icon < static_cast<int>(PromptIcon::none) ||
      icon > static_cast<int>(PromptIcon::question)) {
    return 0;
  }
  wek::platform::PromptRequest request;
  // A null caption or text is shown as empty.
  request.caption = caption != nullptr ? caption : "";
  request.text = text != nullptr ? text : "";
  request.buttons = static_cast<PromptButtons>(buttons);
  request.icon = static_cast<PromptIcon>(icon);
  const auto shown = wek::gui::message_box(request);
  if (!shown) return 0;
  *answer = static_cast<int>(*shown);
  return 1;
}
