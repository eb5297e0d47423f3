// Loads a driver by path in a fresh process, calls one entry point and ends with the driver
// still loaded. Exit code 0 when it loaded, 1 when it did not.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {
// A load or call that hangs ends the probe with a message, so the test that started it
// fails instead of waiting.
constexpr unsigned kDeadlineSeconds = 30;
void onDeadline(int) {
  static const char message[] = "gcbridge_load_probe: FAILED: still waiting after the deadline for the driver to load and answer Open_Cam\n";
  (void)!write(2, message, sizeof message - 1);
  _exit(4);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  signal(SIGALRM, onDeadline);
  alarm(kDeadlineSeconds);
  void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!driver) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using OpenCam = std::uint32_t (*)(std::uint32_t, void**);
  auto open = reinterpret_cast<OpenCam>(dlsym(driver, "Open_Cam"));
  if (!open) return 3;
  void* handle = nullptr;
  open(1, &handle);
  return 0;
}
