// Real input for the dialog's tests on an X server of the test program's own (Xvfb): the
// server and Qt's X platform are set up (by x_input.cpp) before the dialog library starts its
// application, and xdotool sends keys and clicks to that server.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/tests/dialog_fixture.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/screen_window.h"

namespace wek::campanel::test {

using testsupport::xdotool;

// A click of the left mouse button at a point of the screen.
inline void click_at(QPoint global) { testsupport::click_at(global.x(), global.y()); }

// Until `widget` (found on the GUI thread each time it is asked) has the keyboard: its window
// is the active one and the focus is in it. A key sent before would go where the focus was.
template <class Find>
testing::AssertionResult has_keyboard(Find&& widget, const std::string& what) {
  return testsupport::eventually(
      [&] {
        bool focused = false;
        on_gui([&] {
          QWidget* w = widget();
          focused = w != nullptr && w->isActiveWindow() && (w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
        });
        return focused;
      },
      what + " to have the keyboard", [] {
        std::string seen;
        on_gui([&] {
          QWidget* f = QApplication::focusWidget();
          seen = f != nullptr ? "the focus in " + std::string(f->metaObject()->className()) + " \"" +
                                    f->objectName().toStdString() + "\""
                              : std::string("no focus");
        });
        return seen;
      });
}

// Clicks into the centre of `widget` and waits until it has the keyboard, so that the keys
// typed next reach it even on a busy machine.
template <class Find>
testing::AssertionResult click_into(Find&& widget, const std::string& what) {
  QPoint at;
  on_gui([&] {
    if (QWidget* w = widget()) at = w->mapToGlobal(w->rect().center());
  });
  if (at.isNull()) return testing::AssertionFailure() << what << " is not there to click into";
  click_at(at);
  return has_keyboard(widget, what);
}

// A right click on the centre of `widget` opens its own context menu, and `entry` is clicked in
// it. `while_open` (when given) looks at the dialog while the menu shows; when it fails, the
// menu is closed with Escape and nothing is chosen. With `instead`, that point of the screen
// (outside the menu: another control) is clicked in place of the entry, which closes the menu
// as a user's click elsewhere does. A notice shown in place of the menu, or the entry greyed,
// fails at once. The menu must outlive the handling of its entry: deleted meanwhile, the rest
// of the click's handling runs in freed memory (in the plain build an abort some of the time,
// under the address sanitizer unseen, as the stale accesses are in Qt).
inline testing::AssertionResult choose_from_context_menu(
    const std::function<QWidget*()>& widget, const std::string& entry,
    const std::function<testing::AssertionResult()>& while_open = {}, std::optional<QPoint> instead = std::nullopt) {
  QPoint at;
  on_gui([&] {
    if (QWidget* w = widget()) at = w->mapToGlobal(w->rect().center());
  });
  if (at.isNull()) return testing::AssertionFailure() << "no edit to open the context menu of";
  xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "3"});
  // Connected after the menu's own handling of the entry and the edit's, this hears the
  // entry once those have returned, and only if the menu is still there then.
  struct Watch {
    QPointer<QMenu> menu;
    bool handled = false, outlived = false, enabled = false;
    std::string notice;
    QRect geometry;  // the menu's, on the screen
  };
  auto watch = std::make_shared<Watch>();
  QPoint item;
  const auto seen = [&] {
    Watch w;
    on_gui([&] { w = *watch; });
    return w;
  };
  testing::AssertionResult open = testsupport::eventually(
      [&] {
        on_gui([&] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            watch->notice = box->text().toStdString();
            return;
          }
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (menu == nullptr || !menu->isVisible() || !watch->menu.isNull()) return;
          for (QAction* a : menu->actions()) {
            if (a->text().remove('&').section('\t', 0, 0).toStdString() != entry) continue;
            watch->menu = menu;
            watch->enabled = a->isEnabled();
            watch->geometry = menu->frameGeometry();
            QObject::connect(a, &QAction::triggered, menu, [watch] {
              watch->handled = true;
              watch->outlived = !watch->menu.isNull();
            });
            item = menu->mapToGlobal(menu->actionGeometry(a).center());
          }
        });
        return !item.isNull() || !seen().notice.empty();
      },
      "the edit's context menu with \"" + entry + "\"");
  if (!open) return open;
  if (!seen().notice.empty()) {
    return testing::AssertionFailure() << "a notice \"" << seen().notice << "\" in place of the context menu";
  }
  const auto close = [&] {
    xdotool({"key", "Escape"});
    testsupport::wait_until([&] { return seen().menu.isNull(); });
  };
  if (while_open) {
    if (testing::AssertionResult ok = while_open(); !ok) {
      close();
      return ok;
    }
  }
  if (instead && seen().geometry.contains(*instead)) {
    close();
    return testing::AssertionFailure() << "the point to click in place of the menu lies under it";
  }
  if (!instead && !seen().enabled) {
    close();
    return testing::AssertionFailure() << "the context menu's \"" << entry << "\" is greyed";
  }
  click_at(instead ? *instead : item);
  testing::AssertionResult closed = testsupport::eventually(
      [&] { return seen().menu.isNull(); }, "the context menu gone after " + (instead ? "a click elsewhere" : "\"" + entry + "\""),
      [&] { return seen().handled ? std::string("its entry handled") : std::string("its entry not handled"); });
  if (!closed) return closed;
  if (!instead && !seen().outlived) {
    return testing::AssertionFailure() << "the context menu was deleted while its \"" << entry << "\" was handled";
  }
  return testing::AssertionSuccess();
}

}  // namespace wek::campanel::test
