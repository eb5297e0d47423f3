// Images per second through the driver from the simulated producer, and the driver's copy
// into the caller's buffer against a plain memcpy of the same bytes (2048 x 2048, 16 bit).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codes.h"
#include "data_stream.h"
#include "driver.h"
#include "entry_points.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/gentl/simproducer.h"
#include "wek/platform/event.h"

namespace {

constexpr std::uint32_t kWidth = 2048, kHeight = 2048;
// Two bytes per pixel: 2048 x 2048 x 2 = 8388608 bytes per image.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 2;

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kBytes, 3), dst(kBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBytes);
    benchmark::DoNotOptimize(dst.data());
    // Keep the compiler from dropping the copy as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy);

// Alignment 1 (plain copy) and alignment 0 of a 12-bit format (shift per pixel).
void BM_DriverCopy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kBytes, 3), dst(kBytes);
  const auto alignment = static_cast<std::uint16_t>(state.range(0));
  for (auto _ : state) {
    // 12 bits per pixel in a format not named as msb. With alignment 0 each 16-bit pixel is
    // shifted left by 16 - 12 = 4; any other alignment is a plain memcpy.
    gcbridge::copyAligned(dst.data(), src.data(), kBytes, 12, alignment, false);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.SetLabel(alignment == 0 ? "shift" : "copy");
}
BENCHMARK(BM_DriverCopy)->Arg(1)->Arg(0);

void BM_ImagesPerSecond(benchmark::State& state) {
  // mkdtemp replaces the X's in place with a unique name. Both environment variables are set
  // before the first driver call.
  char root[] = "/tmp/gcbridge_bench_XXXXXX";
  if (!mkdtemp(root)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("PROGRAMDATA", root, 1);
  setenv("GENICAM_GENTL64_PATH", GCBRIDGE_BIN_DIR, 1);
  const std::string producer = std::string(GCBRIDGE_BIN_DIR) + "/wek_simproducer.cti";
  void* lib = dlopen(producer.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    state.SkipWithError("no simulated producer");
    return;
  }
  auto setManual = reinterpret_cast<PWekSim_SetManualMode>(dlsym(lib, "WekSim_SetManualMode"));
  auto step = reinterpret_cast<PWekSim_Step>(dlsym(lib, "WekSim_Step"));
  auto writeRegister = reinterpret_cast<PWekSim_WriteRegister>(dlsym(lib, "WekSim_WriteRegister"));
  // Device number 1001 is used by every simulator call below. The loop calls step on it once per
  // iteration, after a buffer has been queued.
  setManual(1001, 1);
  writeRegister(1001, 0x118, &kWidth, 4);  // sensor size first, then the image size
  writeRegister(1001, 0x11C, &kHeight, 4);
  writeRegister(1001, 0x100, &kWidth, 4);
  writeRegister(1001, 0x104, &kHeight, 4);

  std::uint8_t openStruct[64] = {};
  const char* name = "wek_simproducer.cti";
  // The open record carries a pointer to the producer's file name at byte offset 8; the rest of
  // the record stays zero.
  std::memcpy(openStruct + 8, &name, sizeof name);
  HANDLE h = nullptr;
  if (gcbridge::entry::openCamExt(0, &h, openStruct) != 0) {
    state.SkipWithError("open failed");
    dlclose(lib);
    return;
  }
  // Width and height as the first two 32-bit words of a 16-byte record.
  std::uint8_t size[16] = {};
  std::memcpy(size, &kWidth, 4);
  std::memcpy(size + 4, &kHeight, 4);
  gcbridge::entry::setImageParameters(h, size, sizeof size);
  // The stream is armed and its recording state set here, because startStreaming refuses to start
  // without both.
  auto stream = gcbridge::Driver::instance()->getDevice(h)->activeStream();
  stream->armCamera();
  stream->setRecordingState(1);

  std::vector<std::uint8_t> buffer(kBytes);
  HANDLE event = wek::platform::create_event(true, false);
  std::uint32_t status = 0;
  for (auto _ : state) {
    // The whole image buffer is queued with its event and status word, then the producer is
    // stepped once, and the wait gives up after 5000 ms.
    gcbridge::entry::setImageBuffer(h, event, 0, 0, 0, 0, buffer.data(), static_cast<std::uint32_t>(kBytes), &status);
    step(1001, 1);
    wek::platform::wait_for(event, 5000);
    // Any status other than 0 (delivered) ends the benchmark with an error.
    if (status != 0) {
      state.SkipWithError("image not delivered");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  // Cancel, close, then shut the driver down before the producer library is closed, so no
  // acquisition thread is left running code from it.
  gcbridge::entry::cancelImages(h);
  gcbridge::entry::closeCam(&h);
  wek::platform::close_event(event);
  gcbridge::Driver::shutdown();
  dlclose(lib);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ImagesPerSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
