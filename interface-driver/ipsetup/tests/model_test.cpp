// The set-up program's model: load estimate and link rules, record texts, the grouping by
// adapter, the device list read, and the driver settings file.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <fstream>

#include "model/device_list.h"
#include "model/driver_settings.h"
#include "model/load_estimate.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/unprivileged.h"

namespace wek::ipsetup {
namespace {

// Builds a record with only the type, the adapter MAC and the serial set, so each test fills in
// just the fields it checks; the adapter MAC decides the group in groupByAdapter and the serial
// the order inside it.
DeviceInfo camera(std::uint32_t type, std::uint64_t adapterMac = 1, std::uint32_t serial = 1) {
  DeviceInfo r;
  r.type = type;
  r.nic.mac = adapterMac;
  r.serial = serial;
  return r;
}

// Delays of 180 and 500 give the same 7.0 for type 0x0100, so the load stays at the value of the
// largest delay tested instead of falling further; the 1e-9 tolerance means the values must match
// up to rounding.
TEST(IpsetupLoadEstimate, CameraLoadFollowsTheTablesAndInterpolates) {
  struct Case {
    std::uint32_t type, delay;
    double load;
  } cases[] = {
      {0x0100, 0, 65.1}, {0x0100, 40, 26.6}, {0x0100, 50, 23.0}, {0x0100, 180, 7.0}, {0x0100, 500, 7.0},
      {0x1020, 0, 96.6}, {0x1020, 10, 77.2}, {0x1020, 170, 8.5},  {0x1020, 181, 8.0}, {0x0240, 160, 8.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(cameraLoad(c.type, c.delay), c.load, 1e-9) << c.type << "@" << c.delay;
}

// Two 0x0100 cameras at delay 50 load 23.0 each (as in the table above): 46.00 summed, 23.00 when
// synchronised; an empty list gives 0 even when synchronised.
TEST(IpsetupLoadEstimate, SumsCamerasAndAveragesWhenSynchronised) {
  const std::vector<DeviceInfo> two{camera(0x0100), camera(0x0100)};
  EXPECT_EQ(estimateText(estimateThroughput(two, 50, false)), "46.00 MBytes/s");
  EXPECT_EQ(estimateText(estimateThroughput(two, 50, true)), "23.00 MBytes/s");
  EXPECT_EQ(estimateThroughput({}, 50, true), 0.0);
}

TEST(IpsetupLoadEstimate, LinkLimitsAndLevels) {
  struct Case {
    std::uint32_t speed;
    double load;
    LoadLevel level;
  } cases[] = {
      {1000, 96.6, LoadLevel::Fine},      {1000, 96.61, LoadLevel::Close},     {1000, 115.6, LoadLevel::Close},
      {1000, 115.61, LoadLevel::Exceeded}, {10000, 966.25, LoadLevel::Fine},   {10000, 1156.25, LoadLevel::Close},
      {10000, 1156.3, LoadLevel::Exceeded}, {100, 9.6, LoadLevel::Fine},       {100, 10.0, LoadLevel::Close},
  };
  // The camera below loads 96.6 at delay 0 (see the table test), equal to the Fine limit of a
  // gigabit link, so it only passes because equality counts as Fine.
  for (const auto& c : cases)
    EXPECT_EQ(judgeLoad(c.load, limitsForLink(c.speed)), c.level) << c.speed << " Mbit/s, " << c.load;
  // A single fast-type camera without delay fills a gigabit link exactly to the limit.
  EXPECT_EQ(judgeLoad(estimateThroughput({camera(0x1020)}, 0, false), limitsForLink(1000)), LoadLevel::Fine);
}

// Speeds under 1000 print whole Mb/s; from 1000 up they print Gb/s with three decimals, so 2500
// gives "2.500 Gb/s".
TEST(IpsetupLoadEstimate, LinkTexts) {
  struct Case {
    std::uint32_t speed;
    const char* text;
  } cases[] = {{100, "Bandwidth: 100 Mb/s"}, {999, "Bandwidth: 999 Mb/s"}, {1000, "Bandwidth: 1.000 Gb/s"},
               {10000, "Bandwidth: 10.000 Gb/s"}, {2500, "Bandwidth: 2.500 Gb/s"}};
  for (const auto& c : cases) EXPECT_EQ(bandwidthText(c.speed), c.text);
  EXPECT_FALSE(isJumboMtu(1500));
  EXPECT_TRUE(isJumboMtu(9000));
  std::vector<DeviceInfo> cams{camera(0), camera(0)};
  cams[0].nic.speedMbit = 10000;
  cams[1].nic.speedMbit = 100;
  // The slowest link is the minimum speed over the cameras, here 100 of 10000 and 100.
  EXPECT_EQ(slowestLink(cams), 100u);
  cams[1].deviceAddress = inet_addr("192.0.2.7");
  EXPECT_EQ(slowLinkWarning(cams[1]).value_or(""), "Camera with IP: 192.0.2.7\nNIC connection established with 100 MBit/s");
  // The 10000 Mbit/s camera gets no warning, only the 100 Mbit/s one does.
  EXPECT_FALSE(slowLinkWarning(cams[0]));
}

TEST(IpsetupRecordTexts, AddressesMasksMacsAndTypes) {
  EXPECT_EQ(dottedAddress(inet_addr("192.0.2.10")), "192.0.2.10");
  EXPECT_EQ(prefixLength(inet_addr("255.255.255.0")), 24);
  EXPECT_EQ(prefixLength(0), 0);
  DeviceInfo r;
  r.macHigh = 0x000B;
  r.macLow = 0x2A000001;
  // Each MAC byte is written in hex without leading zeros and only the first gets "0x": high
  // 0x000B and low 0x2A000001 give 0x0-b-2a-0-0-1.
  EXPECT_EQ(cameraMacText(r), "0x0-b-2a-0-0-1");
  struct Case {
    std::uint32_t type;
    const char* name;
  } types[] = {{0x0100, "wek.T584VR"}, {0x0220, "wek.M742"},      {0x0240, "wek.N591"},
               {0x0260, "wek.P268"},   {0x1000, "wek.tarvel"},    {0x1010, "wek.tarvel"},
               {0x1020, "wek.tarvel cs"}, {0x1400, "wek.huvrel"}, {0x1234, "unknown type"}};
  // 0x1000 and 0x1010 share one name, and a type in no row gives "unknown type".
  for (const auto& t : types) EXPECT_EQ(cameraTypeName(t.type, 0), t.name);
  std::strcpy(r.version, "GigE Gen2 / USB 2.0");
  // Only the "USB 2.0" version text counts as the older generation; "USB 3.0" does not.
  EXPECT_TRUE(isOlderGeneration(r));
  std::strcpy(r.version, "GigE Gen2 / USB 3.0");
  EXPECT_FALSE(isOlderGeneration(r));
}

TEST(IpsetupRecordTexts, CameraOutsideTheAdapterNetwork) {
  struct Case {
    const char *adapter, *adapterMask, *device, *deviceMask;
    bool outside;
  } cases[] = {
      {"192.0.2.1", "255.255.255.0", "192.0.2.10", "255.255.255.0", false},
      {"192.0.2.1", "255.255.255.0", "198.51.100.10", "255.255.255.0", true},
      // A wider camera mask gives another network part even inside the adapter's network.
      {"192.0.2.1", "255.255.255.0", "192.0.2.10", "255.255.0.0", true},
  };
  for (const auto& c : cases) {
    DeviceInfo r;
    r.adapterAddress = inet_addr(c.adapter);
    r.adapterMask = inet_addr(c.adapterMask);
    r.deviceAddress = inet_addr(c.device);
    r.deviceMask = inet_addr(c.deviceMask);
    EXPECT_EQ(outsideAdapterNetwork(r), c.outside) << c.device;
  }
}

TEST(IpsetupDeviceGroups, AdaptersInKeyTextOrderCamerasBySerial) {
  // 1b:.. sorts before 02:.. as text ("0x1b-..." < "0x2-..."), although its number is larger.
  const std::uint64_t macOf1b = 0x1bull << 40, macOf02 = 0x02ull << 40;
  // The MAC's top byte sits at bits 40 to 47, so these give the keys "0x1b-0-0-0-0-0" and
  // "0x2-0-0-0-0-0"; serials are given out of order to check the sort inside each group.
  auto groups = groupByAdapter({camera(0, macOf02, 5), camera(0, macOf1b, 9), camera(0, macOf02, 3),
                                camera(0, macOf1b, 1)});
  ASSERT_EQ(groups.size(), 2u);
  auto it = groups.begin();
  EXPECT_EQ(it->first, "0x1b-0-0-0-0-0");
  EXPECT_EQ(it->second.at(0).serial, 1u);
  EXPECT_EQ(it->second.at(1).serial, 9u);
  ++it;
  EXPECT_EQ(it->first, "0x2-0-0-0-0-0");
  EXPECT_EQ(it->second.at(0).serial, 3u);
  EXPECT_EQ(it->second.at(1).serial, 5u);
}

// A driver whose answer changes between the size query and the list: the answers a real
// driver gives when cameras come or go between the two calls.
struct ScriptedDriver {
  // Static so the plain function pointer in DriverApi can reach them; each case sets both before
  // reading the list.
  static inline std::uint64_t queried = 0;   // size the query reports
  static inline std::uint64_t known = 0;     // records known at the list call
  // A null list is the size query: it reports queried and asks for more data when that is
  // non-zero.
  static std::uint32_t call(void* list, std::uint64_t* size) {
    if (!list) {
      *size = queried;
      return queried ? kMoreData : 0;
    }
    // Writes only as many records as both the caller's buffer holds and the driver knows, like a
    // driver whose camera count changed.
    const std::uint64_t fit = std::min(*size / gvlink::kDeviceInfoSize, known);
    auto* records = static_cast<DeviceInfo*>(list);
    for (std::uint64_t i = 0; i < fit; ++i) records[i] = camera(0, 7, std::uint32_t(100 + i));
    *size = known * gvlink::kDeviceInfoSize;
    return fit == known ? 0 : kMoreData;
  }
};

TEST(IpsetupDeviceList, KeepsOnlyTheRecordsTheDriverWrote) {
  const auto size = gvlink::kDeviceInfoSize;
  struct Case {
    std::uint64_t queried, known;
    std::size_t listed;
  } cases[] = {
      {0, 0, 0},                    // nobody answers
      {3 * size, 3, 3},             // steady
      {3 * size, 1, 1},             // two went away: no phantom records
      {2 * size, 4, 2},             // two came: the room holds two
      {size / 2, 1, 1},             // a size that is not whole records is rounded up
      {(kMaxDevices + 1) * size, 1, 0},  // an absurd size is not allocated
  };
  for (const auto& c : cases) {
    ScriptedDriver::queried = c.queried;
    ScriptedDriver::known = c.known;
    DriverApi api;
    api.getDeviceList = &ScriptedDriver::call;
    const auto list = readDeviceList(api);
    ASSERT_EQ(list.size(), c.listed) << c.queried << "/" << c.known;
    // Serials 100, 101 and so on prove each kept record is one the driver wrote, in its order.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].serial, 100 + i);
  }
}

// env_ is declared before file_ and settings_, and members initialise in declaration order, so the
// settings path is taken inside the isolated environment.
class IpsetupSettings : public ::testing::Test {
 protected:
  std::string read() { return testsupport::read_text(file_); }
  // Binary mode keeps the "\r\n" line ends exactly as written.
  void store(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  testsupport::IsolatedEnvironment env_;
  std::filesystem::path file_ = driverSettingsPath();
  DriverSettings settings_{file_};
};

TEST_F(IpsetupSettings, PathIsInTheWekFolderAndTheFileIsCreated) {
  EXPECT_EQ(file_, env_.wek_folder() / "tq5_gvlink_param.ini");
  EXPECT_TRUE(std::filesystem::exists(file_));
}

// A missing key yields the fallback and stores it; "0x1f" reads as 31 and is stored back as
// "0x1F"; "0X1f", "abc" and "0xzz" read as 0; "12abc" keeps its leading digits, 12; a value past
// 32 bits is held at 0xFFFFFFFF.
TEST_F(IpsetupSettings, NumbersAreReadAndStoredBack) {
  struct Case {
    const char* stored;  // nullptr: key missing
    std::uint32_t value;
    const char* storedAfter;
  } cases[] = {
      {nullptr, 17, "EthernetFlags=17"}, {"17", 17, "EthernetFlags=17"},  {"0x1f", 31, "EthernetFlags=0x1F"},
      {"0X1f", 0, "EthernetFlags=0"},    {"abc", 0, "EthernetFlags=0"},   {"0xzz", 0, "EthernetFlags=0x0"},
      {"12abc", 12, "EthernetFlags=12"}, {"99999999999", 0xFFFFFFFF, "EthernetFlags=4294967295"},
  };
  for (const auto& c : cases) {
    store(c.stored ? std::string("[0x1-2-3-4-5-6]\r\nEthernetFlags=") + c.stored + "\r\n" : "");
    EXPECT_EQ(settings_.readFlags("0x1-2-3-4-5-6", kKeyFlags, 17), c.value) << (c.stored ? c.stored : "missing");
    // Reading also writes the value it returns back into the file, in the form shown.
    EXPECT_NE(read().find(c.storedAfter), std::string::npos) << read();
  }
  store("[a]\r\nEthernetPacketDelay=-5\r\n");
  // readInt accepts a negative value, unlike the flags.
  EXPECT_EQ(settings_.readInt("a", kKeyPacketDelay, 4000), -5);
}

TEST_F(IpsetupSettings, TruthValues) {
  struct Case {
    const char* stored;
    bool fallback, value;
  } cases[] = {{"1", false, true}, {"0", true, false}, {"true", false, true}, {"false", true, false},
               {"yes", false, false}, {"yes", true, true}, {nullptr, true, true}};
  for (const auto& c : cases) {
    store(c.stored ? std::string("[CamSync]\r\nMultiCameraSync=") + c.stored + "\r\n" : "");
    EXPECT_EQ(settings_.readBool(kSectionCamSync, kKeyMultiCameraSync, c.fallback), c.value);
    EXPECT_NE(read().find(std::string("MultiCameraSync=") + (c.value ? "1" : "0")), std::string::npos);
  }
}

TEST_F(IpsetupSettings, WritesKeepOtherSectionsAndAnUnreadableFileIsLeftAlone) {
  store("[Logging]\r\nLOGGING=0x00000003\r\n");
  EXPECT_TRUE(settings_.writeULong("0x1-2-3-4-5-6", kKeyPacketDelay, 5000));
  EXPECT_TRUE(settings_.writeBool(kSectionCamSync, kKeyMultiCameraSync, false));
  const auto text = read();
  EXPECT_NE(text.find("LOGGING=0x00000003"), std::string::npos);
  EXPECT_NE(text.find("EthernetPacketDelay=5000"), std::string::npos);
  EXPECT_NE(text.find("MultiCameraSync=0"), std::string::npos);

  // Root reads every file: the unreadable file is tried as an ordinary user, in a folder of its own.
  EXPECT_TRUE(testsupport::run_unprivileged([] {
    testsupport::TempDir dir;
    const auto file = dir.path() / "tq5_gvlink_param.ini";
    std::ofstream(file, std::ios::binary) << "[a]\r\nEthernetHeartbeatTimoutMs=7\r\n";
    DriverSettings settings{file};
    // Permissions are removed only after DriverSettings was built on the file, so its construction
    // still saw a readable file.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    ASSERT_FALSE(std::ifstream(file).is_open()) << "the file is still readable";
    // With the file unreadable, writing reports failure and reading falls back to 12000.
    EXPECT_FALSE(settings.writeInt("a", kKeyHeartbeat, 1));
    EXPECT_EQ(settings.readInt("a", kKeyHeartbeat, 12000), 12000);
  }));
}

}  // namespace
}  // namespace wek::ipsetup
