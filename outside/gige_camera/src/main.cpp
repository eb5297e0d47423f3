// wek_gige_camera: one emulated GigE Vision camera in the network namespace it is started
// in. It reports "ready ..." (or "error ...") on the descriptor given with --ready-fd and
// ends by itself: at the end of its lifetime, on SIGTERM/SIGINT, or when its parent dies.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "wek/gige_camera/camera_emulator.h"

namespace {
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop.store(true); }

void report(int fd, const std::string& line) {
  if (fd < 0) {
    std::fprintf(stderr, "%s", line.c_str());
    return;
  }
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: wek_gige_camera [--option value]...\n%s", wek::gige::emulatorUsage().c_str());
    return 0;
  }
  wek::gige::CameraConfig config;
  try {
    config = wek::gige::parseCameraArguments(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wek_gige_camera: %s\n", e.what());
    return 2;
  }
  // Never outlive the test that started us.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (config.parentPid > 0 && getppid() != config.parentPid) return 3;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    wek::gige::CameraEmulator camera(config);
    camera.open();
    report(config.readyFd, camera.readyLine() + "\n");
    if (config.readyFd >= 0) close(config.readyFd);
    camera.run(g_stop);
  } catch (const std::exception& e) {
    report(config.readyFd, std::string("error ") + e.what() + "\n");
    return 1;
  }
  return 0;
}
