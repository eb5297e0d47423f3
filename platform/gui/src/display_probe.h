// Whether a window system is there to connect to. Qt ends the whole process when the
// application it makes cannot reach its display, so a display named but gone (a remote session
// closed, a test's X server ended) must read as no display before an application is made.
#pragma once

namespace wek::gui {

// The platform Qt would take can be started here: an off-screen platform always can; an X or
// Wayland session only when its server takes a connection now.
bool platform_reachable();

}  // namespace wek::gui
