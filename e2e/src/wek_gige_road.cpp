// wek_gige_road <output folder>
//
// The whole road on this machine: two emulated GigE Vision cameras, each in a network
// namespace of its own behind a switch, are opened by address through the camera library and
// its GigE driver, recorded through the file recorder into one multi-image TIFF file each,
// read back through the image file library and checked pixel for pixel, and the last image of
// each is developed into a bitmap file. Prints the files it made; exits 0 on success, 1 on
// any failure and 77 when network namespaces cannot be made here (not root).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "road.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace fs = std::filesystem;
using wek::e2e::RoadCamera;
using wek::testsupport::NetnsHarness;

namespace {

constexpr int kSkipped = 77;

// Every step has a deadline: a call that never returns ends the program with a message naming
// the step, instead of holding the end-to-end test until its runner's time-out. A step bundles
// several calls that each wait a bounded time (the recording's own wait gives up after 30 s),
// hence more than the 30 s of a single wait.
constexpr unsigned kStepSeconds = 90;
char g_step[200] = "the road to start";

void on_step_deadline(int) {
  static const char head[] = "wek_gige_road: FAILED: still waiting after the deadline for ";
  std::size_t n = 0;
  while (n < sizeof g_step && g_step[n] != '\0') ++n;
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_step, n);
  (void)!write(2, "\n", 1);
  _exit(1);
}

// Starts the next step's deadline.
void step(const std::string& what) {
  alarm(0);
  std::snprintf(g_step, sizeof g_step, "%s", what.c_str());
  alarm(kStepSeconds);
}

// The emulator starts with the cameras' addresses and a heartbeat time-out no busy machine
// reaches, so a slow heartbeat never ends a recording.
void start_cameras(NetnsHarness& harness, std::vector<RoadCamera>& cameras) {
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 1500});
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    NetnsHarness::Camera c;
    c.program = std::string(WEK_BIN_DIR) + "/wek_gige_camera";
    c.adapters = {adapter};
    c.addresses = {cameras[i].address};
    c.arguments = {"--mac", "00:0b:2a:00:02:1" + std::to_string(i), "--serial", std::to_string(700 + i),
                   "--heartbeat-ms", "600000"};
    harness.addCamera(c);
  }
}

std::uint32_t host_order_ip(const std::string& dotted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// The driver keeps each open camera under its number: two cameras opened by address need two.
bool open_camera(RoadCamera& camera, std::uint16_t number) {
  WEK_OpenStruct open{};
  open.size = sizeof open;
  open.interfaceType = WEK_INTERFACE_GIGE;
  open.cameraNumber = number;
  open.ipAddress = host_order_ip(camera.address);
  std::uint32_t r = WEK_OpenCameraByStruct(&camera.handle, &open);
  if (r == 0) r = WEK_SetROI(camera.handle, 1, 1, wek::e2e::kWidth, wek::e2e::kHeight);
  if (r == 0) r = WEK_SetDelayExposureTime(camera.handle, 0, 2000, 1, 1);
  std::uint32_t timeouts[3] = {2000, 20000, 2000};
  if (r == 0) r = WEK_SetTimeouts(camera.handle, timeouts, sizeof timeouts);
  if (r != 0) {
    std::fprintf(stderr, "wek_gige_road: opening and setting camera %s failed (0x%08X)\n", camera.address.c_str(),
                 static_cast<unsigned>(r));
    return false;
  }
  WEK_CameraType type{};
  type.size = sizeof type;
  WEK_GetCameraType(camera.handle, &type);
  std::printf("  camera %s opened through the GigE driver: serial number %u, %ux%u images\n",
              camera.address.c_str(), static_cast<unsigned>(type.serialNumber), wek::e2e::kWidth,
              wek::e2e::kHeight);
  return true;
}

// The developed last image of a camera, beside its TIFF file.
fs::path picture_of(const RoadCamera& camera) {
  return fs::path(camera.tiff).replace_extension().string() + "_last.bmp";
}

int run(const fs::path& out) {
  std::vector<RoadCamera> cameras(2);
  cameras[0].address = "192.0.2.10";
  cameras[1].address = "192.0.2.11";
  step("the emulated cameras to start");
  NetnsHarness harness;
  start_cameras(harness, cameras);
  std::printf("emulated GigE cameras %s and %s started in network namespaces of their own\n",
              cameras[0].address.c_str(), cameras[1].address.c_str());

  // The camera library sends GigE opens to the GigE driver by itself, as on an operator's machine.
  WEK_Sim_Reset();
  bool ok = true;
  for (std::size_t i = 0; ok && i < cameras.size(); ++i) {
    step("camera " + cameras[i].address + " to open");
    ok = open_camera(cameras[i], static_cast<std::uint16_t>(i));
  }
  if (ok) {
    step("the file recorder to record both cameras");
    std::printf("file recorder: %u images of each camera into multi-image TIFF files\n", wek::e2e::kImages);
    ok = wek::e2e::record_to_tiff(cameras, out);
  }
  std::vector<std::vector<std::uint16_t>> last(cameras.size());
  for (std::size_t i = 0; ok && i < cameras.size(); ++i) {
    step("the file of camera " + cameras[i].address + " to be read back");
    last[i] = wek::e2e::read_back_last(cameras[i]);
    ok = !last[i].empty();
  }
  step("the cameras to close");
  for (RoadCamera& c : cameras)
    if (c.handle != nullptr) WEK_CloseCamera(c.handle);
  WEK_Sim_Reset();
  for (std::size_t i = 0; ok && i < cameras.size(); ++i) {
    step("the last image of camera " + cameras[i].address + " to be developed");
    const fs::path picture = picture_of(cameras[i]);
    ok = wek::e2e::develop_to_picture(last[i], picture);
    if (ok) std::printf("  last image of camera %s developed into %s\n", cameras[i].address.c_str(), picture.c_str());
  }
  step("the emulated cameras to stop and their namespaces to go");  // the harness's end
  if (!ok) return 1;
  using wek::e2e::kHeight, wek::e2e::kImages, wek::e2e::kWidth;
  for (const RoadCamera& c : cameras)
    std::printf("tiff: %u images of %ux%u: %s\n", kImages, kWidth, kHeight, c.tiff.c_str());
  for (const RoadCamera& c : cameras)
    std::printf("picture: %ux%u: %s\n", kWidth, kHeight, picture_of(c).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wek_gige_road <output folder>\n");
    return 2;
  }
  if (auto code = wek::testsupport::enterDriverNamespace(argc, argv)) return *code;
  if (auto why = wek::testsupport::netnsUnavailableReason()) {
    std::printf("skipped: %s\n", why->c_str());
    return kSkipped;
  }
  const fs::path out = fs::absolute(argv[1]);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (!fs::is_directory(out)) {
    std::fprintf(stderr, "wek_gige_road: cannot create %s\n", out.c_str());
    return 2;
  }
  signal(SIGALRM, on_step_deadline);
  try {
    return run(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wek_gige_road: %s\n", e.what());
    return 1;
  }
}
