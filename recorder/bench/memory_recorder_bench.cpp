// Images per second into memory from a simulated camera making 2048 x 2048 16-bit images as fast
// as it can, and the whole-image copy out of the recorder, each against a plain memcpy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

constexpr std::uint16_t kSide = 2048;
// One 2048 x 2048 16-bit image is 2048 * 2048 * 2 = 8,388,608 bytes.
constexpr std::size_t kBytes = std::size_t{kSide} * kSide * 2;

// Sets up a simulated camera feeding a memory ring-buffer recorder; ok is true only if every step
// succeeded and recording started. The destructor cleans up whatever stage the setup reached.
struct Rig {
  HANDLE cam = nullptr;
  void* rec = nullptr;
  std::uint64_t period = 0;
  bool ok = false;
  Rig() {
    WEK_Sim_Reset();
    // The camera makes images only as the benchmark moves the clock on with WEK_Sim_AdvanceClock.
    WEK_Sim_SetManualClock(1, 0);
    WEK_Sim_ClearCameras();
    WEK_SimCamera c{};
    c.size = sizeof c;
    WEK_Sim_DescribeProfile("gige_mono12", &c);
    // The profile is widened to 2048 x 2048 at 16 bits, so each image matches kBytes.
    c.description.maxWidthStd = c.description.maxWidthExt = kSide;
    c.description.maxHeightStd = c.description.maxHeightExt = kSide;
    c.description.dynamicResolution = 16;
    std::uint16_t iface = 0, number = 0;
    if (WEK_Sim_AddDescribedCamera(&c, &iface, &number) != 0) return;
    if (WEK_Sim_RouteInterface(iface, nullptr, nullptr) != 0) return;  // the simulated GigE camera
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = iface;
    os.cameraNumber = number;
    if (WEK_OpenCameraByStruct(&cam, &os) != 0) return;
    if (WEK_SetROI(cam, 1, 1, kSide, kSide) != 0) return;
    // The camera waits for a queued buffer instead of dropping an image, so each clock step yields
    // a recorded image.
    WEK_Sim_SetImagesWaitForBuffers(cam, 1);
    std::uint32_t max = 0;
    if (WEK_CaptureCreate(&rec, &cam, nullptr, 1, WEK_CAPTURE_MODE_MEMORY, nullptr, &max) != 0)
      return;
    // Sixteen ring-buffer records; the count is passed by pointer, so the call may change it.
    std::uint32_t required = 16;
    if (WEK_CaptureInit(rec, &required, 1, WEK_CAPTURE_MEMORY_RINGBUF, 0, nullptr, nullptr) != 0)
      return;
    std::uint32_t s = 0, ns = 0;
    WEK_GetCOCRuntime(cam, &s, &ns);
    // The period in nanoseconds, for example 0 s and 50,000,000 ns gives 50,000,000.
    period = std::uint64_t{s} * 1000000000ull + ns;
    ok = WEK_CaptureStartRecord(rec, cam) == 0;
  }
  ~Rig() {
    if (rec) {
      WEK_CaptureStopRecord(rec, cam);
      WEK_CaptureDelete(rec);
    }
    if (cam) WEK_CloseCamera(cam);
    WEK_Sim_Reset();
  }
  std::uint32_t processed() const {
    std::uint32_t n = 0;
    // Only the processed count is asked for; every other output is null.
    WEK_CaptureGetStatus(rec, cam, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    return n;
  }
};

// The camera writes each image straight into the recorder's records; the recorder counts it
// and gives the buffer back.
void BM_RecordIntoMemory(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("recorder set-up failed");
    return;
  }
  // Starts from the current count, so images recorded before the loop do not count.
  std::uint32_t expected = rig.processed();
  for (auto _ : state) {
    // One frame period makes one image, and the loop spins until the recorder has counted it, so
    // each iteration times one image end to end.
    WEK_Sim_AdvanceClock(rig.period);
    ++expected;
    while (rig.processed() < expected) std::this_thread::yield();
  }
  // One image of bytes per iteration, so the rate compares directly with BM_PlainMemcpy.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.SetItemsProcessed(state.iterations());
}
// Real time is used because the image is handled outside the timed thread while it yields.
BENCHMARK(BM_RecordIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copying the latest whole image out of the recorder.
void BM_CopyImage(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError("recorder set-up failed");
    return;
  }
  // At least one image must be recorded before there is anything to copy.
  WEK_Sim_AdvanceClock(rig.period);
  while (rig.processed() < 1) std::this_thread::yield();
  std::vector<std::uint16_t> out(std::size_t{kSide} * kSide);
  for (auto _ : state) {
    if (WEK_CaptureCopyImage(rig.rec, rig.cam, 0xFFFFFFFF, 1, 1, kSide, kSide, out.data(), nullptr,
                             nullptr, nullptr) != 0)
      state.SkipWithError("copy failed");
    // DoNotOptimize keeps the copied buffer from being treated as unused.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond);

void BM_PlainMemcpy(benchmark::State& state) {
  // The same number of bytes as one recorder image, in two separate buffers.
  std::vector<std::uint8_t> from(kBytes, 1), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    // ClobberMemory makes the writes count as observable, so the copy is not removed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmark library supplies main and runs every registered benchmark.
BENCHMARK_MAIN();
