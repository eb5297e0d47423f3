// Streams 1 MiB images (1024 x 512, 16 bits) from an emulated camera to the driver and, in
// the same run, to an independent GigE Vision receiver (arv-camera-test-0.8), and reports for
// each: images per second, CPU milliseconds per image, packet resend requests and lost
// images, at 1500- and 9000-byte packets with 0 and 2 % of the frames dropped on the wire
// (nftables on the switch), each figure the median of several runs.
//
//   gvlink_stream_bench [images per run, default 300] [runs per case, default 3]
//
// Like with like:
// - Both receivers get the same camera: the same emulator options (image, rate limit of
//   1 Gbit/s, resend history), the same packet size and no packet delay, and the same number
//   of images. The driver asks for each image by telegram; the independent receiver takes
//   the camera free-running, which sends the same number of images back to back.
// - Each receiver runs as a process of its own, and only its own CPU time (all its threads,
//   user and system) over its receiving span counts: from the last sample before the
//   stream's packets began to the first after they ended (see receiving_span.h), so neither
//   start-up (discovery, the description, set-up) nor the end counts, nor the camera's work.
//   What the kernel's receive path does before a datagram reaches a receiver (queueing it to
//   a socket, filling a packet ring) runs outside the receiver's process and counts for
//   neither.
// - The camera sends no event messages. The driver registers a message channel and aravis
//   does not, so an end-of-transfer event per image would reach only the driver; a real
//   camera sends events only once the host has switched them on, which neither does.
// - Resend requests are the PACKETRESEND commands that leave this namespace, counted by an
//   nftables rule, the same for both.
//
// Runs inside a network namespace of its own (as the network tests do); needs the rights to
// make one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "receiving_span.h"
#include "wek/ifdrv/driver_harness.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::gvlink::bench::Span;
using wek::gvlink::bench::SpanSampler;
using wek::testsupport::NetnsHarness;
using wek::testsupport::runCommand;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1024, kHeight = 512;
constexpr std::size_t kImageBytes = std::size_t{kWidth} * kHeight * 2;
// How long a run may take at most; a receiver still running then is killed.
constexpr auto kRunLimit = std::chrono::seconds(120);
// Stream silence after which the free-running receiver has had every image.
constexpr double kQuietSeconds = 1.5;

struct Case {
  unsigned packetSize;  // IP packet size
  unsigned lossPercent;
};

struct Figures {
  bool ok = false;
  double imagesPerSecond = 0, cpuMsPerImage = 0;
  long resendRequests = 0, lost = 0;
  std::string why;  // when not ok
};

struct TransferParam {
  std::uint32_t packetDelay, resendPercent, flags, dataFormat, deviceIp, packetSize;
  std::uint64_t adapterMac;
};

// PACKETRESEND commands (GVCP command 0x0040 to port 3956) leaving this namespace.
class ResendCounter {
 public:
  ResendCounter() {
    nft("delete table ip wek_bench");
    ok_ = nft("add table ip wek_bench") && nft("add counter ip wek_bench resends") &&
          nft("add chain ip wek_bench out { type filter hook output priority 0 ; }") &&
          nft("add rule ip wek_bench out udp dport 3956 @th,80,16 0x0040 counter name resends");
  }
  ~ResendCounter() { nft("delete table ip wek_bench"); }
  long read() const {
    if (!ok_) return -1;
    const auto r = runCommand({"nft", "list counter ip wek_bench resends"});
    const auto at = r.output.find("packets ");
    return at == std::string::npos ? -1 : std::strtol(r.output.c_str() + at + 8, nullptr, 10);
  }

 private:
  static bool nft(const std::string& command) { return runCommand({"nft", command}).exitCode == 0; }
  bool ok_ = false;
};

// The number after "name = " in arv-camera-test's summary, or -1.
long statistic(const std::string& output, const std::string& name) {
  auto at = output.rfind(name);
  if (at == std::string::npos) return -1;
  at = output.find('=', at);
  return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 1, nullptr, 10);
}

struct Child {
  pid_t pid = -1;
  int output = -1;  // its standard output and error
};

// Starts `body` in a child process whose output goes to a pipe; the child ends with the
// body's exit code.
template <typename Body>
Child startChild(Body body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  std::fflush(nullptr);  // what this process has not written yet stays its own
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    const int code = body();
    std::fflush(nullptr);  // _exit does not flush: what the child said of a failure would be lost
    _exit(code);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {pid, fds[0]};
}

void readAvailable(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// Samples the child until it ends; with `interruptWhenQuiet` it is asked to end (SIGINT)
// once its stream has been quiet for a while. Returns the span and collects the output.
Span watch(Child child, const std::string& adapter, bool interruptWhenQuiet, std::string& output, int& exitCode) {
  SpanSampler sampler(adapter);
  const auto deadline = Clock::now() + kRunLimit;
  bool interrupted = false;
  int status = 0;
  for (;;) {
    sampler.sample(child.pid);
    readAvailable(child.output, output);
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    if (interruptWhenQuiet && !interrupted && sampler.streamed() && sampler.quietSeconds() > kQuietSeconds) {
      kill(child.pid, SIGINT);
      interrupted = true;
    }
    if (Clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      output += "\n(killed after the run limit)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  readAvailable(child.output, output);
  close(child.output);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return sampler.span();
}

int cameraCount = 0;

int addCamera(NetnsHarness& harness, int adapter, int images, std::string& ip) {
  const int n = cameraCount++;
  NetnsHarness::Camera c;
  c.program = std::string(WEK_BIN_DIR) + "/wek_gige_camera";
  c.adapters = {adapter};
  ip = "192.0.2." + std::to_string(10 + n);
  c.addresses = {ip};
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:0b:2a:00:02:%02x", n);
  c.arguments = {"--mac", mac, "--serial", std::to_string(700 + n), "--heartbeat-ms", "600000",
                 "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                 "--rate-mbit", "1000", "--history-blocks", "8", "--transfer-events", "0",
                 "--free-run-ms", "1", "--free-run-count", std::to_string(images)};
  return harness.addCamera(c);
}

// The driver's side, in its own process: opens the only camera on the wire, sets the packet
// size and takes the images; prints "lost = <n>".
int driverReceiver(const Case& c, int images) {
  wek::ifdrv::testing::DriverHarness d;
  if (!d.load(std::string(WEK_BIN_DIR) + "/tq5_gvlink.so")) {
    std::printf("cannot load the driver: %s\n", d.error().c_str());
    return 1;
  }
  HANDLE h = nullptr;
  // The open finds the camera with one discovery broadcast; on a lossy wire the broadcast or
  // its answer is lost now and then (about one pass in 25 at 2 %), which says nothing of
  // reception: the open is tried again.
  std::uint32_t opened = 1;
  for (int attempt = 0; attempt < 3 && opened != 0; ++attempt)
    if ((opened = d.Open_Cam(0, &h)) != 0) std::printf("open failed: 0x%x\n", opened);
  if (opened != 0) return 1;
  wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
  TransferParam p{};
  d.Get_Transfer_Parameters(h, &p, sizeof p);
  p.packetSize = c.packetSize - 48;
  p.packetDelay = 0;
  const std::uint32_t transfer = d.Set_Transfer_Parameters(h, &p, sizeof p);
  const std::uint32_t imageSize = transfer == 0 ? d.Set_Image_Parameters(h, &size, sizeof size) : 0;
  if (transfer != 0 || imageSize != 0) {
    std::printf("set-up failed: transfer parameters 0x%x, image parameters 0x%x\n", transfer, imageSize);
    d.Close_Cam(&h);
    return 1;
  }
  std::vector<std::uint8_t> image(kImageBytes);
  int lost = 0;
  for (int i = 0; i < images; ++i)
    if (d.Get_Image_Queued(h, 10000, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size())) != 0) ++lost;
  std::printf("lost = %d\n", lost);
  std::fflush(stdout);
  d.Close_Cam(&h);
  return 0;
}

Figures figuresOf(const Span& span, long received, long lost, long resends) {
  Figures f;
  if (!span.found || received <= 0) {
    f.why = span.found ? "no image received" : "no stream seen";
    return f;
  }
  f.ok = true;
  f.imagesPerSecond = static_cast<double>(received) / span.seconds;
  f.cpuMsPerImage = span.cpuSeconds * 1e3 / static_cast<double>(received);
  f.resendRequests = resends;
  f.lost = lost;
  return f;
}

// One receiver's run: a fresh camera for `images` images, the receiver started by `start`
// (given the camera's address) and watched until it ends, the resend requests counted.
struct Run {
  Span span;
  std::string output;
  int exitCode = -1;
  long resends = 0;
};
template <typename Start>
Run runReceiver(NetnsHarness& harness, int adapter, const ResendCounter& counter, int images, bool interruptWhenQuiet,
                Start start) {
  std::string ip;
  const int camera = addCamera(harness, adapter, images, ip);
  const long resends0 = counter.read();
  Run r;
  r.span = watch(start(ip), harness.adapterName(adapter), interruptWhenQuiet, r.output, r.exitCode);
  r.resends = counter.read() - resends0;
  harness.stopCamera(camera);
  return r;
}

Figures driverRun(NetnsHarness& harness, int adapter, const ResendCounter& counter, const Case& c, int images) {
  const Run r = runReceiver(harness, adapter, counter, images, false,
                            [&](const std::string&) { return startChild([&] { return driverReceiver(c, images); }); });
  const long lost = statistic(r.output, "lost");
  if (r.exitCode != 0 || lost < 0)
    return {false, 0, 0, 0, 0, "driver (exit " + std::to_string(r.exitCode) + "): " + r.output};
  return figuresOf(r.span, images - lost, lost, r.resends);
}

Figures aravisRun(NetnsHarness& harness, int adapter, const ResendCounter& counter, const Case& c, int images) {
  const Run r = runReceiver(harness, adapter, counter, images, true, [&](const std::string& ip) {
    const std::vector<std::string> argv = {"arv-camera-test-0.8", "-n", ip, "-i", std::to_string(c.packetSize),
                                           "--duration=100"};
    return startChild([&] {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      return 127;
    });
  });
  const long done = statistic(r.output, "n_completed_buffers");
  if (done < 0) return {false, 0, 0, 0, 0, "aravis (exit " + std::to_string(r.exitCode) + "): " + r.output};
  return figuresOf(r.span, done, std::max(0L, images - done), r.resends);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const Case& c, const char* receiver, const std::vector<Figures>& runs) {
  std::vector<double> rate, cpu, resends, lost;
  for (const Figures& f : runs) {
    if (!f.ok) {
      std::fprintf(stderr, "%u B, %u %%, %s: run failed: %s\n", c.packetSize, c.lossPercent, receiver, f.why.c_str());
      continue;
    }
    rate.push_back(f.imagesPerSecond);
    cpu.push_back(f.cpuMsPerImage);
    resends.push_back(static_cast<double>(f.resendRequests));
    lost.push_back(static_cast<double>(f.lost));
  }
  if (rate.empty()) {
    std::printf("| %5u | %2u %% | %-6s | no run succeeded |\n", c.packetSize, c.lossPercent, receiver);
    return;
  }
  std::printf("| %5u | %2u %% | %-6s | %8.1f | %6.2f | %7.0f | %4.0f | %zu of %zu |\n", c.packetSize, c.lossPercent,
              receiver, median(rate), median(cpu), median(resends), median(lost), rate.size(), runs.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = wek::testsupport::enterDriverNamespace(argc, argv)) return *code;
  if (auto why = wek::testsupport::netnsUnavailableReason()) {
    std::fprintf(stderr, "cannot run: %s\n", why->c_str());
    return 1;
  }
  const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  wek::testsupport::IsolatedEnvironment env;
  NetnsHarness harness;
  const int adapter = harness.addAdapter({"192.0.2.1", 24, 9000});
  const ResendCounter counter;
  std::printf("%d images of %zu bytes per run, camera limited to 1 Gbit/s; medians of %d runs\n\n", images,
              kImageBytes, runs);
  std::printf("| packet (B) | loss | receiver | images/s | CPU ms/image | resend requests | lost images | runs |\n");
  std::printf("|---:|---:|---|---:|---:|---:|---:|---|\n");
  const Case cases[] = {{1500, 0}, {1500, 2}, {8996, 0}, {8996, 2}};
  for (const Case& c : cases) {
    harness.setLoss(adapter, c.lossPercent);
    std::vector<Figures> driver, aravis;
    // The receivers take turns, so that a passing load of the machine meets both.
    for (int r = 0; r < runs; ++r) {
      driver.push_back(driverRun(harness, adapter, counter, c, images));
      aravis.push_back(aravisRun(harness, adapter, counter, c, images));
    }
    report(c, "driver", driver);
    report(c, "aravis", aravis);
  }
  harness.setLoss(adapter, 0);
  return 0;
}
