// Loads a driver by path in a fresh process, calls one entry point and ends with the driver
// still loaded. Exit code 0 when it loaded, 1 when it did not.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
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
