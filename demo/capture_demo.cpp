/*
 * Two simulated cameras, one grey and one colour, run on a manually advanced simulation clock
 * while wek_capture records 60 images of 640 x 480 from each, first into wekraw files and then
 * into memory. record steps the clock one frame period at a time and waits until every camera has
 * processed that image. read_back then copies every image out and checks both the recorder's image
 * number and the number the camera stamped into the last row. The last image of each camera from
 * the file run is converted for display and written as PGM or PPM. The simulation is reset before
 * the cameras are added and again at the end.
 */
#include "capture_demo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/convert/wek_develop.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace fs = std::filesystem;

namespace {

// Every camera's region of interest and every copied image have this size; kImages is both the
// count each recording requires and the count read back.
constexpr std::uint16_t kWidth = 640, kHeight = 480;
constexpr std::uint32_t kImages = 60;

// profile names the simulation profile, handle is set when the camera opens, and colour chooses
// the colour conversion and a PPM file.
struct Camera {
  const char* profile;
  HANDLE handle = nullptr;
  bool colour = false;
};

// Returns 1 so that a caller can return its result directly or OR it into a run's result.
int fail(const char* what, std::uint32_t code) {
  std::fprintf(stderr, "wek_demo: %s failed (0x%08X)\n", what, static_cast<unsigned>(code));
  return 1;
}

// The image number the simulated camera writes into the first pixels of the last row.
std::uint32_t stamped_number(const std::vector<std::uint16_t>& image, std::uint16_t alignment) {
  // Pixel i gives byte i of the number, lowest first: pixel values 0x34 and 0x12 followed by zeros
  // give 0x1234. With alignment 0 each sample is first shifted down by 4, so 0x340 also yields
  // 0x34.
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = image[std::size_t(kHeight - 1) * kWidth + i];
    if (alignment == 0) v >>= 4;  // 12 bits at the top of the word
    n |= (v & 0xFF) << (8 * i);
  }
  return n;
}

std::uint64_t frame_period(HANDLE cam) {
  std::uint32_t s = 0, ns = 0;
  // The returned status is not checked; if the call writes neither s nor ns, the period is 0.
  WEK_GetCOCRuntime(cam, &s, &ns);
  // Seconds and nanoseconds folded into nanoseconds: 0 s and 40000000 ns give 40000000.
  return std::uint64_t{s} * 1000000000ull + ns;
}

// Records `kImages` images of every camera on the simulation's clock with a progress line;
// returns the images a second the recorder took.
double record(void* rec, std::vector<Camera>& cameras) {
  for (auto& c : cameras) {
    WEK_Sim_SetImagesWaitForBuffers(c.handle, 1);
    // A camera that fails to start ends the run with -1, the value callers test for failure.
    if (const std::uint32_t r = WEK_CaptureStartRecord(rec, c.handle); r != 0) {
      fail("WEK_CaptureStartRecord", r);
      return -1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  // The first camera's period drives the clock for both cameras.
  const std::uint64_t period = frame_period(cameras.front().handle);
  for (std::uint32_t i = 0; i < kImages; ++i) {
    WEK_Sim_AdvanceClock(period);
    std::uint32_t done = 0;
    // Polls until the slowest camera has processed i + 1 images; done ends as the smallest
    // processed count.
    for (;;) {
      done = kImages;
      for (auto& c : cameras) {
        std::uint32_t processed = 0;
        bool running = false;
        WEK_CaptureGetStatus(rec, c.handle, &running, nullptr, nullptr, &processed, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
        if (processed < done) done = processed;
        if (!running && processed < i + 1) return -1;  // the run ended early
      }
      if (done >= i + 1) break;
      std::this_thread::yield();
    }
    // The progress line is redrawn in place when the slowest count is a multiple of 10 or
    // complete.
    if (done % 10 == 0 || done == kImages) {
      std::printf("\r  recording: %3u / %u images per camera", done, kImages);
      std::fflush(stdout);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\n");
  // Waits until each camera reports that it no longer runs, so read_back works on finished
  // recordings; this wait falls outside the timed span.
  for (auto& c : cameras) {
    bool running = true;
    while (running)
      WEK_CaptureGetStatus(rec, c.handle, &running, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // Images over all cameras per second: 60 images from each of two cameras in 0.5 s give 240.
  return kImages * cameras.size() / seconds;
}

// Reads every image back and checks the number the camera wrote into it; keeps the last.
int read_back(void* rec, Camera& c, const char* where, std::vector<std::uint16_t>& last) {
  // Stays 1 if the query writes nothing, and stamped_number then applies no shift.
  std::uint16_t alignment = 1;
  WEK_GetBitAlignment(c.handle, &alignment);
  std::vector<std::uint16_t> image(std::size_t(kWidth) * kHeight);
  int mismatches = 0;
  for (std::uint32_t i = 0; i < kImages; ++i) {
    std::uint32_t number = 0;
    // Image i is copied with its region from 1, 1 to kWidth, kHeight; number receives the
    // recorder's image number, which counts from 1.
    const std::uint32_t r = WEK_CaptureCopyImage(rec, c.handle, i, 1, 1, kWidth, kHeight,
                                                 image.data(), &number, nullptr, nullptr);
    if (r != 0) return fail("WEK_CaptureCopyImage", r);
    if (number != i + 1 || stamped_number(image, alignment) != number) ++mismatches;
  }
  std::printf("  %s, %s: read back %u images: %s\n", c.profile, where, kImages,
              mismatches == 0 ? "every image in its place" : "MISMATCH");
  // last gets the final image only when every copy succeeded; the file run's last images are the
  // ones develop uses.
  last = image;
  return mismatches == 0 ? 0 : 1;
}

// Converts a raw image for display and writes it as PGM (grey) or PPM (colour).
int develop(const Camera& c, const std::vector<std::uint16_t>& raw, const fs::path& file) {
  std::uint16_t alignment = 1;
  WEK_GetBitAlignment(c.handle, &alignment);
  WEK_SensorInfo sensor{};
  sensor.wsize = sizeof sensor;
  sensor.iDataBits = 12;
  // Bit 0 marks a colour sensor and bit 1 is set when the camera's bit alignment is 0; the colour
  // matrix is the identity, with ones at indices 0, 4 and 8.
  sensor.dwSensorFlags = (c.colour ? 1u : 0u) | (alignment == 0 ? 2u : 0u);
  for (int i = 0; i < 9; ++i) sensor.dColorMatrix[i] = i % 4 == 0 ? 1.0 : 0.0;
  WEK_HANDLE h = nullptr;
  std::uint32_t r = WEK_ConvertCreate(&h, &sensor, c.colour ? WEK_COLOR_CONVERT : WEK_BW_CONVERT);
  if (r != 0) return fail("WEK_ConvertCreate", r);
  // The display range: the image's own darkest and brightest raw values.
  std::uint16_t low = 0xFFFF, high = 0;
  for (std::uint16_t v : raw) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  WEK_Display display{};
  display.wsize = sizeof display;
  // The current display settings are read first so that only the two scale limits change.
  WEK_ConvertGetDisplay(h, &display);
  display.iScaleMin = low;
  // A flat image would give an empty range, so the top is set one above the bottom: all samples at
  // 600 give 600 to 601.
  display.iScaleMax = high > low ? high : low + 1;
  if (const std::uint32_t d = WEK_ConvertSetDisplay(h, &display); d != 0) {
    WEK_ConvertDelete(h);
    return fail("WEK_ConvertSetDisplay", d);
  }
  const std::size_t samples = c.colour ? 3 : 1;
  std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight * samples);
  // A P6 file stores each pixel's bytes as red, green, blue, and colour output here asks for red
  // first.
  const int flags = c.colour ? WEK_CONVERT_RED_FIRST : 0;
  r = c.colour ? WEK_Convert16TOCOL(h, flags, 0, kWidth, kHeight, raw.data(), out.data())
               : WEK_Convert16TO8(h, flags, 0, kWidth, kHeight, raw.data(), out.data());
  // The converter is deleted before r is checked, so it is freed on both outcomes.
  WEK_ConvertDelete(h);
  if (r != 0) return fail("conversion for display", r);
  std::ofstream f(file, std::ios::binary);
  // A binary PNM header with maximum value 255, followed by the converted bytes.
  f << (c.colour ? "P6\n" : "P5\n") << kWidth << " " << kHeight << "\n255\n";
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!f) return fail("writing the picture", 0);
  std::printf("  %s: last image developed (%s) into %s\n", c.profile, c.colour ? "colour" : "grey",
              file.filename().c_str());
  return 0;
}

}  // namespace

int run_capture_demo(const fs::path& out) {
  WEK_Sim_Reset();
  WEK_Sim_SetManualClock(1, 0);
  WEK_Sim_ClearCameras();
  // The first camera is grey and the second colour; later code indexes the per-camera vectors as 0
  // and 1 in this order.
  std::vector<Camera> cameras = {{"gige_mono12"}, {"usb3_colour12", nullptr, true}};
  for (auto& c : cameras) {
    std::uint16_t iface = 0, number = 0;
    if (const std::uint32_t r = WEK_Sim_AddCamera(c.profile, 0, 0, &iface, &number); r != 0)
      return fail("WEK_Sim_AddCamera", r);
    // The simulated camera, also where the camera library sends its interface to a driver (GigE).
    if (const std::uint32_t r = WEK_Sim_RouteInterface(iface, nullptr, nullptr); r != 0)
      return fail("WEK_Sim_RouteInterface", r);
    WEK_OpenStruct open{};
    open.size = sizeof open;
    open.interfaceType = iface;
    open.cameraNumber = number;
    // The interface type and number from WEK_Sim_AddCamera identify the camera to open.
    if (const std::uint32_t r = WEK_OpenCameraByStruct(&c.handle, &open); r != 0)
      return fail("WEK_OpenCameraByStruct", r);
    if (const std::uint32_t r = WEK_SetROI(c.handle, 1, 1, kWidth, kHeight); r != 0)
      return fail("WEK_SetROI", r);
    // Something to see: a darker left half and a brighter right half.
    WEK_Sim_SetScene(c.handle, WEK_SIM_SCENE_SPLIT, 600, 2400);
  }
  int result = 0;
  std::vector<HANDLE> handles = {cameras[0].handle, cameras[1].handle};
  // max receives a value per camera from WEK_CaptureCreate; required asks for 60 images from each
  // camera.
  std::vector<std::uint32_t> max(2), required(2, kImages);
  std::vector<std::vector<std::uint16_t>> last(2);

  // Into files: one wekraw file per camera.
  const std::string drive = out.string(), path = (out / "take.wekraw").string();
  void* rec = nullptr;
  std::uint32_t r = WEK_CaptureCreate(&rec, handles.data(), nullptr, 2, WEK_CAPTURE_MODE_FILE,
                                      drive.c_str(), max.data());
  if (r != 0) return fail("WEK_CaptureCreate (file)", r);
  r = WEK_CaptureInit(rec, required.data(), 2, WEK_CAPTURE_FILE_WEKRAW, 0, path.c_str(), nullptr);
  // An existing file is accepted, so the demo can run again into the same folder; the memory run
  // accepts no warning.
  if (r != 0 && r != WEK_CAPTURE_WARN_FILE_EXISTS) return fail("WEK_CaptureInit (file)", r);
  std::printf("recorder: two simulated cameras into files, %ux%u, %u images each\n", kWidth,
              kHeight, kImages);
  double rate = record(rec, cameras);
  if (rate < 0) return fail("recording into files", 0);
  std::printf("  %.0f images/s\n", rate);
  for (std::size_t k = 0; k < cameras.size(); ++k)
    result |= read_back(rec, cameras[k], "file", last[k]);
  // Each recorder is deleted before the next is created, while the cameras stay open and serve
  // both runs.
  WEK_CaptureDelete(rec);

  // Into memory: the same cameras as a sequence.
  rec = nullptr;
  r = WEK_CaptureCreate(&rec, handles.data(), nullptr, 2, WEK_CAPTURE_MODE_MEMORY, nullptr,
                        max.data());
  if (r != 0) return fail("WEK_CaptureCreate (memory)", r);
  r = WEK_CaptureInit(rec, required.data(), 2, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr);
  if (r != 0) return fail("WEK_CaptureInit (memory)", r);
  std::printf("recorder: the same cameras into memory\n");
  rate = record(rec, cameras);
  if (rate < 0) return fail("recording into memory", 0);
  std::printf("  %.0f images/s\n", rate);
  std::vector<std::uint16_t> ignored;
  for (auto& c : cameras) result |= read_back(rec, c, "memory", ignored);
  WEK_CaptureDelete(rec);

  // Develops after both runs, from the images the file run kept.
  for (std::size_t k = 0; k < cameras.size(); ++k)
    result |= develop(cameras[k], last[k],
                      out / (cameras[k].colour ? "last_colour.ppm" : "last_grey.pgm"));
  for (auto& c : cameras) WEK_CloseCamera(c.handle);
  WEK_Sim_Reset();
  return result;
}
