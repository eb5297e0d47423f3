// An emulated camera opened through the driver's exports, in network namespaces: exclusive
// control, the description read from the camera's memory, telegrams and their answers, the
// older generation's set-up, and the heartbeat that keeps or regains control. What went
// over the wire is read back from a capture with tshark.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulated_camera.h"
#include "loaded_driver.h"
#include "wek/gige_camera/camera_config.h"
#include "wek/gige_camera/description.h"
#include "wek/gvlink/device_info.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/platform/event.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::testsupport::BackgroundProcess;
using wek::testsupport::NetnsHarness;
using wek::testsupport::runCommand;

constexpr char kAdapter[] = "192.0.2.1";
constexpr char kCamera[] = "192.0.2.10";
constexpr char kMac[] = "00:0b:2a:00:00:71";
constexpr std::uintptr_t kKey = 0x2A000071;
constexpr char kOlder[] = "GigE Gen2 / USB 2.0";
// The driver's GVCP requests only: the camera's long answers would flood the capture.
constexpr char kRequests[] = "udp dst port 3956 and src host 192.0.2.1";

std::uint8_t sum(const std::uint8_t* p, std::size_t n) {
  std::uint8_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s = static_cast<std::uint8_t>(s + p[i]);
  return s;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (std::uint32_t{le16(p + 2)} << 16); }

// The status another application gets for a READREG of the camera's CCP register.
std::uint16_t foreignCcpRead() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(3956);
  to.sin_addr.s_addr = inet_addr(kCamera);
  const std::uint8_t request[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00, 0x0A, 0x00};
  std::uint16_t status = 0xFFFF;
  for (int attempt = 0; attempt < 5 && status == 0xFFFF; ++attempt) {
    sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) == 1) {
      std::uint8_t ack[64] = {};
      if (recv(fd, ack, sizeof ack, 0) >= 8) status = static_cast<std::uint16_t>((ack[0] << 8) | ack[1]);
    }
  }
  close(fd);
  return status;
}

// The datagrams a live capture printed, one "<source>\t<payload as hex>" line each, those
// whose payload starts with `prefix` (hex).
std::vector<std::string> datagrams(const std::string& output, const std::string& source, const std::string& prefix = "") {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != source) continue;
    const std::string hex = line.substr(tab + 1);
    if (hex.rfind(prefix, 0) == 0 && hex.rfind("cafecafe", 0) != 0) lines.push_back(hex);  // not the probe
  }
  return lines;
}

// A request sent again after a try timed out goes out byte for byte the same, right after
// the first: such repeats are dropped, so a busy machine's retries do not count twice.
std::vector<std::string> withoutRepeats(std::vector<std::string> lines) {
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::size_t count(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

class GvlinkDevice : public wek::gvlink::test::LoadedDriverTest {
 protected:
  void SetUp() override {
    LoadedDriverTest::SetUp();
    if (!IsSkipped()) adapter_ = harness_->addAdapter({kAdapter, 24, 1500});
  }

  // Fresh namespaces, with the driver's adapter and no camera yet.
  void newWire() {
    harness_ = std::make_unique<NetnsHarness>();
    adapter_ = harness_->addAdapter({kAdapter, 24, 1500});
  }

  void TearDown() override {
    if (handle_) driver_->Close_Cam(&handle_);
  }

  std::vector<std::string> cameraArguments(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--mac", kMac, "--serial", "71"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  void addCamera(std::vector<std::string> more = {}) {
    wek::gvlink::test::startCamera(*harness_, adapter_, kCamera, cameraArguments(std::move(more)));
  }

  // A live capture on the adapter that prints each datagram as it comes (tshark -l), so a
  // test can wait for the one it expects last before it stops the capture. Its output is
  // read only while a test waits: the filter keeps it small.
  std::unique_ptr<BackgroundProcess> capture(const std::string& filter, std::uint16_t port = 3956) {
    auto p = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "tshark", "-l", "-n", "-i", harness_->adapterName(adapter_), "-f", filter, "-T", "fields", "-e", "ip.src",
        "-e", "udp.payload"});
    EXPECT_TRUE(p->waitForOutput("Capturing on"));
    // The capture runs once it shows a datagram of ours (the camera drops it: no protocol's).
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(kCamera);
    const std::uint8_t probe[4] = {0xCA, 0xFE, 0xCA, 0xFE};
    bool live = false;
    for (int i = 0; i < 150 && !live; ++i) {
      sendto(fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      live = p->waitForOutput("cafecafe", 200);
    }
    close(fd);
    EXPECT_TRUE(live) << "the capture never started";
    return p;
  }

  // A telegram of the code with the payload; `spoil` makes its checksum byte wrong.
  static std::vector<std::uint8_t> telegram(std::uint16_t code, std::vector<std::uint8_t> payload = {}, bool spoil = false) {
    std::vector<std::uint8_t> t(4 + payload.size() + 1);
    t[0] = static_cast<std::uint8_t>(code);
    t[1] = static_cast<std::uint8_t>(code >> 8);
    t[2] = static_cast<std::uint8_t>(t.size());
    t[3] = 0;
    std::copy(payload.begin(), payload.end(), t.begin() + 4);
    t.back() = static_cast<std::uint8_t>(sum(t.data(), t.size() - 1) + (spoil ? 1 : 0));
    return t;
  }

  int adapter_ = 0;
  HANDLE handle_ = nullptr;
};

TEST_F(GvlinkDevice, OpensWithExclusiveControlAnswersTelegramsAndGivesControlBack) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"plain description", {}},
      {"zipped description", {"--description", "zip"}},
      {"description named by the second URL", {"--first-url", "http://example.invalid/a.xml", "--second-url", "@LOCAL@"}},
      {"older generation", {"--version", kOlder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newWire();
    addCamera(c.args);
    ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle_), kKey);
    EXPECT_EQ(foreignCcpRead(), 0x8006) << "another application is locked out";
    std::uint32_t count = 0;
    EXPECT_EQ(driver_->Get_Generation_Count(handle_, &count), 0u);
    EXPECT_EQ(count, 1u);

    // The transfer mode read; the caller's wrong checksum goes out corrected.
    auto request = telegram(0x1216, {}, true);
    std::uint8_t answer[33] = {};
    EXPECT_EQ(driver_->Control_Command(handle_, request.data(), 20, answer, sizeof answer), 0u);
    EXPECT_EQ(le16(answer), 0x1296);
    EXPECT_EQ(le16(answer + 2), 33);
    EXPECT_EQ(answer[32], sum(answer, 32));

    EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(foreignCcpRead(), 0x0000) << "control given back";
  }
}

TEST_F(GvlinkDevice, ReopenCountsAndTheLastCloseReleases) {
  addCamera();
  ASSERT_EQ(driver_->Open_Cam(3, &handle_), 0u);
  HANDLE again = handle_;
  EXPECT_EQ(driver_->Open_Cam_Ext(4, &again, nullptr), 0xA0320002u) << "another number";
  EXPECT_EQ(driver_->Open_Cam_Ext(3, &again, nullptr), 0u);
  std::uint32_t count = 0;
  EXPECT_EQ(driver_->Get_Generation_Count(handle_, &count), 0u);
  EXPECT_EQ(count, 2u);
  HANDLE first = handle_;
  EXPECT_EQ(driver_->Close_Cam(&first), 0u);
  EXPECT_EQ(first, handle_) << "still open once";
  EXPECT_EQ(foreignCcpRead(), 0x8006);
  EXPECT_EQ(driver_->Check_Device_Availability(3), 0u);
  EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
  EXPECT_EQ(handle_, nullptr);
  EXPECT_EQ(foreignCcpRead(), 0x0000);
}

TEST_F(GvlinkDevice, ACameraHeldByAnotherApplicationIsNotOpenedAndKeepsItsRegister) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  addCamera({"--control-held", "1"});
  auto cap = capture("udp port 3956");
  EXPECT_EQ(driver_->Open_Cam(0, &handle_), 0x80322006u);
  EXPECT_EQ(handle_, nullptr);
  // The camera refuses the READREG of its CCP register: another application holds it.
  EXPECT_TRUE(cap->waitForOutput("80060081"));
  const auto out = cap->stop(SIGINT).output;
  EXPECT_EQ(count(withoutRepeats(datagrams(out, kAdapter, "42010080")), "00000a00"), 1u) << out;
  EXPECT_TRUE(datagrams(out, kAdapter, "42010082").empty()) << "no write to the camera: " << out;
}

TEST_F(GvlinkDevice, DescriptionIsReadIn512ByteChunksAndKeptByteForByte) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  addCamera();
  auto cap = capture(kRequests);
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  // The heartbeat time-out (register 0x0938) is written after the description was read.
  EXPECT_TRUE(cap->waitForOutput("00000938"));
  const auto out = cap->stop(SIGINT).output;

  const std::string xml = wek::gige::buildDescriptionXml(wek::gige::parseCameraArguments(cameraArguments({})));
  const auto kept = wek::testsupport::read_text(env_->wek_folder() / "genicam" / wek::gige::kDescriptionFileName);
  EXPECT_EQ(kept, xml.substr(xml.find("<RegisterDescription")));

  // READMEM: address at payload bytes 0-3, count at bytes 6-7 (after the 8-byte header).
  std::map<std::string, int> counts;
  for (const auto& hex : withoutRepeats(datagrams(out, kAdapter, "42010084"))) {
    ASSERT_EQ(hex.size(), 32u) << hex;
    if (hex.substr(16, 8) >= "00100000") ++counts[hex.substr(28, 4)];  // the description's memory
  }
  const std::size_t rest = xml.size() % 512;
  char restCount[8];
  std::snprintf(restCount, sizeof restCount, "%04zx", (rest + 3) / 4 * 4);
  EXPECT_EQ(counts["0200"], static_cast<int>(xml.size() / 512)) << ::testing::PrintToString(counts) << xml.size();
  if (rest) { EXPECT_EQ(counts[restCount], 1) << "the rest rounded up to whole registers"; }
  EXPECT_EQ(counts.size(), rest ? 2u : 1u) << ::testing::PrintToString(counts);
}

TEST_F(GvlinkDevice, TelegramAnswersAsTheCameraGivesThem) {
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    std::uint32_t result;
    std::uint16_t answerCode;  // 0: not looked at
  } cases[] = {
      {"good answer", {}, 0, 0x1296},
      {"error answer", {"--telegram-error", "0x80002001"}, 0x80002001, 0x12D6},
      {"byte-swapped error answer", {"--telegram-swapped-error", "1"}, 0x80001021, 0x12D6},
      {"wrong checksum", {"--telegram-malformed", "1"}, 0x80322008, 0},
      {"length beyond the datagram", {"--telegram-malformed", "2"}, 0x80322008, 0},
      {"too small", {"--telegram-malformed", "3"}, 0x80322008, 0},
      {"asynchronous message first", {"--telegram-async-first", "1"}, 0, 0x1296},
      {"another code first", {"--telegram-wrong-code", "1"}, 0, 0x1296},
      {"silent", {"--telegram-silent-codes", "0x1216"}, 0xA0320005, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newWire();
    auto args = c.fault;
    args.insert(args.end(), {"--telegram-fault-codes", "0x1216"});
    addCamera(args);
    ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
    auto request = telegram(0x1216);
    std::uint8_t answer[64];
    std::memset(answer, 0xEE, sizeof answer);
    EXPECT_EQ(driver_->Control_Command(handle_, request.data(), 5, answer, 33), c.result);
    if (c.answerCode) { EXPECT_EQ(le16(answer), c.answerCode); }
    if (c.answerCode == 0x12D6) {
      EXPECT_EQ(le16(answer + 2), 9);
      EXPECT_EQ(le32(answer + 4), c.result);
    }
    EXPECT_EQ(answer[33], 0xEE) << "nothing beyond the caller's output";
    EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
  }
}

TEST_F(GvlinkDevice, TelegramArgumentsAndShortOutputs) {
  addCamera();
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  auto request = telegram(0x1216);
  std::uint8_t answer[600] = {};
  struct Case {
    const char* name;
    std::uint32_t sizeIn, sizeOut;
    std::uint32_t result;
  } cases[] = {
      {"size in too small", 4, 33, 0xA0320001},
      {"size in too large", 512, 33, 0xA0320001},
      {"size out too small", 5, 4, 0xA0320001},
      {"size out too large", 5, 513, 0xA0320001},
      {"output smaller than the answer", 5, 5, 0xA032200D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver_->Control_Command(handle_, request.data(), c.sizeIn, answer, c.sizeOut), c.result);
  }
  auto zero = telegram(0);
  EXPECT_EQ(driver_->Control_Command(handle_, zero.data(), 5, answer, 33), 0xA0320001u) << "command 0";
  auto longer = telegram(0x1216, {1, 2, 3, 4});
  EXPECT_EQ(driver_->Control_Command(handle_, longer.data(), 5, answer, 33), 0xA0320001u) << "longer than size in";
}

TEST_F(GvlinkDevice, OlderGenerationIsSetUpByTelegramsInOrder) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  addCamera({"--version", kOlder});
  auto cap = capture("udp port 1111", 1111);
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
  // The access time given back at close: 0x091F with time 0 and port 0.
  EXPECT_TRUE(cap->waitForOutput("1f0909000000000031"));
  const auto out = cap->stop(SIGINT).output;
  std::vector<std::string> codes;
  for (const auto& hex : withoutRepeats(datagrams(out, kAdapter))) codes.push_back(hex.substr(2, 2) + hex.substr(0, 2));
  // The heartbeat interval goes first (0x251F), then the set-up in its order.
  const std::vector<std::string> setup = {"251f", "091f", "0c1f", "0f1f", "0d1f", "0e1f", "131f", "3416", "3516", "3416"};
  ASSERT_GE(codes.size(), setup.size() + 1) << out;
  EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + setup.size()), setup);
  EXPECT_EQ(codes.back(), "091f");
}

TEST_F(GvlinkDevice, OpenWritesTheClampedHeartbeatBackAndDropsStaleMacKeys) {
  // The adapter's section: its MAC as the driver numbers it (first byte least significant).
  std::ifstream sys("/sys/class/net/" + harness_->adapterName(adapter_) + "/address");
  unsigned b[6] = {};
  std::string text;
  sys >> text;
  ASSERT_EQ(std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6) << text;
  std::uint64_t mac = 0;
  for (int i = 5; i >= 0; --i) mac = (mac << 8) | b[i];
  const auto ini = env_->wek_folder() / "tq5_gvlink_param.ini";
  const std::string section = "[" + wek::gvlink::adapterKeyText(mac) + "]";
  std::ofstream(ini, std::ios::app) << "\r\n" << section
                                    << "\r\nEthernetHeartbeatTimoutMs=3000\r\nEthernetMAC_high=11\r\nEthernetMAC_low=22\r\n";
  addCamera();
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  const auto after = wek::testsupport::read_text(ini);
  const auto at = after.find(section);
  ASSERT_NE(at, std::string::npos) << after;
  const auto body = after.substr(at, after.find('[', at + 1) - at);
  // 3000 / 3 is below the smallest interval (3000): three of those are written back.
  EXPECT_NE(body.find("EthernetHeartbeatTimoutMs=9000"), std::string::npos) << body;
  EXPECT_EQ(body.find("EthernetMAC_"), std::string::npos) << body;
}

// WRITEREG of the CCP register with exclusive access, as the driver sends it.
constexpr char kClaim[] = "00000a0000000001";

TEST_F(GvlinkDevice, HeartbeatKeepsControlPastTheCameraTimeOut) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  // The camera's own time-out is one second; the driver writes it to three heartbeat
  // intervals: 3 x 3000 ms after Set_Timeouts with a command time-out of 1000 ms.
  addCamera({"--heartbeat-ms", "1000"});
  auto cap = capture(kRequests);
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  const auto ini = wek::testsupport::read_text(env_->wek_folder() / "tq5_gvlink_param.ini");
  std::uint32_t timeouts[1] = {1000};
  EXPECT_EQ(driver_->Set_Timeouts(handle_, timeouts, sizeof timeouts), 0u);
  EXPECT_TRUE(cap->waitForOutput("0000093800002328"));
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_EQ(foreignCcpRead(), 0x8006) << "still held";
  EXPECT_EQ(driver_->Check_Device_Availability(0), 0u);
  const auto out = cap->stop(SIGINT).output;
  EXPECT_EQ(wek::testsupport::read_text(env_->wek_folder() / "tq5_gvlink_param.ini"), ini) << "settings untouched";
  EXPECT_EQ(count(withoutRepeats(datagrams(out, kAdapter, "42010082")), kClaim), 1u) << "control claimed once: " << out;
}

TEST_F(GvlinkDevice, HeartbeatRegainsADroppedPrivilege) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  // The camera drops control after one second without contact, whatever the host writes;
  // every heartbeat (3 s apart) finds it dropped and claims it again.
  addCamera({"--heartbeat-ms", "1000", "--heartbeat-fixed", "1"});
  auto cap = capture(kRequests);
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  std::uint32_t timeouts[1] = {1000};
  EXPECT_EQ(driver_->Set_Timeouts(handle_, timeouts, sizeof timeouts), 0u);
  EXPECT_TRUE(cap->waitForOutput(kClaim, 60000, 3)) << "the open's claim and two recoveries";
  EXPECT_EQ(driver_->Check_Device_Availability(0), 0u);
  EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
  cap->stop(SIGINT);
}

// Polls the entry point (bounded) until it gives the result.
bool availabilityBecomes(wek::ifdrv::testing::DriverHarness& driver, std::uint32_t result) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (driver.Check_Device_Availability(0) == result) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST_F(GvlinkDevice, ACameraThatStopsAnsweringIsReopenedByTheNextCall) {
  addCamera();
  ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
  std::uint32_t timeouts[1] = {1000};
  EXPECT_EQ(driver_->Set_Timeouts(handle_, timeouts, sizeof timeouts), 0u);
  // Every frame on the wire is lost: the heartbeat tries three times and gives up; from
  // then on each call tries to open the camera again, and fails while it is silent.
  harness_->setLoss(adapter_, 100);
  EXPECT_TRUE(availabilityBecomes(*driver_, 0x80002006));
  std::uint8_t answer[33] = {};
  auto request = telegram(0x1216);
  EXPECT_EQ(driver_->Control_Command(handle_, request.data(), 5, answer, sizeof answer), 0x80002006u);
  // Back on the wire: a call re-opens it under the same number and handle.
  harness_->setLoss(adapter_, 0);
  EXPECT_TRUE(availabilityBecomes(*driver_, 0));
  EXPECT_EQ(driver_->Control_Command(handle_, request.data(), 5, answer, sizeof answer), 0u);
  std::uint32_t count = 0;
  EXPECT_EQ(driver_->Get_Generation_Count(handle_, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(foreignCcpRead(), 0x8006);
}

// A camera that was killed or froze while it streamed: the close still releases the handle
// and everything it holds, also after a device list no longer shows the camera.
TEST_F(GvlinkDevice, ACameraThatStoppedAnsweringIsClosedAllTheSame) {
  using PGet_Device_List = std::uint32_t (*)(void*, std::uint64_t*);
  auto getDeviceList = driver_->function<PGet_Device_List>("Get_Device_List");
  ASSERT_NE(getDeviceList, nullptr);
  const struct {
    const char* name;
    int signal;
    bool listFirst;
    bool heartbeatGivesUp;
  } cases[] = {{"killed, closed at once", SIGKILL, false, false},
               {"frozen, closed after the heartbeat gave up", SIGSTOP, false, true},
               {"killed, closed after a device list", SIGKILL, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    newWire();
    addCamera({"--width", "64", "--height", "16"});
    ASSERT_EQ(driver_->Open_Cam(0, &handle_), 0u);
    std::uint32_t timeouts[1] = {1000};
    ASSERT_EQ(driver_->Set_Timeouts(handle_, timeouts, sizeof timeouts), 0u);
    wek::driver::IMAGE_SIZE_PARAM size{64, 16, {0, 0}};
    ASSERT_EQ(driver_->Set_Image_Parameters(handle_, &size, sizeof size), 0u);
    std::vector<std::uint8_t> image(64 * 16 * 2);
    ASSERT_EQ(driver_->Get_Image_Queued(handle_, 10000, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size())), 0u);

    const pid_t camera = harness_->camera(0).pid;
    ASSERT_EQ(kill(camera, c.signal), 0);
    // A buffer queued for the camera that no longer sends.
    std::uint32_t status = 0;
    HANDLE event = wek::platform::create_event(true, false);
    ASSERT_EQ(driver_->Set_Image_Buffer(handle_, event, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()), &status), 0u);
    if (c.listFirst) {
      // Discovery no longer sees the camera; the handle still reaches it until it is closed.
      std::uint64_t room = 0;
      getDeviceList(nullptr, &room);
    }
    if (c.heartbeatGivesUp) EXPECT_TRUE(availabilityBecomes(*driver_, 0x80002006));

    const HANDLE closed = handle_;
    EXPECT_EQ(driver_->Close_Cam(&handle_), 0u);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(wek::platform::wait_for(event, 0), wek::platform::WaitResult::signaled) << "the queued buffer was not ended";
    EXPECT_NE(status, 0x80322033u) << "the queued buffer still says pending";
    EXPECT_NE(status, 0x80002033u) << "the queued buffer still says in progress";
    wek::platform::close_event(event);
    std::uint32_t count = 0;
    EXPECT_EQ(driver_->Get_Generation_Count(closed, &count), 0x80322006u) << "the closed handle still answers";
    HANDLE again = closed;
    EXPECT_EQ(driver_->Close_Cam(&again), 0x80322006u);
    if (c.signal == SIGSTOP) kill(camera, SIGKILL);  // a frozen emulator would not end by itself
  }
}

}  // namespace
