// Every test program starts without a desktop session: a question that a library asks would
// otherwise wait in a box for a user who is not there, on the developer's own display. Tests
// that show windows start an X server of their own (VirtualDisplay) and name it in DISPLAY.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kHeadless = [] {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return true;
}();

}  // namespace
