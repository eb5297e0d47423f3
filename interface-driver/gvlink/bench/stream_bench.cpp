// Streams 1 MB images from an emulated camera through the driver's exports and reports,
// per packet size, offered rate and loss: the achieved rate, the driver's CPU time per
// image (getrusage of this process, the camera runs in a process of its own) and the
// images lost. In the same run an independent GigE Vision receiver (arv-camera-test-0.8)
// streams from the same kind of camera in its free-running mode, measured the same way.
//
//   gvlink_stream_bench [images per run, default 200]
//
// Runs inside a network namespace of its own (as the network tests do); needs the rights
// to make one.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wek/ifdrv/driver_harness.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::testsupport::NetnsHarness;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1024, kHeight = 512;  // 1 MiB of 16-bit pixels

struct TransferParam {
  std::uint32_t packetDelay, resendPercent, flags, dataFormat, deviceIp, packetSize;
  std::uint64_t adapterMac;
};

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long statistic(const std::string& output, const std::string& name) {
  auto at = output.rfind(name);
  if (at == std::string::npos) return -1;
  at = output.find('=', at);
  return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 1, nullptr, 10);
}

struct Run {
  const char* name;
  unsigned packetSize;  // IP packet size
  unsigned rateMbit;    // 0: as fast as the emulator goes
  unsigned lossPercent;
};

int cameraCount = 0;

std::string addCamera(NetnsHarness& harness, int adapter, const Run& r, std::vector<std::string> more) {
  const int n = cameraCount++;
  NetnsHarness::Camera c;
  c.program = std::string(WEK_BIN_DIR) + "/wek_gige_camera";
  c.adapters = {adapter};
  c.addresses = {"192.0.2." + std::to_string(10 + n)};
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:0b:2a:00:02:%02x", n);
  c.arguments = {"--mac", mac, "--serial", std::to_string(700 + n), "--heartbeat-ms", "600000",
                 "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                 "--rate-mbit", std::to_string(r.rateMbit), "--loss-percent", std::to_string(r.lossPercent),
                 "--history-blocks", "8"};
  c.arguments.insert(c.arguments.end(), more.begin(), more.end());
  harness.addCamera(c);
  return c.addresses[0];
}

void driverRun(wek::ifdrv::testing::DriverHarness& d, NetnsHarness& harness, int adapter, const Run& r, int images) {
  addCamera(harness, adapter, r, {});
  HANDLE h = nullptr;
  if (d.Open_Cam(static_cast<std::uint32_t>(cameraCount - 1), &h) != 0) {
    std::printf("%-34s driver: open failed\n", r.name);
    return;
  }
  wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
  TransferParam p{};
  d.Get_Transfer_Parameters(h, &p, sizeof p);
  p.packetSize = r.packetSize - 48;
  p.packetDelay = 0;
  if (d.Set_Transfer_Parameters(h, &p, sizeof p) != 0 || d.Set_Image_Parameters(h, &size, sizeof size) != 0) {
    std::printf("%-34s driver: set-up failed\n", r.name);
    d.Close_Cam(&h);
    return;
  }
  d.Get_Transfer_Parameters(h, &p, sizeof p);
  std::vector<std::uint8_t> image(std::size_t{kWidth} * kHeight * 2);
  int lost = 0;
  const double cpu0 = cpuSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  for (int i = 0; i < images; ++i)
    if (d.Get_Image_Queued(h, 10000, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size())) != 0) ++lost;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
  std::printf("%-34s driver: %7.1f images/s %8.1f MB/s  cpu %7.3f ms/image (%4.0f %% of a core)  lost %d of %d  (packet %u)\n",
              r.name, images / wall, images * image.size() / wall / 1e6, cpu * 1e3 / images, 100.0 * cpu / wall, lost,
              images, p.packetSize + 48);
  d.Close_Cam(&h);
}

void aravisRun(NetnsHarness& harness, int adapter, const Run& r, int seconds) {
  const std::string ip = addCamera(harness, adapter, r, {"--free-run-ms", "1"});
  const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
  auto run = wek::testsupport::runCommand({"arv-camera-test-0.8", "-n", ip, "--duration=" + std::to_string(seconds),
                                           "-i", std::to_string(r.packetSize)},
                                          (seconds + 30) * 1000);
  const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
  const long done = statistic(run.output, "n_completed_buffers");
  const long failures = statistic(run.output, "n_failures");
  const long underruns = statistic(run.output, "n_underruns");
  const long resent = statistic(run.output, "n_resent_packets");
  if (done <= 0) {
    std::printf("%-34s aravis: no images (exit %d)\n%s\n", r.name, run.exitCode, run.output.c_str());
    return;
  }
  std::printf("%-34s aravis: %7.1f images/s %8.1f MB/s  cpu %7.3f ms/image (%4.0f %% of a core)  failed %ld underruns %ld resent packets %ld\n",
              r.name, static_cast<double>(done) / seconds, done * 2.0 * kWidth * kHeight / seconds / 1e6,
              cpu * 1e3 / static_cast<double>(done), 100.0 * cpu / seconds, failures, underruns, resent);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = wek::testsupport::enterDriverNamespace(argc, argv)) return *code;
  if (auto why = wek::testsupport::netnsUnavailableReason()) {
    std::fprintf(stderr, "cannot run: %s\n", why->c_str());
    return 1;
  }
  const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  wek::testsupport::IsolatedEnvironment env;
  NetnsHarness harness;
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 9000});
  wek::ifdrv::testing::DriverHarness driver;
  if (!driver.load(std::string(WEK_BIN_DIR) + "/tq5_gvlink.so")) {
    std::fprintf(stderr, "cannot load the driver: %s\n", driver.error().c_str());
    return 1;
  }
  const Run runs[] = {
      {"1500 B, 1 Gbit/s offered, 0 %", 1500, 1000, 0}, {"1500 B, 1 Gbit/s offered, 2 %", 1500, 1000, 2},
      {"1500 B, highest rate, 0 %", 1500, 0, 0},         {"1500 B, highest rate, 2 %", 1500, 0, 2},
      {"9000 B, 1 Gbit/s offered, 0 %", 8996, 1000, 0}, {"9000 B, 1 Gbit/s offered, 2 %", 8996, 1000, 2},
      {"9000 B, highest rate, 0 %", 8996, 0, 0},         {"9000 B, highest rate, 2 %", 8996, 0, 2},
  };
  for (const Run& r : runs) {
    driverRun(driver, harness, adapter, r, images);
    aravisRun(harness, adapter, r, 5);
  }
  driver.unload();
  return 0;
}
