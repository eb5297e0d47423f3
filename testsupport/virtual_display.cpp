#include "wek/testsupport/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "child_process.h"

namespace wek::testsupport {

VirtualDisplay::VirtualDisplay() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "no pipe for the server's display number";
    return;
  }
  // The server writes its display number to descriptor 3 once it takes connections.
  // -noreset: a server resets itself whenever its last client leaves and refuses connections
  // meanwhile; a test's clients come and go (a probe, xdotool, the program's own connection).
  // setpriv makes the server end with the test program (on the death of the thread that starts
  // it, here the one that lives until the program ends): a program that aborts, or that the test
  // runner kills, leaves no server behind.
  pid_ = detail::spawnChild({"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd", "3", "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                            -2, -2, ready[1]);
  close(ready[1]);
  if (pid_ < 0) {
    close(ready[0]);
    error_ = "Xvfb cannot be started (packages xvfb, util-linux)";
    return;
  }
  std::string number;
  const auto end = detail::Clock::now() + std::chrono::seconds(30);
  while (number.find('\n') == std::string::npos && detail::Clock::now() < end) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the server ended
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not take connections within 30 s";
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  detail::reapBy(pid_, detail::Clock::now() + std::chrono::seconds(10));
}

}  // namespace wek::testsupport
