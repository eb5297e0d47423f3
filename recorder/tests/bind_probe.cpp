// Loads a copy of wek_capture.so from the folder given, calls the exports that bind the
// camera SDK and the image file library, and prints their results:
//   create=<hex> save=<hex>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = std::string(argv[1]) + "/wek_capture.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::printf("load failed: %s\n", dlerror());
    return 3;
  }
  using Create = std::uint32_t (*)(void**, void**, std::uint32_t*, std::uint16_t, std::uint16_t,
                                   const char*, std::uint32_t*);
  using Save = std::uint32_t (*)(void*, std::uint16_t, std::uint16_t, const char*, bool,
                                 const char*, bool, void*);
  auto create = reinterpret_cast<Create>(dlsym(lib, "WEK_CaptureCreate"));
  auto save = reinterpret_cast<Save>(dlsym(lib, "WEK_CaptureSaveImage"));
  if (create == nullptr || save == nullptr) return 4;
  void* recorder = nullptr;
  void* camera = &recorder;
  std::uint32_t max = 0;
  const std::uint32_t created = create(&recorder, &camera, nullptr, 1, 2, nullptr, &max);
  std::uint16_t pixel = 0;
  const std::uint32_t saved =
      save(&pixel, 1, 1, "M_16", false, (std::string(argv[1]) + "/x.tif").c_str(), true, nullptr);
  std::printf("create=%08x save=%08x\n", created, saved);
  return 0;
}
