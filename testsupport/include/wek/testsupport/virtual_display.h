// An X server of the test's own (Xvfb) on a display number it picks itself, for tests that
// drive windows with real input events (xdotool). It ends with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace wek::testsupport {

class VirtualDisplay {
 public:
  // Starts the server and waits up to 30 s until it takes connections.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N" once the server takes connections; empty when it could not be started (the reason
  // is in error()).
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace wek::testsupport
