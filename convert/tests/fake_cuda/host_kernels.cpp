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

#include "colour_correction.h"
#include "demosaic_directional.h"
#include "filters.h"
#include "float_copies.h"
#include "grey_steps.h"
#include "offset_gain.h"
#include "three_pass.h"
#include "unused_kernels.h"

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
  static bool valid(const T&) { return true; }
};

// The texture of the three-pass demosaic's first pass, read as the device reads it: a read
// outside the grid takes the nearest edge sample.
struct HostSampler {
  TextureView view;
  int at(int x, int y) const {
    x = wek_cuda::clamp_int(x, 0, view.width - 1);
    y = wek_cuda::clamp_int(y, 0, view.height - 1);
    std::uint16_t v;
    std::memcpy(&v, view.base + static_cast<std::size_t>(y) * view.pitch + 2 * static_cast<std::size_t>(x), sizeof v);
    return v;
  }
};

// The kernel parameter is the texture object; the test driver tells which texture it is.
template <>
struct HostArg<HostSampler> {
  static HostSampler get(void* p) {
    std::uint64_t object;
    std::memcpy(&object, p, sizeof object);
    const TextureResolver resolve = g_resolver.load();
    return {resolve ? resolve(object) : TextureView{}};
  }
  static bool valid(const HostSampler& s) {
    return s.view.base && s.view.width > 0 && s.view.height > 0 && s.view.pitch >= 2 * static_cast<std::size_t>(s.view.width);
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
  // An unknown texture object fails the launch, as on the device.
  if (!std::apply([](const A&... a) { return (HostArg<A>::valid(a) && ...); }, args)) return false;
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

#define WEK_THREE_PASS(phase, code)                                                                 \
  {"kernel_dfpd_1_" #phase, runner<wek_cuda::kernel_dfpd_1<code, HostSampler>>},                   \
      {"kernel_dfpd_1_" #phase "_h", runner<wek_cuda::kernel_dfpd_1_h<code, PlainCount, HostSampler>>}, \
      {"kernel_dfpd_2_" #phase, runner<wek_cuda::kernel_dfpd_2<code>>},                             \
      {"kernel_dfpd_3_" #phase, runner<wek_cuda::kernel_dfpd_3<code>>}

constexpr Entry kEntries[] = {
    {"shift_bits", runner<wek_cuda::shift_bits>},
    {"copy_8to16bits", runner<wek_cuda::copy_8to16bits>},
    {"set_offset_and_gain_bw", runner<wek_cuda::set_offset_and_gain_bw>},
    {"set_offset_and_gain_bw_hist", runner<wek_cuda::set_offset_and_gain_bw_hist<PlainCount>>},
    {"copy_pixels_bw", runner<wek_cuda::copy_pixels_bw>},
    {"denoise_filter", runner<wek_cuda::denoise_filter>},
    {"denoise_filter_bw", runner<wek_cuda::denoise_filter_bw>},
    {"color_lowpass_filter3x3", runner<wek_cuda::color_lowpass_filter3x3>},
    {"blurr_cr_cb", runner<wek_cuda::blurr_cr_cb>},
    {"grey_lowpass_filter3x3", runner<wek_cuda::grey_lowpass_filter3x3>},
    {"wekvegosmooth", runner<wek_cuda::wekvegosmooth>},
    {"wekvegosmooth_hist", runner<wek_cuda::wekvegosmooth_hist<PlainCount>>},
    WEK_THREE_PASS(RGGB, 0),
    WEK_THREE_PASS(GRBG, 1),
    WEK_THREE_PASS(GBRG, 2),
    WEK_THREE_PASS(BGGR, 3),
    {"post_processing_for16bits_output", runner<wek_cuda::post_processing_for16bits_output>},
    {"set_offset_and_gain", runner<wek_cuda::set_offset_and_gain>},
    {"set_offset_and_gain_hist", runner<wek_cuda::set_offset_and_gain_hist<PlainCount>>},
    {"copy_1_byte_to_floatbuf", runner<wek_cuda::copy_1_byte_to_floatbuf>},
    {"copy_1_byte_from_floatbuf", runner<wek_cuda::copy_1_byte_from_floatbuf>},
    {"copy_3_byte_to_floatbuf", runner<wek_cuda::copy_3_byte_to_floatbuf>},
    {"copy_3_byte_from_floatbuf", runner<wek_cuda::copy_3_byte_from_floatbuf>},
    {"copy_1_word_to_floatbuf", runner<wek_cuda::copy_1_word_to_floatbuf>},
    {"copy_1_word_from_floatbuf", runner<wek_cuda::copy_1_word_from_floatbuf>},
    {"yuv2rgb", runner<wek_cuda::yuv2rgb>},
    {"rgb2yuv", runner<wek_cuda::rgb2yuv>},
    {"test", runner<wek_cuda::test>},
};
#undef WEK_THREE_PASS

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
