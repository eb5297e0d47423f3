// Frames per second the video library writes at camera sizes: the picture is converted and
// encoded every frame, the scaler is made once per size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mcl/mcl.h"

namespace {

// Width and height come from the benchmark's Args; the file name carries the process id so runs in
// parallel never share a file.
void write_frames(benchmark::State& state, int file_format, std::uint32_t codec, const char* name) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / (std::string("mcl_bench_") + std::to_string(::getpid()) + name);
  MclVideo* video = MclCreate();
  MclImage* image = MclImgCreate();
  MclVideoSetFileName(video, file.c_str());
  MclVideoSetFileFormat(video, file_format);
  MclVideoSetCodec(video, codec);
  MclVideoSetFormat(video, w, h, 24);
  MclVideoSetBitRate(video, 8000, 8000, 8000);
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h * 3);
  // i * 7 / 3 cut to a byte gives a varying pattern (0, 2, 4, 7, 9 ...) rather than a flat
  // picture.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7 / 3);
  MclImgSetPixels(image, w, h, 24, picture.data(), 0);
  // The writer opens its file and encoder with the first image, so the first timed iteration also
  // pays for that setup.
  for (auto _ : state) {
    if (MclWriteImage(video, image) != MCL_OK) {
      state.SkipWithError(MclGetErrorStr());
      break;
    }
  }
  MclWriteClose(video);
  MclFree(video);
  MclImgFree(image);
  std::filesystem::remove(file);
  // kIsRate divides the iteration count by the elapsed time, so one frame per iteration gives
  // frames per second.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MpegFrames(benchmark::State& state) { write_frames(state, MCL_FILE_MPEG, MCL_CODEC_MPEG1, ".mpg"); }
void BM_AviFrames(benchmark::State& state) { write_frames(state, MCL_FILE_AVI, MCL_CODEC_DIB, ".avi"); }

BENCHMARK(BM_MpegFrames)->Args({1280, 1024})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviFrames)->Args({1280, 1024})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
