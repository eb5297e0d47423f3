// The shipped program as an operator starts it on a fresh machine (an empty settings folder):
// emulated cameras behind adapters, "Scan", a packet delay typed in, then "Run Test". What the
// window shows per adapter must be what the cameras' own interfaces sent, whole on the screen;
// a camera the camera library cannot reach is named in the failure box with its driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "offscreen_screen.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/tool_run.h"

namespace wek::ipsetup {
namespace {

// Bytes the camera's network interfaces have sent so far, counted by the kernel in the
// camera's own namespace.
std::uint64_t bytesSentByCamera(testsupport::NetnsHarness& harness, int camera) {
  const auto r = harness.runInCamera(camera, {"ip", "-j", "-s", "link", "show"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  static const std::regex kInterface(R"re("ifname":"([^"]+)".*?"tx":\{"bytes":([0-9]+))re");
  std::uint64_t sum = 0;
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), kInterface); it != std::sregex_iterator();
       ++it)
    if ((*it)[1] != "lo") sum += std::stoull((*it)[2]);
  return sum;
}

struct ShownResult {
  double megabytesPerSecond = -1;  // as the window shows it: bytes / (ms * 1024)
  std::string lostImages, verdict, note, whole;
};

// The "result|title|throughput|lost|verdict|note|whole" lines of the operator, by adapter address.
std::map<std::string, ShownResult> shownResults(const std::string& output) {
  std::map<std::string, ShownResult> results;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '|');) fields.push_back(f);
    if (fields.size() != 7 || fields[0] != "result") continue;
    ShownResult r;
    r.megabytesPerSecond = std::strtod(fields[2].c_str(), nullptr);
    r.lostImages = fields[3];
    r.verdict = fields[4];
    r.note = fields[5];
    r.whole = fields[6];
    results[fields[1].substr(0, fields[1].find(' '))] = r;
  }
  return results;
}

constexpr double kImageBytes = 320 * 240 * 2;

struct Wired {
  const char* adapter;
  const char* camera;
  const char* mac;
  const char* serial;
};

// The emulated cameras, each on its adapter.
std::vector<int> startCameras(testsupport::NetnsHarness& harness, const std::vector<Wired>& wiring) {
  std::map<std::string, int> adapters;
  std::vector<int> cameras;
  for (const Wired& w : wiring) {
    if (!adapters.count(w.adapter)) adapters[w.adapter] = harness.addAdapter({w.adapter, 24, 1500});
    testsupport::NetnsHarness::Camera c;
    c.program = (testsupport::bin_dir() / "wek_gige_camera").string();
    c.adapters = {adapters.at(w.adapter)};
    c.addresses = {w.camera};
    c.arguments = {"--mac", w.mac, "--serial", w.serial, "--width", "320", "--height", "240"};
    cameras.push_back(harness.addCamera(c));
  }
  return cameras;
}

// wek_ipsetup from the build's bin folder with the operator plugin, on a screen tall enough
// for every adapter open, scanning until it lists the cameras; what the operator wrote.
testsupport::ToolOutput runProgram(const testsupport::IsolatedEnvironment& env, std::size_t cameras) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  testsupport::ScopedEnv asanOptions("ASAN_OPTIONS",
                                     std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                         "intercept_tls_get_addr=0");
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", testing::offscreenPlatform(env.root(), 1600, 1200));
  testsupport::ScopedEnv plugins("QT_PLUGIN_PATH", IPSETUP_PLUGIN_DIR);
  testsupport::ScopedEnv operatorPlugin("QT_QPA_GENERIC_PLUGINS", "ipsetupoperator");
  testsupport::ScopedEnv listed("IPSETUP_OPERATOR_CAMERAS", std::to_string(cameras));
  auto run = testsupport::runTool({(testsupport::bin_dir() / "wek_ipsetup").string()},
                                  testsupport::ErrorOutput::separate, std::chrono::seconds(200));
  EXPECT_FALSE(run.killed) << "wek_ipsetup still running after 200 s; it wrote:\n" << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out << run.err;
  return run;
}

TEST(IpsetupProgram, ShowsPerAdapterTheBytesTheEmulatedCamerasSent) {
  if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  testsupport::IsolatedEnvironment env;  // nothing written into it: a fresh machine
  testsupport::NetnsHarness harness;
  // 192.0.2.10 is also where the camera library's simulated GigE camera sits.
  const std::vector<Wired> wiring = {{"192.0.2.1", "192.0.2.10", "00:0b:2a:00:01:0a", "110"},
                                     {"192.0.2.1", "192.0.2.11", "00:0b:2a:00:01:0b", "111"},
                                     {"198.51.100.1", "198.51.100.10", "00:0b:2a:00:02:0a", "210"}};
  const std::vector<int> cameras = startCameras(harness, wiring);
  std::vector<std::uint64_t> sentBefore;
  for (int c : cameras) sentBefore.push_back(bytesSentByCamera(harness, c));

  const auto run = runProgram(env, cameras.size());
  EXPECT_EQ(run.out.find("box|"), std::string::npos) << "a message box came up:\n" << run.out;

  std::map<std::string, std::uint64_t> sentByAdapter;
  for (std::size_t i = 0; i < cameras.size(); ++i)
    sentByAdapter[wiring[i].adapter] += bytesSentByCamera(harness, cameras[i]) - sentBefore[i];
  const auto shown = shownResults(run.out);
  ASSERT_EQ(shown.size(), 2u) << run.out;
  for (const auto& [adapter, sent] : sentByAdapter) {
    ASSERT_TRUE(shown.count(adapter)) << adapter << " has no result:\n" << run.out;
    const ShownResult& r = shown.at(adapter);
    // The window shows the good images' bytes / (ms * 1024) over the 20 s test and a little
    // more. What the interfaces sent also carries the packets' headers (some 4 %), the lost
    // images and the images sent while the program set the cameras up and stopped them.
    const double shownAt20s = r.megabytesPerSecond * 1024.0 * 20000.0;
    const double shownAt21s = r.megabytesPerSecond * 1024.0 * 21000.0;
    const double lostBytes = std::strtod(r.lostImages.c_str(), nullptr) * kImageBytes;
    EXPECT_GT(sent, 0u) << adapter;
    EXPECT_LE(shownAt20s, double(sent)) << adapter << " shows " << r.megabytesPerSecond << " MBytes/s";
    EXPECT_GE(shownAt21s + lostBytes, 0.6 * double(sent))
        << adapter << " shows " << r.megabytesPerSecond << " MBytes/s and " << r.lostImages << " lost images";
    EXPECT_EQ(r.verdict, r.lostImages == "0" ? "Test succeed." : "Test failed.") << adapter << ": " << r.lostImages;
    EXPECT_EQ(r.note, "-") << adapter;
    EXPECT_EQ(r.whole, "whole") << adapter;
  }
}

TEST(IpsetupProgram, ADriverThatDoesNotLoadIsNamedWithTheCameraInTheFailureBox) {
  if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  testsupport::IsolatedEnvironment env;
  testsupport::NetnsHarness harness;
  startCameras(harness, {{"192.0.2.1", "192.0.2.10", "00:0b:2a:00:01:0a", "110"}});
  // The machine's camera-library configuration names a GigE driver that is not there.
  std::filesystem::create_directories(env.wek_folder());
  std::ofstream(env.wek_folder() / "tq5_api_drivers.ini") << "[Interface5]\r\nDriver=tq5_no_such_driver.so\r\n";

  const auto run = runProgram(env, 1);
  const std::string driver = (testsupport::bin_dir() / "tq5_no_such_driver.so").string();
  EXPECT_NE(run.out.find("box|Failed Test Routine|Test failed at: camera 192.0.2.10 on adapter 192.0.2.1 / 24 ("),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nDriver: " + driver + ": cannot open shared object file: No such file or directory\n\n"
                         "WEK Error (0xa0000004): "),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(shownResults(run.out).empty()) << "a result of no camera:\n" << run.out;
}

}  // namespace
}  // namespace wek::ipsetup
