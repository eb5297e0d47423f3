// The built driver against emulated cameras over real broadcast: two adapters in the
// test's own network namespace, each camera in a namespace of its own. Discovery, the
// device list as the IP set-up program reads it, FORCEIP (checked with tshark) and the
// handle checks of every entry point, all through the driver's exports.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "emulated_camera.h"
#include "loaded_driver.h"
#include "wek/gvlink/device_info.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gvlink {
namespace {

using testsupport::runCommand;

using PGet_Device_List = std::uint32_t (*)(void*, std::uint64_t*);
using PForce_Device_IP = std::uint32_t (*)(std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t);

// The result the tests expect from Get_Device_List whenever records exist but no buffer, or too
// small a buffer, was given.
constexpr std::uint32_t kBufferTooSmall = 0xA0000006;

std::uint32_t ipv4(const char* text) { return inet_addr(text); }

// The adapter's MAC number as `ip` shows the interface (first byte least significant).
std::uint64_t macOf(const std::string& interfaceName) {
  // In brief form the line is name, state, then the MAC, so the first colon found is the MAC's
  // first separator and the MAC starts two hex digits before it.
  const auto shown = runCommand({"ip", "-br", "link", "show", "dev", interfaceName});
  unsigned b[6] = {};
  const auto at = shown.output.find(':') - 2;
  // Returns 0 when six bytes cannot be read; the listing test rejects a zero MAC for that reason.
  if (std::sscanf(shown.output.c_str() + at, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
    return 0;
  std::uint64_t mac = 0;
  // Builds from the last byte down so b[0] ends least significant: 00:0b:2a:00:00:31 gives
  // 0x3100002A0B00.
  for (int i = 5; i >= 0; --i) mac = (mac << 8) | b[i];
  return mac;
}

// Waits (bounded) until `ip` shows the interface's operational state as UP.
bool waitUntilOperational(const std::string& interfaceName) {
  return wek::testsupport::wait_until(
      [&] {
        const auto shown = runCommand({"ip", "-br", "link", "show", "dev", interfaceName});
        // The brief state column is padded with spaces, so " UP " does not match inside other
        // words.
        return shown.output.find(" UP ") != std::string::npos;
      },
      wek::testsupport::kWaitLimit, std::chrono::milliseconds(100));
}

// The offset of the first byte in which two records differ, or -1.
int firstDifference(const void* a, const void* b) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  // Compares all kDeviceInfoSize bytes, padding included, which is why expectedRecord zeroes the
  // whole record before filling it.
  for (std::size_t i = 0; i < kDeviceInfoSize; ++i)
    if (x[i] != y[i]) return static_cast<int>(i);
  return -1;
}

class GvlinkNetwork : public test::LoadedDriverTest {
 protected:
  // Extends the base suite set-up, so the driver is already loaded and both exports are looked up
  // once for all tests.
  static void SetUpTestSuite() {
    LoadedDriverTest::SetUpTestSuite();
    // An ASSERT in the base set-up only leaves that function; without this check the exports would
    // be looked up on a driver that failed to load.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver_->bindVersion("WEK_GetVersionTQ5_Gvlink"));
    getDeviceList_ = driver_->function<PGet_Device_List>("Get_Device_List");
    forceDeviceIp_ = driver_->function<PForce_Device_IP>("Force_Device_IP");
    ASSERT_TRUE(getDeviceList_ && forceDeviceIp_);
  }

  // Identity options come first and test-specific options follow; the value returned is the
  // camera's id for stopCamera.
  int addCamera(int adapter, const char* address, const char* mac, const char* serial,
                std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--mac", mac, "--serial", serial};
    options.insert(options.end(), more.begin(), more.end());
    return test::startCamera(*harness_, adapter, address, std::move(options));
  }

  // A size query, then a fetch with room for four more records than reported; the returned size
  // trims the vector to the records actually written, e.g. three cameras give room for 7, size 3 *
  // kDeviceInfoSize, and 3 records.
  std::vector<DeviceInfo> list() {
    std::uint64_t size = 0;
    const std::uint32_t query = getDeviceList_(nullptr, &size);
    EXPECT_EQ(size % kDeviceInfoSize, 0u);
    // A non-empty list must report kBufferTooSmall to the query, an empty one 0.
    EXPECT_EQ(query, size ? kBufferTooSmall : 0u);
    // A pass of its own: a camera may come or go between the two calls.
    std::vector<DeviceInfo> records(size / kDeviceInfoSize + 4);
    std::uint64_t room = records.size() * kDeviceInfoSize;
    EXPECT_EQ(getDeviceList_(records.data(), &room), 0u);
    records.resize(room / kDeviceInfoSize);
    return records;
  }

  // Static because the driver is loaded once per suite; every test calls through the same
  // pointers.
  static inline PGet_Device_List getDeviceList_ = nullptr;
  static inline PForce_Device_IP forceDeviceIp_ = nullptr;
};

// The record the set-up program must read for a camera the emulator describes with its
// defaults and the given identity.
DeviceInfo expectedRecord(std::uint32_t macLow, const char* adapter, const char* device, std::uint32_t serial,
                          std::uint64_t adapterMac, std::uint32_t speed, const std::string& interfaceName) {
  DeviceInfo r;
  // Zeroes padding and unused text bytes, which firstDifference compares.
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  // The key is the MAC's low four bytes: 00:0b:2a:00:00:03 gives 0x2A000003, with 0x000B as
  // macHigh.
  r.key = macLow;
  r.adapterAddress = ipv4(adapter);
  r.adapterMask = ipv4("255.255.255.0");
  r.deviceAddress = ipv4(device);
  r.deviceMask = ipv4("255.255.255.0");
  r.nic.speedMbit = speed;
  r.nic.mtu = 1500;
  r.nic.status = kNicOperational;
  r.nic.mac = adapterMac;
  // The interface name must fit both text fields, or strcpy runs past them.
  std::strcpy(r.nic.description, interfaceName.c_str());
  std::strcpy(r.nic.interfaceDescription, interfaceName.c_str());
  r.nic.interfaceDescriptionLength = static_cast<std::uint32_t>(interfaceName.size());
  std::strcpy(r.version, "GigE Gen2 / USB 3.0");
  r.macHigh = 0x000B;
  r.macLow = macLow;
  std::strcpy(r.manufacturerInfo, "emulated camera");
  r.serial = serial;
  r.type = 0x0240;
  return r;
}

// Cameras are added out of serial order and across both adapters, so the expected order can only
// come from sorting by serial.
TEST_F(GvlinkNetwork, ListsTheCamerasOfTwoAdaptersByteForByteSortedBySerial) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  const int b = harness_->addAdapter({"198.51.100.1", 24, 1500});
  // The kernel reports a new link operational a moment after its carrier came up.
  ASSERT_TRUE(waitUntilOperational(harness_->adapterName(a))) << "adapter a to be operational";
  ASSERT_TRUE(waitUntilOperational(harness_->adapterName(b))) << "adapter b to be operational";
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:03", "30");
  addCamera(b, "198.51.100.10", "00:0b:2a:00:00:01", "10");
  addCamera(a, "192.0.2.11", "00:0b:2a:00:00:02", "20");

  // The size query, then a list with room for two of the three.
  std::uint64_t size = 0;
  // A null buffer is only a size query: three cameras give three records' worth of bytes.
  EXPECT_EQ(getDeviceList_(nullptr, &size), kBufferTooSmall);
  EXPECT_EQ(size, 3 * kDeviceInfoSize);
  std::vector<std::uint8_t> room(3 * kDeviceInfoSize, 0xEE);
  // Two and a half records of room: only whole records may be written, so everything from the
  // third record on must keep its 0xEE fill, and the full size comes back.
  size = 2 * kDeviceInfoSize + kDeviceInfoSize / 2;
  EXPECT_EQ(getDeviceList_(room.data(), &size), kBufferTooSmall);
  EXPECT_EQ(size, 3 * kDeviceInfoSize);
  for (std::size_t i = 2 * kDeviceInfoSize; i < room.size(); ++i) ASSERT_EQ(room[i], 0xEE) << "byte " << i;

  // A fresh list, so the byte checks below do not rest on the partial call.
  const auto records = list();
  ASSERT_EQ(records.size(), 3u);
  const std::string wa = harness_->adapterName(a), wb = harness_->adapterName(b);
  // veth reports its own link speed; the record takes what the interface says.
  const DeviceInfo want[] = {
      expectedRecord(0x2A000001, "198.51.100.1", "198.51.100.10", 10, macOf(wb), records[0].nic.speedMbit, wb),
      expectedRecord(0x2A000002, "192.0.2.1", "192.0.2.11", 20, macOf(wa), records[1].nic.speedMbit, wa),
      expectedRecord(0x2A000003, "192.0.2.1", "192.0.2.10", 30, macOf(wa), records[2].nic.speedMbit, wa),
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(want[i].nic.mac, 0u);
    EXPECT_EQ(firstDifference(&records[i], &want[i]), -1)
        << "serial " << records[i].serial << ", adapter status " << records[i].nic.status;
    // Only the first two records fitted in the partial buffer.
    if (i < 2) {
      EXPECT_EQ(firstDifference(room.data() + i * kDeviceInfoSize, &want[i]), -1) << "partial list";
    }
  }
}

TEST_F(GvlinkNetwork, CamerasThatStopAnsweringOrLoseTheirAdapterAreDropped) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  const int b = harness_->addAdapter({"198.51.100.1", 24, 1500});
  const int first = addCamera(a, "192.0.2.10", "00:0b:2a:00:00:11", "1");
  addCamera(a, "192.0.2.11", "00:0b:2a:00:00:12", "2");
  addCamera(b, "198.51.100.10", "00:0b:2a:00:00:13", "3");
  ASSERT_EQ(list().size(), 3u);

  // After this camera stops answering, the next discovery must leave it out while the other two
  // keep their order.
  harness_->stopCamera(first);
  auto records = list();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].serial, 2u);
  EXPECT_EQ(records[1].serial, 3u);

  // Flushing adapter b's address makes its camera drop from the list though the camera still runs.
  ASSERT_EQ(runCommand({"ip", "addr", "flush", "dev", harness_->adapterName(b)}).exitCode, 0);
  records = list();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].serial, 2u);
}

TEST_F(GvlinkNetwork, OnlyWholeAcknowledgesOfThisDriversCamerasAreListed) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  // Of the acknowledge sizes 255, 256 and 257, only 256 is expected listed; the other type and
  // version are expected left out.
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:21", "255", {"--ack-size", "255"});
  addCamera(a, "192.0.2.11", "00:0b:2a:00:00:22", "256", {"--ack-size", "256"});
  addCamera(a, "192.0.2.12", "00:0b:2a:00:00:23", "257", {"--ack-size", "257"});
  addCamera(a, "192.0.2.13", "00:0b:2a:00:00:24", "250", {"--type", "0x0250"});
  addCamera(a, "192.0.2.14", "00:0b:2a:00:00:25", "3", {"--version", "GigE Gen3"});
  // Its acknowledge goes to broadcast; it is expected listed, first by serial.
  addCamera(a, "192.0.2.15", "00:0b:2a:00:00:26", "100", {"--type", "0x0100", "--broadcast-ack", "1"});
  const auto records = list();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].serial, 100u) << "a broadcast acknowledge reaches the adapter's socket";
  EXPECT_EQ(records[1].serial, 256u);
}

TEST_F(GvlinkNetwork, NoCameraIsAnEmptyListOfSizeZero) {
  harness_->addAdapter({"192.0.2.1", 24, 1500});
  // A buffer with room and a nonzero size still gets 0 and size 0 when nothing answers.
  std::uint64_t size = 12345;
  std::vector<std::uint8_t> room(size);
  EXPECT_EQ(getDeviceList_(room.data(), &size), 0u);
  EXPECT_EQ(size, 0u);
  size = 0;
  EXPECT_EQ(getDeviceList_(nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
}

TEST_F(GvlinkNetwork, ForceIpSendsTheStandardCommandAndTheNextListShowsTheAddress) {
  // Skips instead of failing where tshark cannot decode the capture.
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:31", "7");
  ASSERT_EQ(list().size(), 1u);

  testsupport::TempDir dir;
  const std::string pcap = (dir.path() / "forceip.pcap").string();
  testsupport::BackgroundProcess capture({"tshark", "-i", harness_->adapterName(a), "-f",
                                          "udp port 3956", "-w", pcap});
  // Waits for the capture to run so the FORCEIP packets are not missed.
  ASSERT_TRUE(capture.waitForOutput("Capture started"));
  // The key is the low four MAC bytes of 00:0b:2a:00:00:31.
  EXPECT_EQ(forceDeviceIp_(0x2A000031, ipv4("192.0.2.77"), ipv4("255.255.255.0"), ipv4("192.0.2.254")), 0u);
  const auto records = list();
  // SIGINT lets tshark finish writing the file before it is read back.
  capture.stop(SIGINT);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].deviceAddress, ipv4("192.0.2.77"));

  const auto fields = runCommand({"tshark", "-r", pcap, "-Y", "gvcp.cmd.command == 0x0004", "-T", "fields",
                                  "-E", "separator=|", "-e", "ip.dst", "-e", "gvcp.cmd.forceip.macaddress",
                                  "-e", "gvcp.cmd.forceip.ip", "-e", "gvcp.cmd.forceip.subnetmask",
                                  "-e", "gvcp.cmd.forceip.defaultgateway", "-e", "udp.payload"});
  ASSERT_EQ(fields.exitCode, 0) << fields.output;
  // The command must go to the broadcast address, carrying the MAC, address, mask and gateway the
  // call was given.
  EXPECT_NE(fields.output.find("255.255.255.255|00:0b:2a:00:00:31|192.0.2.77|255.255.255.0|192.0.2.254|"),
            std::string::npos)
      << fields.output;
  // The bytes after the header: reserved, MAC, reserved, address, reserved, mask, reserved, gateway.
  const std::string payload =
      "4211000400380002"
      "0000" "000b2a000031" "000000000000000000000000" "c000024d"
      "000000000000000000000000" "ffffff00" "000000000000000000000000" "c00002fe";
  EXPECT_NE(fields.output.find(payload), std::string::npos) << fields.output;
  // The camera's reply is expected from an address in the adapter's subnet.
  const auto ack = runCommand({"tshark", "-r", pcap, "-Y", "gvcp.ack == 0x0005", "-T", "fields", "-e", "ip.src"});
  EXPECT_NE(ack.output.find("192.0.2."), std::string::npos)
      << "the camera acknowledged: " << ack.output << runCommand({"tshark", "-r", pcap}).output;
}

TEST_F(GvlinkNetwork, ForceIpRefusalsAndTheSilentCamera) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  // This camera never acknowledges FORCEIP and keeps its address even if it received it.
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:41", "8", {"--silent-forceip", "1", "--forceip-takes-address", "0"});
  ASSERT_EQ(list().size(), 1u);
  struct Case {
    std::uint64_t key;
    std::uint32_t result;
  } refusals[] = {{0, 0xA0320002}, {0x12345678, 0x80322006}};
  for (const auto& c : refusals)
    EXPECT_EQ(forceDeviceIp_(c.key, ipv4("192.0.2.78"), ipv4("255.255.255.0"), 0), c.result) << std::hex << c.key;
  // No acknowledge: the wait runs out and the result is still 0; the camera keeps its address.
  EXPECT_EQ(forceDeviceIp_(0x2A000041, ipv4("192.0.2.78"), ipv4("255.255.255.0"), 0), 0u);
  const auto records = list();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].deviceAddress, ipv4("192.0.2.10"));
}

TEST_F(GvlinkNetwork, OpenByAnAddressNoCameraHasFindsNothing) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:61", "9");
  // A 64-byte open block whose address sits at offset 40 in host byte order; all other bytes stay
  // zero.
  std::uint8_t open[64] = {};
  const std::uint32_t hostOrder = ntohl(ipv4("192.0.2.99"));
  std::memcpy(open + 40, &hostOrder, 4);
  HANDLE handle = nullptr;
  // No camera has that address, so the open fails with the same result as an unknown ForceIP key
  // and leaves the handle null.
  EXPECT_EQ(driver_->Open_Cam_Ext(0, &handle, open), 0x80322006u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(list().size(), 1u) << "the open's discovery found the camera";
}

}  // namespace
}  // namespace wek::gvlink
