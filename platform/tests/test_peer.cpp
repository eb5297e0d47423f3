// Test-only library: sets an event whose handle the test program created.
#include "wek/platform/event.h"

WEK_API int peer_set_event(HANDLE event) { return wek::platform::set_event(event) ? 1 : 0; }
