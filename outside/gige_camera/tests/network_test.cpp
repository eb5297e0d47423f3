// The emulated camera on a real network stack: the test runs in the driver's namespace,
// every camera in its own, joined by a bridge. Discovery travels as real broadcast, FORCEIP
// changes the camera's address inside its namespace, and tshark and aravis' arv-tool check
// the camera's packets and description independently.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "network_fixture.h"
#include "wek/genicam/genapi.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/description.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gige {
namespace {

using testsupport::child_ended;
using testsupport::kWaitLimit;

// Two cameras with distinct identities share the adapter; one broadcast must draw an acknowledge
// from each.
TEST_F(CameraNetworkTest, BroadcastDiscoveryReachesEveryCameraOnTheAdapter) {
  addCamera("192.0.2.10", {"--serial", "30", "--type", "0x0240", "--mac", "00:0b:2a:00:00:1e"});
  addCamera("192.0.2.11", {"--serial", "10", "--type", "0x1020", "--subtype", "5", "--mac", "00:0b:2a:00:00:0a",
                           "--version", kOlderGenerationVersion});
  UdpPeer peer(harness_->adapterName(adapter_));
  auto acks = discover(peer, 2);
  ASSERT_EQ(acks.size(), 2u);
  for (const auto& r : acks) {
    // 256 bytes is the acknowledge length when no --ack-size is given; the variants test checks
    // 255 and 257.
    EXPECT_EQ(r.realLength, 256u);
    auto info = parseDiscoveryAck(r.bytes);
    ASSERT_TRUE(info);
    // info->ip is in host order, so htonl converts it to compare with the source address the
    // datagram came from.
    EXPECT_EQ(htonl(info->ip), r.from.sin_addr.s_addr);
    // The mask comes from the /24 the cameras were given.
    EXPECT_EQ(info->mask, 0xFFFFFF00u);
    // The order in which the two acknowledges arrive is not fixed, so the serial decides which
    // camera's expectations apply.
    if (info->vendorSerial == 30) {
      EXPECT_EQ(info->vendorType, 0x0240u);
      // This camera was started without --version, so it reports the default version string.
      EXPECT_EQ(info->deviceVersion, "GigE Gen2 / USB 3.0");
      EXPECT_EQ(info->mac[5], 0x1E);
    } else {
      EXPECT_EQ(info->vendorSerial, 10u);
      EXPECT_EQ(info->vendorType, 0x1020u);
      EXPECT_EQ(info->vendorSubType, 5u);
      EXPECT_EQ(info->deviceVersion, kOlderGenerationVersion);
    }
  }
}

TEST_F(CameraNetworkTest, DiscoveryAcknowledgeVariants) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    uint8_t flags;
    size_t length;
    bool broadcast;
  } cases[] = {
      {"short", {"--ack-size", "255"}, gvcp_flag::kAckRequired, 255, false},
      {"long", {"--ack-size", "257"}, gvcp_flag::kAckRequired, 257, false},
      {"broadcast allowed", {"--broadcast-ack", "1"}, gvcp_flag::kAckRequired | gvcp_flag::kBroadcastAck, 256, true},
      {"broadcast not asked", {"--broadcast-ack", "1"}, gvcp_flag::kAckRequired, 256, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int cam = addCamera("192.0.2." + std::to_string(20 + n++), c.args);
    UdpPeer peer(harness_->adapterName(adapter_));
    auto acks = discover(peer, 1, c.flags);
    ASSERT_EQ(acks.size(), 1u);
    // realLength checks the whole datagram as sent, even when it is longer than a standard
    // acknowledge.
    EXPECT_EQ(acks[0].realLength, c.length);
    // The camera is stopped so that the next case's discovery reaches only its own camera.
    harness_->stopCamera(cam);
  }
}

TEST_F(CameraNetworkTest, ForceIpTakesTheAddressInsideTheCameraNamespace) {
  const struct {
    const char* name;
    bool silent;
  } cases[] = {{"acknowledged", false}, {"silent", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The MAC's last byte is n, matching f.mac below; FORCEIP is aimed at one MAC.
    std::string mac = "00:0b:2a:00:01:0" + std::to_string(n);
    int cam = addCamera("192.0.2." + std::to_string(30 + n), {"--mac", mac, "--silent-forceip", c.silent ? "1" : "0"});
    ForceIpRequest f;
    f.mac = {0x00, 0x0b, 0x2a, 0x00, 0x01, static_cast<uint8_t>(n)};
    f.ip = *parseIpv4("198.51.100." + std::to_string(40 + n));
    f.mask = 0xFFFFFF00;
    UdpPeer peer(harness_->adapterName(adapter_));
    peer.sendTo("255.255.255.255", kGvcpPort, buildForceIp(f, 2));
    // In the silent case, one second without an answer is enough to show that no acknowledge is
    // sent.
    auto acks = peer.receive(1, c.silent ? 1000 : 5000);
    if (c.silent) {
      EXPECT_TRUE(acks.empty());
    } else {
      ASSERT_EQ(acks.size(), 1u);
      auto h = parseGvcpAck(acks[0].bytes);
      ASSERT_TRUE(h);
      EXPECT_EQ(h->acknowledge, gvcp_cmd::kForceIpAck);
      // The FORCEIP acknowledge is 8 bytes, a header with no payload.
      EXPECT_EQ(acks[0].realLength, 8u);
    }
    // The address is checked inside the camera's own namespace; mask 0xFFFFFF00 must appear as
    // /24.
    auto shown = harness_->runInCamera(cam, {"ip", "-4", "addr", "show", "dev", "eth0"});
    EXPECT_NE(shown.output.find("198.51.100." + std::to_string(40 + n) + "/24"), std::string::npos) << shown.output;
    // Outside the host's subnet now, the camera still answers discovery on its wire.
    auto again = discover(peer, 1);
    ASSERT_EQ(again.size(), 1u);
    auto info = parseDiscoveryAck(again[0].bytes);
    ASSERT_TRUE(info);
    // Discovery now reports the address that FORCEIP set.
    EXPECT_EQ(info->ip, f.ip);
    harness_->stopCamera(cam);
    // n moves on only after the case ends, because it is used for both the MAC and the address.
    ++n;
  }
}

TEST_F(CameraNetworkTest, RegisterAccessAnswersWithTheStandardStatusCodes) {
  addCamera("192.0.2.10");
  UdpPeer peer(harness_->adapterName(adapter_));
  const struct {
    const char* name;
    uint16_t command;
    std::vector<uint8_t> payload;
    uint16_t status;
    uint16_t ack;
  } cases[] = {
      {"version", gvcp_cmd::kReadReg, test::be32({reg::kVersion}), gvcp_status::kSuccess, gvcp_cmd::kReadRegAck},
      {"unaligned", gvcp_cmd::kReadReg, test::be32({0x0002}), gvcp_status::kBadAlignment, gvcp_cmd::kReadRegAck},
      {"unmapped", gvcp_cmd::kReadReg, test::be32({0x5000}), gvcp_status::kInvalidAddress, gvcp_cmd::kReadRegAck},
      {"read-only", gvcp_cmd::kWriteReg, test::be32({reg::kVersion, 1}), gvcp_status::kWriteProtect, gvcp_cmd::kWriteRegAck},
      {"memory count 0", gvcp_cmd::kReadMem, test::be32({reg::kFirstUrl, 0}), gvcp_status::kInvalidParameter, gvcp_cmd::kReadMemAck},
      {"memory too long", gvcp_cmd::kReadMem, test::be32({reg::kFirstUrl, 540}), gvcp_status::kInvalidParameter, gvcp_cmd::kReadMemAck},
      {"memory beyond description", gvcp_cmd::kReadMem, test::be32({reg::kDescriptionBase + 0x100000, 4}), gvcp_status::kInvalidAddress, gvcp_cmd::kReadMemAck},
      {"unknown command", 0x0090, {}, gvcp_status::kNotImplemented, 0x0091},
  };
  // Each request gets a new id, because transact accepts only the acknowledge carrying the id it
  // sent.
  uint16_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ack = test::transact(peer, "192.0.2.10", c.command, c.payload, id++);
    auto h = parseGvcpAck(ack);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, c.status);
    EXPECT_EQ(h->acknowledge, c.ack);
  }
  // After the error cases the camera still answers a normal read: 12 bytes (8 header and one
  // 4-byte value), with version 0x00020000.
  auto version = test::transact(peer, "192.0.2.10", gvcp_cmd::kReadReg, test::be32({reg::kVersion}), 100);
  ASSERT_EQ(version.size(), 12u);
  EXPECT_EQ(loadBe32(&version[8]), 0x00020000u);
}

TEST_F(CameraNetworkTest, ControlPrivilegeIsExclusiveAndExpiresWithoutHeartbeat) {
  // A long heartbeat time-out first, so that no pause of a busy machine ends the privilege
  // before the test lets it expire on purpose.
  addCamera("192.0.2.10", {"--heartbeat-ms", "600000"});
  UdpPeer primary(harness_->adapterName(adapter_));
  UdpPeer other(harness_->adapterName(adapter_));
  // The status is in the acknowledge's first two bytes; a missing or short acknowledge maps to
  // 0xFFFF, so it cannot pass for success (0).
  auto status = [](const std::vector<uint8_t>& ack) { return ack.size() >= 8 ? loadBe16(&ack[0]) : 0xFFFF; };
  auto write = [&](UdpPeer& peer, uint32_t address, uint32_t value, uint16_t id) {
    return status(test::transact(peer, "192.0.2.10", gvcp_cmd::kWriteReg, test::be32({address, value}), id));
  };
  // The first writer of the privilege register becomes the owner; a status of 0 is success.
  EXPECT_EQ(write(primary, reg::kControlChannelPrivilege, 1, 1), 0);
  // other has its own socket and port, so the camera treats it as another application: taking the
  // privilege, writing and reading are all denied.
  EXPECT_EQ(write(other, reg::kControlChannelPrivilege, 1, 1), gvcp_status::kAccessDenied);
  EXPECT_EQ(write(other, reg::kHeartbeatTimeout, 500, 2), gvcp_status::kAccessDenied);
  EXPECT_EQ(status(test::transact(other, "192.0.2.10", gvcp_cmd::kReadReg, test::be32({reg::kControlChannelPrivilege}), 3)),
            gvcp_status::kAccessDenied);
  // The owner may read the register and sees the value it wrote.
  auto ccp = test::transact(primary, "192.0.2.10", gvcp_cmd::kReadReg, test::be32({reg::kControlChannelPrivilege}), 2);
  ASSERT_EQ(ccp.size(), 12u);
  EXPECT_EQ(loadBe32(&ccp[8]), 1u);
  // Now the primary shortens the heartbeat and falls silent: the privilege ends and another
  // application may take it.
  EXPECT_EQ(write(primary, reg::kHeartbeatTimeout, 500, 3), 0);
  bool taken = false;
  // Up to 290 tries about 100 ms apart give the privilege about 29 s to expire before the test
  // fails.
  for (uint16_t id = 10; !taken && id < 300; ++id) {
    taken = write(other, reg::kControlChannelPrivilege, 2, id) == 0;
    // receive serves only as a bounded sleep; nothing is expected to arrive.
    if (!taken) other.receive(1, 100);  // bounded pause between tries
  }
  EXPECT_TRUE(taken);
  // Once the privilege has passed to other, the primary is locked out in turn.
  EXPECT_EQ(write(primary, reg::kControlChannelPrivilege, 1, 4), gvcp_status::kAccessDenied);
}

TEST_F(CameraNetworkTest, PrivilegeHeldByAnotherApplicationStaysHeld) {
  // With --control-held another application owns the privilege, and a short heartbeat time-out
  // does not free it.
  addCamera("192.0.2.10", {"--control-held", "1", "--heartbeat-ms", "500"});
  UdpPeer peer(harness_->adapterName(adapter_));
  auto ack = test::transact(peer, "192.0.2.10", gvcp_cmd::kWriteReg, test::be32({reg::kControlChannelPrivilege, 1}), 1);
  ASSERT_GE(ack.size(), 8u);
  EXPECT_EQ(loadBe16(&ack[0]), gvcp_status::kAccessDenied);
}

// Reads the description the way a host does: the URL register, then READMEM in chunks.
std::string readUrl(UdpPeer& peer, const std::string& ip, uint32_t urlRegister, uint16_t& id) {
  // The URL register is read whole in 512-byte READMEM chunks; any acknowledge of the wrong size
  // makes the result empty.
  std::string text;
  for (uint32_t at = urlRegister; at < urlRegister + reg::kUrlSize; at += 512) {
    auto ack = test::transact(peer, ip, gvcp_cmd::kReadMem, test::be32({at, 512}), id++);
    if (ack.size() != 8 + 4 + 512) return {};
    text.append(reinterpret_cast<const char*>(&ack[12]), 512);
  }
  // c_str() cuts the text at the first NUL, leaving just the URL that the register holds.
  return text.c_str();
}

std::string readDescription(UdpPeer& peer, const std::string& ip, std::string& url, uint32_t urlRegister = reg::kFirstUrl) {
  std::string text;
  uint16_t id = 1;
  for (uint32_t at = urlRegister; at < urlRegister + reg::kUrlSize; at += 512) {
    auto ack = test::transact(peer, ip, gvcp_cmd::kReadMem, test::be32({at, 512}), id++);
    if (ack.size() != 8 + 4 + 512) return {};
    text.append(reinterpret_cast<const char*>(&ack[12]), 512);
  }
  // The URL has the form Local:name;address;length with address and length in hex; for example,
  // "Local:cam.xml;100000;1A2B" gives address 0x100000 and length 0x1A2B.
  url = text.c_str();
  auto semi = url.find(';');
  auto semi2 = url.find(';', semi + 1);
  if (semi == std::string::npos || semi2 == std::string::npos) return {};
  uint32_t address = static_cast<uint32_t>(std::stoul(url.substr(semi + 1, semi2 - semi - 1), nullptr, 16));
  size_t length = std::stoul(url.substr(semi2 + 1), nullptr, 16);
  std::string bytes;
  while (bytes.size() < length) {
    // Each chunk is the remainder rounded up to a multiple of 4, capped at 512. With length 0x1A2B
    // = 6699, thirteen 512-byte chunks leave 43, and (43 + 3) / 4 * 4 = 44.
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(512, (length - bytes.size() + 3) / 4 * 4));
    auto ack = test::transact(peer, ip, gvcp_cmd::kReadMem, test::be32({address + static_cast<uint32_t>(bytes.size()), count}), id++);
    // A read that is refused or short ends the download with an empty result.
    if (ack.size() != 12 + count) return {};
    bytes.append(reinterpret_cast<const char*>(&ack[12]), count);
  }
  // The rounding may overshoot (6656 + 44 = 6700), so the bytes are cut back to the stated length,
  // here 6699.
  bytes.resize(length);
  return bytes;
}

TEST_F(CameraNetworkTest, DescriptionIsServedThroughTheUrlRegisterPlainAndZipped) {
  const struct {
    const char* form;
    const char* suffix;
    GenApi::EContentType type;
  } cases[] = {{"plain", ".xml;", GenApi::ContentType_Xml}, {"zip", ".zip;", GenApi::ContentType_ZippedXml}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    std::string ip = "192.0.2." + std::to_string(50 + n++);
    int cam = addCamera(ip, {"--description", c.form});
    UdpPeer peer(harness_->adapterName(adapter_));
    std::string url;
    std::string bytes = readDescription(peer, ip, url);
    ASSERT_FALSE(bytes.empty()) << url;
    // rfind with position 0 checks that the URL starts with "Local:".
    EXPECT_EQ(url.rfind("Local:", 0), 0u) << url;
    EXPECT_NE(url.find(c.suffix), std::string::npos) << url;
    // The downloaded bytes must be parseable as a node map in the form the URL names.
    GenApi::CNodeMapFactory factory(c.type, bytes.data(), bytes.size());
    GenApi::INodeMap* map = factory.CreateNodeMap("Device");
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->GetNode("GevSCPSPacketSize"), nullptr);
    dynamic_cast<GenApi::IDestroy*>(map)->Destroy();
    harness_->stopCamera(cam);
  }
}

TEST_F(CameraNetworkTest, TsharkDissectsDiscoveryAsTheStandardSays) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  addCamera("192.0.2.10", {"--serial", "4711", "--model", "wek.tarvel CS"});
  testsupport::TempDir dir;
  std::string pcap = (dir.path() / "discovery.pcap").string();
  // The capture ends by itself after the command and its acknowledge.
  testsupport::BackgroundProcess capture(
      {"tshark", "-i", harness_->adapterName(adapter_), "-f", "udp port 3956", "-c", "2", "-w", pcap});
  // tshark names the interface before its capture process is ready; this line follows.
  ASSERT_TRUE(capture.waitForOutput("Capture started")) << "tshark did not start";
  // The peer sends only after tshark reports that it is capturing, so the discovery packets cannot
  // be missed.
  UdpPeer peer(harness_->adapterName(adapter_));
  ASSERT_EQ(discover(peer, 1).size(), 1u);
  // With -c 2, tshark stops by itself after the command and its acknowledge.
  auto captured = capture.finish();
  ASSERT_EQ(captured.exitCode, 0) << captured.output;
  // The acknowledge's bootstrap fields are printed on one line, separated by "|", in the order
  // requested.
  auto fields = testsupport::runCommand({"tshark", "-r", pcap, "-Y", "gvcp.ack", "-T", "fields", "-E", "separator=|",
                                         "-e", "gvcp.bootstrap.currentip", "-e", "gvcp.bootstrap.deviceversion",
                                         "-e", "gvcp.bootstrap.modelname", "-e", "gvcp.bootstrap.serialnumber",
                                         "-e", "gvcp.bootstrap.specversion.major"});
  ASSERT_EQ(fields.exitCode, 0) << fields.output;
  // Expected fields are address, default version string, model, serial 4711 and GigE Vision major
  // version 2 as tshark prints it.
  EXPECT_NE(fields.output.find("192.0.2.10|GigE Gen2 / USB 3.0|wek.tarvel CS|4711|0x00000002"), std::string::npos) << fields.output;
  auto command = testsupport::runCommand({"tshark", "-r", pcap, "-Y", "gvcp.cmd.command", "-T", "fields", "-e", "gvcp.cmd.command"});
  // 0x0002 is the discovery command code as tshark reports it.
  EXPECT_NE(command.output.find("0x0002"), std::string::npos) << command.output;
}

TEST_F(CameraNetworkTest, AravisDiscoversTheCameraReadsItsDescriptionAndWritesRegisters) {
  if (std::system("command -v arv-tool-0.8 > /dev/null 2>&1") != 0) GTEST_SKIP() << "arv-tool-0.8 not installed";
  addCamera("192.0.2.10", {"--serial", "777", "--manufacturer", "WEK", "--model", "wekcam"});
  // Without arguments, arv-tool lists the cameras it discovers.
  auto list = testsupport::runCommand({"arv-tool-0.8"});
  EXPECT_NE(list.output.find("192.0.2.10"), std::string::npos) << list.output;
  auto xml = testsupport::runCommand({"arv-tool-0.8", "-a", "192.0.2.10", "genicam"});
  EXPECT_NE(xml.output.find("<RegisterDescription"), std::string::npos) << xml.output.substr(0, 400);
  // Width is written and Height read in one call; the camera's default height is 480.
  auto width = testsupport::runCommand({"arv-tool-0.8", "-a", "192.0.2.10", "control", "Width=320", "Height"});
  EXPECT_NE(width.output.find("Width = 320"), std::string::npos) << width.output;
  EXPECT_NE(width.output.find("Height = 480"), std::string::npos) << width.output;
  // In a separate call, raw register 0xA000 reads 0x140 = 320, the width written by the previous
  // call.
  auto raw = testsupport::runCommand({"arv-tool-0.8", "-a", "192.0.2.10", "control", "R[0xA000]", "PayloadSize"});
  EXPECT_NE(raw.output.find("R[0x0000a000] = 0x00000140"), std::string::npos) << raw.output;
  EXPECT_NE(raw.output.find("PayloadSize = 307200"), std::string::npos) << raw.output;
}

TEST_F(CameraNetworkTest, UrlVariantsNameFileAndLocalDescriptions) {
  // The first URL is served verbatim; @LOCAL@ in the second is replaced by a Local URL to the
  // built-in description.
  addCamera("192.0.2.10", {"--first-url", "file:///wek_gige_camera.xml", "--second-url", "@LOCAL@"});
  addCamera("192.0.2.11", {"--no-register-description", "1"});
  UdpPeer peer(harness_->adapterName(adapter_));
  uint16_t id = 1;
  EXPECT_EQ(readUrl(peer, "192.0.2.10", reg::kFirstUrl, id), "file:///wek_gige_camera.xml");
  std::string url;
  // The second URL register leads to the full description with its RegisterDescription root.
  std::string xml = readDescription(peer, "192.0.2.10", url, reg::kSecondUrl);
  EXPECT_EQ(url.rfind("Local:wek_gige_camera.xml;", 0), 0u) << url;
  EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
  // A camera started with --no-register-description still serves a description, but one without
  // that root.
  std::string other = readDescription(peer, "192.0.2.11", url);
  EXPECT_FALSE(other.empty());
  EXPECT_EQ(other.find("<RegisterDescription"), std::string::npos);
}

TEST_F(CameraNetworkTest, CameraWiredToTwoAdaptersAnswersOnEachWithThatAddress) {
  int second = harness_->addAdapter({"198.51.100.1", 24, 1500});
  NetnsHarness::Camera c;
  c.program = kEmulator;
  c.adapters = {adapter_, second};
  c.addresses = {"192.0.2.10", "198.51.100.10"};
  c.arguments = {"--serial", "55"};
  harness_->addCamera(c);
  const struct {
    int adapter;
    const char* address;
  } cases[] = {{adapter_, "192.0.2.10"}, {second, "198.51.100.10"}};
  // A broadcast on each adapter must be answered with the camera's address on that wire.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.address);
    UdpPeer peer(harness_->adapterName(k.adapter));
    auto acks = discover(peer, 1);
    ASSERT_EQ(acks.size(), 1u);
    auto info = parseDiscoveryAck(acks[0].bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ip, *parseIpv4(k.address));
    EXPECT_EQ(info->vendorSerial, 55u);
  }
}

TEST_F(CameraNetworkTest, GenericCameraAnswersBesideTheEmulatedOne) {
  if (std::system("command -v arv-fake-gv-camera-0.8 > /dev/null 2>&1") != 0) GTEST_SKIP() << "aravis fake camera not installed";
  addCamera("192.0.2.10", {"--serial", "12"});
  harness_->addForeignDevice(adapter_, "192.0.2.99", {"arv-fake-gv-camera-0.8", "-i", "eth0"});
  UdpPeer peer(harness_->adapterName(adapter_));
  // The generic camera reports no readiness: ask until it answers (bounded).
  std::vector<Received> acks;
  // Discovery is repeated up to 50 times until both devices answer; each round waits at most
  // receive's default of 5 s.
  for (int attempt = 0; attempt < 50 && acks.size() < 2; ++attempt) acks = discover(peer, 2, gvcp_flag::kAckRequired);
  ASSERT_EQ(acks.size(), 2u);
  int ours = 0, generic = 0;
  for (const auto& r : acks) {
    auto info = parseDiscoveryAck(r.bytes);
    ASSERT_TRUE(info);
    // The emulated camera is recognised by its version prefix and vendor type 0x0240; any other
    // device counts as the generic camera.
    bool accepted = info->deviceVersion.rfind("GigE Gen2", 0) == 0 && info->vendorType == 0x0240;
    (accepted ? ours : generic) += 1;
  }
  EXPECT_EQ(ours, 1);
  EXPECT_EQ(generic, 1);
}

TEST_F(CameraNetworkTest, ControlChannelFaults) {
  // Camera .10 answers every command with the forced status 0x8007, which the test expects to
  // equal kBusy; camera .11 answers from a wrong source port.
  addCamera("192.0.2.10", {"--gvcp-error-status", "0x8007"});
  addCamera("192.0.2.11", {"--gvcp-wrong-source", "1"});
  UdpPeer peer(harness_->adapterName(adapter_));
  auto busy = test::transact(peer, "192.0.2.10", gvcp_cmd::kReadReg, test::be32({reg::kVersion}), 1);
  ASSERT_GE(busy.size(), 8u);
  EXPECT_EQ(loadBe16(&busy[0]), gvcp_status::kBusy);
  // Sent by hand rather than with transact, so that the received datagram's source port can be
  // examined.
  peer.sendTo("192.0.2.11", kGvcpPort, buildGvcpCommand({gvcp_flag::kAckRequired, gvcp_cmd::kReadReg, 0, 2}, test::be32({0})));
  auto r = peer.receive(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(ntohs(r[0].from.sin_port), kGvcpPort);
}

TEST_F(CameraNetworkTest, NamespacesOfEndedRunsAreRemoved) {
  // A run lends its process id to its namespaces and crashes, leaving them behind. The name is
  // made while its process lives: every run sweeps at start, and a name that is already stale
  // could be swept by a parallel run half-way through its own `ip netns add`.
  int hold[2];
  // The pipe keeps the child alive until both namespaces exist, so the stale name belongs to a
  // living process while it is created.
  ASSERT_EQ(pipe(hold), 0);
  pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    close(hold[1]);
    char c;
    (void)!read(hold[0], &c, 1);
    _exit(0);
  }
  close(hold[0]);
  // The stale name carries the child's pid, which will end; the live name carries this test's own
  // pid, which stays alive.
  const std::string stale = "wekc" + std::to_string(run) + "-0";
  const std::string live = "wekc" + std::to_string(getpid()) + "-99999";
  for (const auto& ns : {stale, live}) {
    const testsupport::CommandResult added = testsupport::runCommand({"ip", "netns", "add", ns});
    EXPECT_EQ(added.exitCode, 0) << "ip netns add " << ns << ": " << added.output;
  }
  // Closing the write end releases the child, which exits and leaves its namespace stale.
  close(hold[1]);
  ASSERT_TRUE(child_ended(run, "the run that leaves its namespace behind"));
  // The sweep must remove only the namespace whose process has ended.
  testsupport::removeStaleNamespaces();
  EXPECT_FALSE(std::ifstream("/run/netns/" + stale).good());
  EXPECT_TRUE(std::ifstream("/run/netns/" + live).good());
  // The live namespace is removed by hand because the sweep keeps it.
  testsupport::runCommand({"ip", "netns", "del", live});
}

TEST_F(CameraNetworkTest, EmulatorEndsAtItsLifetimeAndWithItsParent) {
  // Lifetime: the camera leaves by itself.
  int cam = addCamera("192.0.2.10", {"--lifetime-s", "1"});
  // Up to 60 s is allowed for the one-second lifetime; the exit status must be 0.
  EXPECT_EQ(harness_->waitForCameraExit(cam, 60000), 0);

  // Parent death: a helper process starts the emulator in this namespace and exits.
  int fds[2];
  // The pipe carries the emulator's pid from the helper to the test, since the emulator is the
  // helper's child, not the test's.
  ASSERT_EQ(pipe(fds), 0);
  pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    close(fds[0]);
    // Inside the helper, getpid() is the helper itself, so the emulator watches a parent that
    // exits at once. The 120 s lifetime is longer than the 30 s wait, so only the parent's death
    // can end it in time.
    std::string parent = std::to_string(getpid());
    pid_t child = fork();
    if (child == 0) {
      // Exit status 127 marks a failed exec.
      execl(kEmulator.c_str(), kEmulator.c_str(), "--parent-pid", parent.c_str(), "--lifetime-s", "120", nullptr);
      _exit(127);
    }
    (void)!write(fds[1], &child, sizeof child);
    _exit(0);
  }
  close(fds[1]);
  pid_t emulator = -1;
  pollfd ready{fds[0], POLLIN, 0};
  // The helper gets kWaitLimit to send the pid; a closed pipe or a short read leaves read_all
  // false.
  const bool told = poll(&ready, 1, static_cast<int>(kWaitLimit.count())) == 1;
  const bool read_all = told && read(fds[0], &emulator, sizeof emulator) == static_cast<ssize_t>(sizeof emulator);
  close(fds[0]);
  // The helper is reaped before the result is checked, so it does not remain a zombie.
  ASSERT_TRUE(child_ended(helper, "the helper that starts the emulator"));
  ASSERT_TRUE(read_all) << "waited " << kWaitLimit.count() << " ms for the helper to name the emulator's pid; "
                        << (told ? "it closed the pipe first" : "it sent nothing");
  // Gone (or a zombie nobody reaped) within a bounded wait.
  bool gone = false;
  // At most 600 checks 50 ms apart bound the wait at 30 s.
  for (int i = 0; i < 600 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(emulator) + "/stat");
    std::string pid, name, state;
    // A missing /proc entry or state Z means the process has ended; the three fields read are pid,
    // name and state.
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) usleep(50000);
  }
  EXPECT_TRUE(gone) << "waited 30 s for the emulator " << emulator << " to end after its parent ended";
}

}  // namespace
}  // namespace wek::gige
