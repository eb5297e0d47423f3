// One application start for the start-up tests: loads the conversion library with the
// folders it is given, creates an object and, when it got OpenCL, converts one image on the
// device and on the CPU frame.
//   opencl_start_probe <library> <programdata folder> <program cache folder> <runtime cache>
// Exit status: 0 OpenCL used and the same result as the CPU frame, 3 no OpenCL, 4 results
// differ, 5 the library or a call failed.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wek/convert/wek_develop.h"

namespace {

struct Exports {
  decltype(&WEK_ConvertCreate) create;
  decltype(&WEK_ConvertDelete) remove;
  decltype(&WEK_ConvertGet) get;
  decltype(&WEK_ConvertSet) set;
  decltype(&WEK_ConvertGetDisplay) get_display;
  decltype(&WEK_ConvertSetDisplay) set_display;
  decltype(&WEK_Convert16TO8) grey8;
};

template <typename F>
bool bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

int run(const Exports& x) {
  WEK_HANDLE h = nullptr;
  if (x.create(&h, nullptr, WEK_BW_CONVERT) != 0) return 5;
  WEK_Convert c{};
  c.wsize = sizeof c;
  if (x.get(h, &c) != 0) return 5;
  if (c.iGpuMode != WEK_GPU_MODE_OPENCL) {
    x.remove(h);
    return 3;
  }
  WEK_Display d{};
  d.wsize = sizeof d;
  x.get_display(h, &d);
  d.iScaleMin = 0;
  d.iScaleMax = 4095;
  x.set_display(h, &d);
  constexpr int w = 64, hgt = 32;
  std::vector<std::uint16_t> raw(w * hgt);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>((i * 37) % 4096);
  std::vector<std::uint8_t> gpu(w * hgt), cpu(w * hgt);
  if (x.grey8(h, 0, 0, w, hgt, raw.data(), gpu.data()) != 0) return 5;
  c.iGpuMode = WEK_GPU_MODE_CPU;
  if (x.set(h, &c) != 0 || x.grey8(h, 0, 0, w, hgt, raw.data(), cpu.data()) != 0) return 5;
  x.remove(h);
  return gpu == cpu ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <library> <programdata> <program cache> <runtime cache>\n", argv[0]);
    return 5;
  }
  setenv("PROGRAMDATA", argv[2], 1);
  setenv("XDG_CACHE_HOME", argv[3], 1);
  setenv("POCL_CACHE_DIR", argv[4], 1);
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 5;
  }
  Exports x{};
  if (!bind(lib, "WEK_ConvertCreate", x.create) || !bind(lib, "WEK_ConvertDelete", x.remove) ||
      !bind(lib, "WEK_ConvertGet", x.get) || !bind(lib, "WEK_ConvertSet", x.set) ||
      !bind(lib, "WEK_ConvertGetDisplay", x.get_display) || !bind(lib, "WEK_ConvertSetDisplay", x.set_display) ||
      !bind(lib, "WEK_Convert16TO8", x.grey8))
    return 5;
  return run(x);
}
