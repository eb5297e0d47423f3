// Real input for the dialog's tests on an X server of the test program's own (Xvfb): the
// server and Qt's X platform are set up (by x_input.cpp) before the dialog library starts its
// application, and xdotool sends keys and clicks to that server.
#pragma once

#include <QPoint>

#include "wek/testsupport/screen_window.h"

namespace wek::campanel::test {

using testsupport::xdotool;

// A click of the left mouse button at a point of the screen.
inline void click_at(QPoint global) { testsupport::click_at(global.x(), global.y()); }

}  // namespace wek::campanel::test
