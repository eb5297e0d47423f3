// Real input for the dialog's tests on an X server of the test program's own (Xvfb): the
// server and Qt's X platform are set up (by x_input.cpp) before the dialog library starts its
// application, and xdotool sends keys and clicks to that server.
#pragma once

#include <QApplication>
#include <QPoint>
#include <QWidget>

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

}  // namespace wek::campanel::test
