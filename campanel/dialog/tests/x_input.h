// Real input for the dialog's tests on an X server of the test program's own (Xvfb): the
// server and Qt's X platform are set up (by x_input.cpp) before the dialog library starts its
// application, and xdotool sends keys and clicks to that server.
#pragma once

#include <QPoint>

#include <string>
#include <vector>

namespace wek::campanel::test {

// Runs xdotool on the test's display.
void xdotool(const std::vector<std::string>& arguments);

// A click of the left mouse button at a point of the screen.
void click_at(QPoint global);

}  // namespace wek::campanel::test
