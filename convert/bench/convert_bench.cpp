// Conversion speed on one thread: a 2048 x 2048 12-bit scene (smooth, with noise) to 8-bit
// grey, 24/32-bit grey and pseudo colour, beside a bare loop that does only the table
// lookup and the two histogram counts per pixel over the same image; and the same scene seen
// through a Bayer mosaic to 24-, 32- and 48-bit colour, with and without the noise filter.
// Each colour conversion is timed beside OpenCV's edge-aware Bayer demosaic of the same image
// (one thread), the two alternating in every iteration so a busy machine slows both alike;
// "vs_anchor" is the conversion's rate divided by the anchor's.
//
// Every conversion runs on the CPU frame ("device:0") and on the OpenCL runtime ("device:1",
// skipped when no OpenCL device is found; colour on the device in both demosaics, "zorv:1"
// the three-pass one). BM_OpenClStart times what the first conversion of an object costs
// apart: Create with the program built from source ("cached:0") or loaded from the program
// cache ("cached:1"), and the first conversion.
//
// The library is loaded at run time after PROGRAMDATA is pointed at a temporary folder (when
// not set), so a benchmark run leaves no settings or log hint in the machine's folders.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "wek/convert/wek_develop.h"

namespace {

constexpr int kWidth = 2048, kHeight = 2048;

struct Api {
  decltype(&WEK_ConvertCreate) create;
  decltype(&WEK_ConvertDelete) destroy;
  decltype(&WEK_ConvertGet) get;
  decltype(&WEK_Convert16TO8) to8;
  decltype(&WEK_Convert16TO24) to24;
  decltype(&WEK_Convert16TOPSEUDO) pseudo;
  decltype(&WEK_SetPseudoLut) set_lut;
  decltype(&WEK_ConvertGetDisplay) get_display;
  decltype(&WEK_ConvertSetDisplay) set_display;
  decltype(&WEK_Convert16TOCOL) colour;
  decltype(&WEK_Convert16TOCOL16) colour16;
  decltype(&WEK_ConvertSetFilter) set_filter;
  decltype(&WEK_ConvertSet) set;
};

const Api& api() {
  static Api a = [] {
    if (!std::getenv("PROGRAMDATA")) {
      static std::string dir = (std::filesystem::temp_directory_path() / "wek_convert_bench_XXXXXX").string();
      if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
      setenv("PROGRAMDATA", dir.c_str(), 1);
      // The OpenCL rows measure whatever device there is, a CPU one (PoCL) included, which
      // the library takes only when its settings ask for it.
      const auto folder = std::filesystem::path(dir) / "wek";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "wek_develop_GPU.ini") << "[wek_develop]\nOpenCLOnCPU = 1\n";
    }
    // Beside this program's build: <build>/bench/convert_bench and <build>/bin/wek_develop.so.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto lib = self.parent_path().parent_path() / "bin" / "wek_develop.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    if (!h) throw std::runtime_error(dlerror());
    Api x{};
    x.create = reinterpret_cast<decltype(x.create)>(dlsym(h, "WEK_ConvertCreate"));
    x.destroy = reinterpret_cast<decltype(x.destroy)>(dlsym(h, "WEK_ConvertDelete"));
    x.get = reinterpret_cast<decltype(x.get)>(dlsym(h, "WEK_ConvertGet"));
    x.to8 = reinterpret_cast<decltype(x.to8)>(dlsym(h, "WEK_Convert16TO8"));
    x.to24 = reinterpret_cast<decltype(x.to24)>(dlsym(h, "WEK_Convert16TO24"));
    x.pseudo = reinterpret_cast<decltype(x.pseudo)>(dlsym(h, "WEK_Convert16TOPSEUDO"));
    x.set_lut = reinterpret_cast<decltype(x.set_lut)>(dlsym(h, "WEK_SetPseudoLut"));
    x.get_display = reinterpret_cast<decltype(x.get_display)>(dlsym(h, "WEK_ConvertGetDisplay"));
    x.set_display = reinterpret_cast<decltype(x.set_display)>(dlsym(h, "WEK_ConvertSetDisplay"));
    x.colour = reinterpret_cast<decltype(x.colour)>(dlsym(h, "WEK_Convert16TOCOL"));
    x.colour16 = reinterpret_cast<decltype(x.colour16)>(dlsym(h, "WEK_Convert16TOCOL16"));
    x.set_filter = reinterpret_cast<decltype(x.set_filter)>(dlsym(h, "WEK_ConvertSetFilter"));
    x.set = reinterpret_cast<decltype(x.set)>(dlsym(h, "WEK_ConvertSet"));
    return x;
  }();
  return a;
}

// A lit scene: a broad gradient, a few soft blobs and fine texture, with shot-like noise.
const std::vector<std::uint16_t>& scene() {
  static const std::vector<std::uint16_t> raw = [] {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(kWidth) * kHeight);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float fx = x / float(kWidth), fy = y / float(kHeight);
        float s = 600 + 1800 * fx * (1 - 0.3f * fy);
        s += 900 * std::exp(-((fx - 0.3f) * (fx - 0.3f) + (fy - 0.6f) * (fy - 0.6f)) * 30);
        s += 300 * std::sin(fx * 40) * std::sin(fy * 25);
        s += std::sqrt(s) * 1.5f * noise(rng);
        v[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(std::fmin(std::fmax(s, 0.0f), 4095.0f));
      }
    return v;
  }();
  return raw;
}

// Puts the object on the CPU frame (device 0) or the OpenCL frame (device 1), with the
// stored mode flags given; false when the object has no OpenCL frame.
bool use_device(WEK_HANDLE h, int device, std::uint32_t flags = 0) {
  WEK_Convert c{};
  c.wsize = sizeof c;
  if (api().get(h, &c) != 0) return false;
  if (device == 1 && !(c.dwStatus & WEK_STATUS_OPENCL_FRAME)) return false;
  c.iGpuMode = device == 1 ? WEK_GPU_MODE_OPENCL : WEK_GPU_MODE_CPU;
  if (flags) c.dwModeFlags = flags | WEK_CONVERT_STORE_FLAGS;
  return api().set(h, &c) == 0;
}

void set_rate(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The reference: lookup and two histogram counts, nothing else.
void BM_BareLookupTwoHistograms(benchmark::State& state) {
  const auto& raw = scene();
  std::vector<std::uint8_t> lut(65536), out(raw.size());
  for (int i = 0; i < 65536; ++i) lut[i] = static_cast<std::uint8_t>(std::min(255, i * 255 / 4095));
  std::vector<std::int32_t> hist_raw(65536), hist_out(256);
  for (auto _ : state) {
    std::memset(hist_raw.data(), 0, hist_raw.size() * 4);
    std::memset(hist_out.data(), 0, hist_out.size() * 4);
    const std::uint16_t* src = raw.data();
    std::uint8_t* dst = out.data();
    std::int32_t* hr = hist_raw.data();
    std::int32_t* ho = hist_out.data();
    const std::uint8_t* table = lut.data();
    for (std::size_t i = 0, n = raw.size(); i < n; ++i) {
      const unsigned v = src[i];
      ++hr[v];
      const std::uint8_t g = table[v];
      ++ho[g];
      dst[i] = g;
    }
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// grey8_auto: 8-bit grey with automatic range from the outer limits and a gamma of 1.5, so
// every call also analyses the histograms and rebuilds the grey table.
enum Kind { grey8, grey24, grey32, pseudo24, pseudo32, grey8_auto };

void BM_Convert(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto& raw = scene();
  WEK_HANDLE h = nullptr;
  const bool pseudo = kind == pseudo24 || kind == pseudo32;
  if (api().create(&h, nullptr, pseudo ? WEK_PSEUDO_CONVERT : WEK_BW_CONVERT) != 0) {
    state.SkipWithError("create failed");
    return;
  }
  if (!use_device(h, static_cast<int>(state.range(1)))) {
    api().destroy(h);
    state.SkipWithError("no OpenCL device");
    return;
  }
  std::vector<std::uint8_t> table(768);
  for (int i = 0; i < 256; ++i) {
    table[3 * i] = static_cast<std::uint8_t>(i);
    table[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[3 * i + 2] = static_cast<std::uint8_t>(i / 2);
  }
  api().set_lut(h, table.data(), 3);
  if (kind == grey8_auto) {
    WEK_Display d{};
    d.wsize = sizeof d;
    api().get_display(h, &d);
    d.iGamma = 150;
    api().set_display(h, &d);
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  // The first conversion makes the buffers (and on the device compiles the kernels for the
  // range): BM_OpenClStart times that apart.
  api().to8(h, 0, 0, kWidth, kHeight, raw.data(), out.data());
  for (auto _ : state) {
    std::uint32_t rc = 0;
    switch (kind) {
      case grey8: rc = api().to8(h, 0, 0, kWidth, kHeight, raw.data(), out.data()); break;
      case grey24: rc = api().to24(h, 0, 0, kWidth, kHeight, raw.data(), out.data()); break;
      case grey32: rc = api().to24(h, WEK_CONVERT_OUTPUT32, 0, kWidth, kHeight, raw.data(), out.data()); break;
      case pseudo24: rc = api().pseudo(h, 0, 0, kWidth, kHeight, raw.data(), out.data()); break;
      case pseudo32: rc = api().pseudo(h, WEK_CONVERT_OUTPUT32, 0, kWidth, kHeight, raw.data(), out.data()); break;
      case grey8_auto: rc = api().to8(h, WEK_CONVERT_AUTO_MINMAX, 0, kWidth, kHeight, raw.data(), out.data()); break;
    }
    if (rc != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
  api().destroy(h);
}

// Colour: the scene as a colour sensor with an RGGB mosaic sees it (channels in the ratios
// of a warm light), converted with the default colour matrix.
const std::vector<std::uint16_t>& bayer_scene() {
  static const std::vector<std::uint16_t> raw = [] {
    std::vector<std::uint16_t> v = scene();
    const float gain[4] = {1.0f, 0.8f, 0.8f, 0.55f};  // red, green, green, blue
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        auto& s = v[static_cast<std::size_t>(y) * kWidth + x];
        s = static_cast<std::uint16_t>(s * gain[(y & 1) * 2 + (x & 1)]);
      }
    return v;
  }();
  return raw;
}

// The anchor: OpenCV's edge-aware demosaic of the 16-bit mosaic to 16-bit BGR, one thread.
class Anchor {
 public:
  Anchor() : src_(kHeight, kWidth, CV_16UC1, const_cast<std::uint16_t*>(bayer_scene().data())) {
    cv::setNumThreads(1);
  }
  void run() { cv::cvtColor(src_, dst_, cv::COLOR_BayerBG2BGR_EA); }

 private:
  cv::Mat src_, dst_;
};

void BM_AnchorBayerEdgeAware(benchmark::State& state) {
  Anchor anchor;
  for (auto _ : state) {
    anchor.run();
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

enum ColourKind { colour24, colour32, colour48 };

void BM_Colour(benchmark::State& state) {
  const auto kind = static_cast<ColourKind>(state.range(0));
  const bool noise_filter = state.range(1) != 0;
  const auto& raw = bayer_scene();
  WEK_SensorInfo s{};
  s.wsize = sizeof s;
  s.iNoiseLevel = 400;
  s.iDataBits = 12;
  s.dwSensorFlags = 1;
  s.iDarkOffset = 100;
  const double m[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};
  std::memcpy(s.dColorMatrix, m, sizeof m);
  WEK_HANDLE h = nullptr;
  if (api().create(&h, &s, WEK_COLOR_CONVERT) != 0) {
    state.SkipWithError("create failed");
    return;
  }
  // On the device the directional demosaic unless the three-pass one is asked for.
  const bool on_device = state.range(2) != 0;
  const std::uint32_t flags = on_device && state.range(3) == 0 ? WEK_CONVERT_GPU_OPTION : 0;
  if (!use_device(h, on_device ? 1 : 0, flags)) {
    api().destroy(h);
    state.SkipWithError("no OpenCL device");
    return;
  }
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = noise_filter ? 1 : 0;
  api().set_filter(h, &f);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<std::uint16_t> out16(static_cast<std::size_t>(kWidth) * kHeight * 3);
  Anchor anchor;
  double anchor_seconds = 0, own_seconds = 0;
  // The first conversion, apart (see BM_Convert).
  if (kind == colour48)
    api().colour16(h, 0, 0, kWidth, kHeight, raw.data(), out16.data());
  else
    api().colour(h, kind == colour32 ? WEK_CONVERT_OUTPUT32 : 0, 0, kWidth, kHeight, raw.data(), out.data());
  for (auto _ : state) {
    anchor_seconds += seconds_of([&] { anchor.run(); });
    std::uint32_t rc = 0;
    const double t = seconds_of([&] {
      switch (kind) {
        case colour24: rc = api().colour(h, 0, 0, kWidth, kHeight, raw.data(), out.data()); break;
        case colour32: rc = api().colour(h, WEK_CONVERT_OUTPUT32, 0, kWidth, kHeight, raw.data(), out.data()); break;
        case colour48: rc = api().colour16(h, 0, 0, kWidth, kHeight, raw.data(), out16.data()); break;
      }
    });
    own_seconds += t;
    state.SetIterationTime(t);
    if (rc != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  const double pixels = static_cast<double>(state.iterations()) * kWidth * kHeight;
  state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
  state.counters["MPix/s"] = pixels / 1e6 / own_seconds;
  state.counters["anchor_MPix/s"] = pixels / 1e6 / anchor_seconds;
  // Our rate over the anchor's: the anchor's time over ours, both summed over the same run.
  state.counters["vs_anchor"] = anchor_seconds / own_seconds;
  api().destroy(h);
}

// Create and the first 12-bit grey and colour conversions of a new object on the device, with
// the program cache emptied before every iteration (cached:0) or left warm (cached:1).
void BM_OpenClStart(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const auto& raw = bayer_scene();
  static const std::string cache = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "wek_convert_bench_cache_XXXXXX").string();
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp");
    return dir;
  }();
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  WEK_SensorInfo s{};
  s.wsize = sizeof s;
  s.iDataBits = 12;
  s.dwSensorFlags = 1;
  for (auto _ : state) {
    if (!cached) std::filesystem::remove_all(std::filesystem::path(cache) / "wek");
    std::uint32_t rc = 0;
    WEK_HANDLE h = nullptr;
    const double t = seconds_of([&] {
      rc = api().create(&h, &s, WEK_COLOR_CONVERT);
      if (rc == 0 && !use_device(h, 1)) rc = 1;
      if (rc == 0) rc = api().colour(h, 0, 0, kWidth, kHeight, raw.data(), out.data());
    });
    state.SetIterationTime(t);
    if (h) api().destroy(h);
    if (rc != 0) {
      state.SkipWithError("no OpenCL device or conversion failed");
      break;
    }
  }
}

BENCHMARK(BM_BareLookupTwoHistograms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorBayerEdgeAware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour)
    ->ArgNames({"kind", "noise_filter", "device", "zorv"})
    ->ArgsProduct({{colour24, colour32, colour48}, {0, 1}, {0}, {0}})
    ->ArgsProduct({{colour24, colour32, colour48}, {0, 1}, {1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)
    ->ArgNames({"kind", "device"})
    ->ArgsProduct({benchmark::CreateDenseRange(grey8, grey8_auto, 1), {0, 1}})
    ->UseRealTime()  // the device works on threads of its own
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenClStart)->ArgName("cached")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
