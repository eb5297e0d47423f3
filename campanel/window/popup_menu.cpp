/*
 * Builds a QMenu whose actions carry their command as data, runs it with exec and returns the
 * chosen action's command, or 0 when none was chosen.
 */
#include "popup_menu.h"

#include <QAction>
#include <QMenu>

#include "message_window.h"

namespace wek::win {

std::uint32_t track_popup_menu(QWidget* owner, std::span<const MenuItem> items, QPoint global_position) {
  auto* menu = new QMenu(owner);
  for (const MenuItem& item : items) {
    QAction* action = menu->addAction(item.text);
    action->setData(static_cast<uint>(item.command));
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
  QAction* chosen = menu->exec(global_position);
  const std::uint32_t command = chosen != nullptr ? chosen->data().toUInt() : 0;
  dispose(menu);
  return command;
}

}  // namespace wek::win
