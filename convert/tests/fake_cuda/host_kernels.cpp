// The host runner of the conversion module's kernels: a table from entry name to the
// per-pixel function the device entry calls, each called once for every thread of the
// launch's grid, one thread after another. The parameters are unpacked with the types of
// that function, so the host and the device read the same parameter list.
#include "host_kernels.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>

#include "grey_steps.h"

namespace wek_fake_cuda {
namespace {

std::atomic<TextureResolver> g_resolver{nullptr};

// A parameter read from the driver's parameter array: each entry points at a value of the
// entry's parameter type (device pointers are host addresses in the test driver).
template <class T>
struct HostArg {
  static T get(void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

template <class... A, std::size_t... I>
std::tuple<A...> unpack(void** params, std::index_sequence<I...>) {
  return std::tuple<A...>{HostArg<A>::get(params[I])...};
}

template <class... A>
bool run_threads(void (*kernel)(wek_cuda::Thread, A...), const Launch& launch, void** params) {
  if (!params) return sizeof...(A) == 0;
  // The parameter array the module record's launch call makes ends with a null entry: a
  // launch with too few or too many parameters is refused rather than read past its end.
  for (std::size_t i = 0; i < sizeof...(A); ++i)
    if (!params[i]) return false;
  if (params[sizeof...(A)]) return false;
  const std::tuple<A...> args = unpack<A...>(params, std::index_sequence_for<A...>{});
  for (unsigned bz = 0; bz < launch.grid[2]; ++bz)
    for (unsigned by = 0; by < launch.grid[1]; ++by)
      for (unsigned bx = 0; bx < launch.grid[0]; ++bx)
        for (unsigned tz = 0; tz < launch.block[2]; ++tz)
          for (unsigned ty = 0; ty < launch.block[1]; ++ty)
            for (unsigned tx = 0; tx < launch.block[0]; ++tx) {
              const wek_cuda::Thread t{bx, by, tx, ty, launch.block[0], launch.block[1]};
              std::apply([&](const A&... a) { kernel(t, a...); }, args);
            }
  return true;
}

using Runner = bool (*)(const Launch&, void**);

template <auto Kernel>
bool runner(const Launch& launch, void** params) {
  return run_threads(Kernel, launch, params);
}

struct Entry {
  std::string_view name;
  Runner run;
};

using wek_cuda::PlainCount;

constexpr Entry kEntries[] = {
    {"shift_bits", runner<wek_cuda::shift_bits>},
    {"copy_8to16bits", runner<wek_cuda::copy_8to16bits>},
    {"set_offset_and_gain_bw", runner<wek_cuda::set_offset_and_gain_bw>},
    {"set_offset_and_gain_bw_hist", runner<wek_cuda::set_offset_and_gain_bw_hist<PlainCount>>},
    {"copy_pixels_bw", runner<wek_cuda::copy_pixels_bw>},
};

const Entry* find(const char* name) {
  if (!name) return nullptr;
  for (const Entry& e : kEntries)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

void set_texture_resolver(TextureResolver resolver) { g_resolver = resolver; }

bool has_kernel(const char* name) { return find(name) != nullptr; }

bool run_kernel(const char* name, const Launch& launch, void** parameters) {
  const Entry* e = find(name);
  return e && e->run(launch, parameters);
}

}  // namespace wek_fake_cuda
