// The Qt side of a library that shows windows lives in a module beside it, so that a process
// that never shows a window never loads Qt. These decide whether to load such a module, and
// load it once.
#pragma once

#include "wek/platform/export.h"

namespace wek::platform {

// A platform for windows is named: a Qt platform other than an off-screen or minimal one
// (QT_QPA_PLATFORM), else a desktop session (DISPLAY, WAYLAND_DISPLAY). The environment only.
WEK_EXPORT bool window_platform_named();

// A window may reach a user: a platform for windows is named, or the program already runs Qt
// (its own application decides). Cheap; the module itself checks exactly.
WEK_EXPORT bool window_may_be_shown();

// The exported `function` of the module `file` in the folder of the library that holds
// `anchor` (an address in it), loaded on the first call and kept for the life of the process:
// Qt is not made to be unloaded. Null when it cannot be loaded or has no such function.
WEK_EXPORT void* window_module_function(const void* anchor, const char* file, const char* function);

}  // namespace wek::platform
