// The file recorder over the GigE cameras: one multi-image TIFF file per camera.
#include <chrono>
#include <cstdio>
#include <thread>

#include "road.h"
#include "wek/capture/wek_capture.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::e2e {
namespace {

// Only a fault makes a recording of a few dozen small images take this long (the tests'
// shared deadline for a wait).
constexpr auto kGenerous = std::chrono::seconds(30);

bool failed(const char* what, std::uint32_t code) {
  std::fprintf(stderr, "wek_gige_road: %s failed (0x%08X)\n", what, static_cast<unsigned>(code));
  return false;
}

struct Progress {
  bool running = true;
  std::uint32_t processed = 0, last_error = 0;
};

Progress progress_of(void* recorder, HANDLE camera) {
  Progress p;
  WEK_CaptureGetStatus(recorder, camera, &p.running, nullptr, &p.last_error, &p.processed, nullptr,
                       nullptr, nullptr, nullptr, nullptr);
  return p;
}

// Waits until every camera's run has ended; true when each took all its images.
bool wait_for_runs(void* recorder, const std::vector<RoadCamera>& cameras) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  for (const RoadCamera& c : cameras) {
    // A run that has not begun yet also reads as not running: wait for all images or an error.
    const auto ended = [](const Progress& p) { return !p.running && (p.processed >= kImages || p.last_error != 0); };
    Progress p = progress_of(recorder, c.handle);
    while (!ended(p) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      p = progress_of(recorder, c.handle);
    }
    if (!ended(p)) {
      std::fprintf(stderr, "wek_gige_road: camera %s has not finished after %lld s\n", c.address.c_str(),
                   static_cast<long long>(kGenerous.count()));
      return false;
    }
    if (p.processed != kImages || p.last_error != 0) {
      std::fprintf(stderr, "wek_gige_road: camera %s recorded %u of %u images (last error 0x%08X)\n",
                   c.address.c_str(), p.processed, kImages, p.last_error);
      return false;
    }
    std::printf("  camera %s: %u images recorded\n", c.address.c_str(), p.processed);
  }
  return true;
}

}  // namespace

bool record_to_tiff(std::vector<RoadCamera>& cameras, const std::filesystem::path& folder) {
  std::vector<HANDLE> handles;
  for (const RoadCamera& c : cameras) handles.push_back(c.handle);
  const auto count = static_cast<std::uint16_t>(handles.size());
  std::vector<std::uint32_t> max(count), required(count, kImages);
  const std::string drive = folder.string(), base = (folder / "take.tif").string();
  void* recorder = nullptr;
  if (const std::uint32_t r = WEK_CaptureCreate(&recorder, handles.data(), nullptr, count, WEK_CAPTURE_MODE_FILE,
                                                drive.c_str(), max.data());
      r != 0)
    return failed("WEK_CaptureCreate", r);
  bool ok = true;
  const std::uint32_t init =
      WEK_CaptureInit(recorder, required.data(), count, WEK_CAPTURE_FILE_MULTITIF, 0, base.c_str(), nullptr);
  if (init != 0 && init != WEK_CAPTURE_WARN_FILE_EXISTS) ok = failed("WEK_CaptureInit", init);
  for (std::size_t i = 0; ok && i < cameras.size(); ++i)
    if (const std::uint32_t r = WEK_CaptureStartRecord(recorder, cameras[i].handle); r != 0)
      ok = failed("WEK_CaptureStartRecord", r);
  if (ok) ok = wait_for_runs(recorder, cameras);
  if (const std::uint32_t r = WEK_CaptureDelete(recorder); r != 0 && ok) ok = failed("WEK_CaptureDelete", r);
  // The recorder names a camera's file after the base and the camera's place in its list.
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "take_Cam%02zu.tif", i + 1);
    cameras[i].tiff = folder / name;
  }
  return ok;
}

}  // namespace wek::e2e
