// The shipped program as an operator starts it, on a machine whose camera library sends GigE
// opens to the GigE driver: three emulated cameras on two adapters, "Scan", then "Run Test".
// What the window shows per adapter must be what the cameras' own interfaces sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "model/device_list.h"
#include "model/driver_settings.h"
#include "wek/ifdrv/driver_harness.h"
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
  std::string lostImages, verdict, note;
};

// The "result|title|throughput|lost|verdict|note" lines of the operator, by adapter address.
std::map<std::string, ShownResult> shownResults(const std::string& output) {
  std::map<std::string, ShownResult> results;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '|');) fields.push_back(f);
    if (fields.size() != 6 || fields[0] != "result") continue;
    ShownResult r;
    r.megabytesPerSecond = std::strtod(fields[2].c_str(), nullptr);
    r.lostImages = fields[3];
    r.verdict = fields[4];
    r.note = fields[5];
    results[fields[1].substr(0, fields[1].find(' '))] = r;
  }
  return results;
}

constexpr double kImageBytes = 320 * 240 * 2;

TEST(IpsetupProgram, ShowsPerAdapterTheBytesTheEmulatedCamerasSent) {
  if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
  testsupport::IsolatedEnvironment env;
  testsupport::NetnsHarness harness;
  struct Wired {
    const char* adapter;
    const char* camera;
    const char* mac;
    const char* serial;
  };
  const Wired wiring[] = {{"192.0.2.1", "192.0.2.10", "00:0b:2a:00:01:0a", "110"},
                          {"192.0.2.1", "192.0.2.11", "00:0b:2a:00:01:0b", "111"},
                          {"198.51.100.1", "198.51.100.10", "00:0b:2a:00:02:0a", "210"}};
  const int adapters[] = {harness.addAdapter({"192.0.2.1", 24, 1500}), harness.addAdapter({"198.51.100.1", 24, 1500})};
  std::vector<int> cameras;
  for (const Wired& w : wiring) {
    testsupport::NetnsHarness::Camera c;
    c.program = (testsupport::bin_dir() / "wek_gige_camera").string();
    c.adapters = {adapters[std::string(w.adapter) == "192.0.2.1" ? 0 : 1]};
    c.addresses = {w.camera};
    c.arguments = {"--mac", w.mac, "--serial", w.serial, "--width", "320", "--height", "240"};
    cameras.push_back(harness.addCamera(c));
  }

  // The machine's camera-library configuration, as its installation writes it.
  std::filesystem::create_directories(env.wek_folder());
  std::ofstream(env.wek_folder() / "tq5_api_drivers.ini") << "[Interface5]\r\nDriver=tq5_gvlink.so\r\n";
  // A long packet delay keeps the streams light on a loaded machine.
  ifdrv::testing::DriverHarness driver;
  ASSERT_TRUE(driver.load(testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error();
  DriverApi api;
  api.getDeviceList = driver.function<decltype(api.getDeviceList)>("Get_Device_List");
  const AdapterDevices found = groupByAdapter(readDeviceList(api));
  ASSERT_EQ(found.size(), 2u);
  const DriverSettings settings(driverSettingsPath());
  for (const auto& [key, devices] : found) ASSERT_TRUE(settings.writeULong(key, kKeyPacketDelay, 18000)) << key;

  std::vector<std::uint64_t> sentBefore;
  for (int c : cameras) sentBefore.push_back(bytesSentByCamera(harness, c));

  const char* asan = std::getenv("ASAN_OPTIONS");
  testsupport::ScopedEnv asanOptions("ASAN_OPTIONS",
                                     std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                         "intercept_tls_get_addr=0");
  testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  testsupport::ScopedEnv plugins("QT_PLUGIN_PATH", IPSETUP_PLUGIN_DIR);
  testsupport::ScopedEnv operatorPlugin("QT_QPA_GENERIC_PLUGINS", "ipsetupoperator");
  const auto run = testsupport::runTool({(testsupport::bin_dir() / "wek_ipsetup").string()},
                                        testsupport::ErrorOutput::separate, std::chrono::seconds(200));
  ASSERT_FALSE(run.killed) << "wek_ipsetup still running after 200 s; it wrote:\n" << run.out << run.err;
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_NE(run.out.find("done\n"), std::string::npos) << run.out << run.err;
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
  }
}

}  // namespace
}  // namespace wek::ipsetup
