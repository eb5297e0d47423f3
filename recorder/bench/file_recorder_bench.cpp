// Images lost per 1000 by the file recorder: a simulated camera on the real clock makes
// 2048 x 2048 16-bit images at its top rate and drops every image that finds no buffer queued,
// as a real camera does; the recorder writes them into a multi-image TIFF file. Lost images are
// the gaps in the camera's frame numbers read back from the file. Run it on a loaded machine to
// see how well the recorder keeps the camera fed while the disk and the writer fall behind.
//   --images=N        images to record (default 1000)
//   --folder=PATH     where the file goes (default: a new folder under the system temp folder)
//   --fifo=N          writes FIFO_BUFFER_FILE=N into a private settings file (default: none)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kSide = 2048;

std::uint32_t g_images = 1000;
std::string g_folder;
int g_fifo = -1;

std::uint32_t frame_number(const std::vector<std::uint16_t>& image) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(image[std::size_t(kSide - 1) * kSide + i] & 0xFF) << (8 * i);
  return n;
}

void BM_RecordToMultiTiff(benchmark::State& state) {
  for (auto _ : state) {
    WEK_Sim_Reset();
    WEK_Sim_SetManualClock(0, 0);
    WEK_Sim_ClearCameras();
    WEK_SimCamera c{};
    c.size = sizeof c;
    // The simulation's 2048 x 2048 16-bit camera.
    WEK_Sim_DescribeProfile("clhs_ram_mono16", &c);
    std::uint16_t iface = 0, number = 0;
    HANDLE cam = nullptr;
    WEK_OpenStruct os{};
    os.size = sizeof os;
    if (WEK_Sim_AddDescribedCamera(&c, &iface, &number) != 0) {
      state.SkipWithError("camera");
      return;
    }
    os.interfaceType = iface;
    os.cameraNumber = number;
    if (WEK_OpenCameraByStruct(&cam, &os) != 0 || WEK_SetROI(cam, 1, 1, kSide, kSide) != 0) {
      state.SkipWithError("camera open");
      return;
    }
    WEK_Sim_SetImagesWaitForBuffers(cam, 0);
    // The top rate: the fastest pixel rate and the shortest frame period the camera allows.
    std::uint32_t fastest = 0;
    for (std::uint32_t rate : c.description.pixelRates) fastest = rate > fastest ? rate : fastest;
    if (fastest != 0) WEK_SetPixelRate(cam, fastest);
    std::uint16_t trimmed = 0;
    std::uint32_t rate_mhz = 1000000000, exposure_ns = 1000;
    WEK_SetFrameRate(cam, &trimmed, 0, &rate_mhz, &exposure_ns);
    std::uint32_t s = 0, ns = 0;
    WEK_GetCOCRuntime(cam, &s, &ns);
    const double period_s = s + ns * 1e-9;

    const fs::path folder = fs::path(g_folder) / "bench_take";
    fs::create_directories(folder);
    void* rec = nullptr;
    std::uint32_t max = 0;
    const std::string drive = g_folder;
    if (WEK_CaptureCreate(&rec, &cam, nullptr, 1, WEK_CAPTURE_MODE_FILE, drive.c_str(), &max) != 0) {
      state.SkipWithError("create");
      WEK_CloseCamera(cam);
      return;
    }
    std::uint32_t required = g_images;
    const std::string path = (folder / "take.tif").string();
    if (const std::uint32_t r = WEK_CaptureInit(rec, &required, 1, WEK_CAPTURE_FILE_MULTITIF, 0,
                                                path.c_str(), nullptr);
        r != 0 && r != WEK_CAPTURE_WARN_FILE_EXISTS) {
      state.SkipWithError("init");
      WEK_CaptureDelete(rec);
      WEK_CloseCamera(cam);
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    WEK_CaptureStartRecord(rec, cam);
    bool running = true;
    std::uint32_t processed = 0, last_error = 0;
    const auto limit = t0 + std::chrono::duration<double>(period_s * g_images * 4 + 60);
    while (running && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      WEK_CaptureGetStatus(rec, cam, &running, nullptr, &last_error, &processed, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    }
    WEK_CaptureStopRecord(rec, cam);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    WEK_CaptureGetStatus(rec, cam, &running, nullptr, &last_error, &processed, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
    std::uint32_t last_frame = 0;
    if (processed > 0) {
      std::vector<std::uint16_t> image(std::size_t{kSide} * kSide);
      std::uint32_t n = 0;
      if (WEK_CaptureCopyImage(rec, cam, processed - 1, 1, 1, kSide, kSide, image.data(), &n,
                               nullptr, nullptr) == 0)
        last_frame = frame_number(image);
    }
    WEK_CaptureDelete(rec);
    WEK_CloseCamera(cam);
    WEK_Sim_Reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    const double lost = last_frame > processed ? last_frame - processed : 0;
    state.counters["camera_fps"] = 1.0 / period_s;
    state.counters["recorded"] = processed;
    state.counters["camera_images"] = last_frame;
    state.counters["lost_per_1000"] = last_frame ? 1000.0 * lost / last_frame : 0;
    state.counters["lost_warning"] = last_error == WEK_CAPTURE_WARN_IMAGES_LOST ? 1 : 0;
    state.counters["seconds"] = seconds;
    std::printf("recorded %u of %u camera images in %.1f s at %.1f images/s: %.1f lost per 1000 "
                "(last error %X)\n",
                processed, last_frame, seconds, 1.0 / period_s,
                last_frame ? 1000.0 * lost / last_frame : 0.0, last_error);
  }
}
BENCHMARK(BM_RecordToMultiTiff)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--images=", 9) == 0) {
      g_images = static_cast<std::uint32_t>(std::strtoul(argv[i] + 9, nullptr, 10));
    } else if (std::strncmp(argv[i], "--folder=", 9) == 0) {
      g_folder = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--fifo=", 7) == 0) {
      g_fifo = std::atoi(argv[i] + 7);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const fs::path temp = fs::temp_directory_path() / ("wek_capture_bench_" + std::to_string(::getpid()));
  fs::create_directories(temp);
  if (g_folder.empty()) g_folder = temp.string();
  // A private settings folder: the machine's settings never change the figures.
  const fs::path settings = temp / "programdata";
  fs::create_directories(settings / "wek");
  if (g_fifo >= 0)
    std::ofstream(settings / "wek" / "WEK_Capture_param.ini")
        << "[Settings]\nFIFO_BUFFER_FILE=" << g_fifo << "\n";
  ::setenv("PROGRAMDATA", (settings.string() + "/").c_str(), 1);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(temp, ec);
  return 0;
}
