#include "edit_focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QVariant>
#include <QWidget>

namespace wek::win {
namespace {

// Set on an edit whose focus its own context menu took; cleared when the focus leaves it
// otherwise or enters it anew.
constexpr char kOwnMenuOver[] = "wek_own_menu_over";

// The focus goes to the edit's own context menu as it opens: the first popup, a menu of the
// edit's (the standard menu is made with the edit as its parent), is open already, and the
// edit stays the application's focus widget under it.
bool own_menu_opening(QWidget* edit, const QFocusEvent* e) {
  if (e->reason() != Qt::PopupFocusReason) return false;
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu != nullptr && menu->parentWidget() == edit && QApplication::focusWidget() == edit;
}

void mark(QWidget* edit, bool menu_over) {
  if (edit->property(kOwnMenuOver).toBool() != menu_over) edit->setProperty(kOwnMenuOver, menu_over);
}

}  // namespace

EditFocus edit_focus_change(QWidget* edit, const QEvent* e) {
  if (edit == nullptr || e == nullptr) return EditFocus::none;
  if (e->type() == QEvent::FocusOut) {
    // Decided by the event alone, and the mark set to match: the same for every handler.
    const bool menu = own_menu_opening(edit, static_cast<const QFocusEvent*>(e));
    mark(edit, menu);
    return menu ? EditFocus::none : EditFocus::left;
  }
  if (e->type() == QEvent::FocusIn) {
    // The menu closed and gave the focus back. The mark stays until the focus next goes, so
    // that every handler of this event reads it alike.
    if (static_cast<const QFocusEvent*>(e)->reason() == Qt::PopupFocusReason && edit->property(kOwnMenuOver).toBool()) {
      return EditFocus::none;
    }
    mark(edit, false);
    return EditFocus::entered;
  }
  return EditFocus::none;
}

}  // namespace wek::win
