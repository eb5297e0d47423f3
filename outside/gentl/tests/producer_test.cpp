// The simulated producer driven through its GenTL functions, loaded by file name as a
// consumer loads a producer, with node maps built by the runtime from the XML each camera
// holds at its "local:" URL.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "wek/genicam/genapi.h"
#include "wek/gentl/gentl.h"
#include "wek/gentl/simproducer.h"
#include "wek/platform/process.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using namespace GenTL;

namespace {

// GENTL_FUNCTIONS expands this once per function, each time yielding the stringized name and a
// comma. The array therefore holds one name per function in the list, 64 of them according to
// ExportsTheStandardFunctionSet.
#define WEK_GENTL_NAME(name, args) #name,
const char* const kFunctionNames[] = {GENTL_FUNCTIONS(WEK_GENTL_NAME)};
#undef WEK_GENTL_NAME

// The producer's functions, bound by name.
struct Producer {
// Each expansion declares a pointer of the function's own P-prefixed type. It stays null when the
// library did not load or lacks the symbol.
#define WEK_GENTL_MEMBER(name, args) P##name name = nullptr;
  GENTL_FUNCTIONS(WEK_GENTL_MEMBER)
#undef WEK_GENTL_MEMBER
  PWekSim_Reset Reset = nullptr;
  PWekSim_RemoveAllCameras RemoveAllCameras = nullptr;
  PWekSim_AddCamera AddCamera = nullptr;
  PWekSim_RemoveCamera RemoveCamera = nullptr;
  PWekSim_SetFault SetFault = nullptr;
  PWekSim_SetPortUrls SetPortUrls = nullptr;
  PWekSim_SetManualMode SetManualMode = nullptr;
  PWekSim_Step Step = nullptr;
  PWekSim_ReadRegister ReadRegister = nullptr;
  PWekSim_WriteRegister WriteRegister = nullptr;
  PWekSim_GetCounter GetCounter = nullptr;
  // This is the dlopen handle. It is null when loading failed, and SetUp then reports the reason
  // through dlerror.
  void* lib = nullptr;

  // A function-local static, so the library is loaded on the first call and every test in the
  // process shares these bindings and the simulator state behind them.
  static Producer& instance() {
    static Producer p;
    return p;
  }

 private:
  // Loads the .cti from the test binary directory. RTLD_NOW resolves every symbol at load time
  // instead of on first call. RTLD_LOCAL keeps the producer's symbols out of the global namespace.
  // On failure, every pointer stays null.
  Producer() {
    fs::path path = wek::testsupport::bin_dir() / "wek_simproducer.cti";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
// Binds each GenTL function by its exact exported name. The simulator extras below are looked up
// with the "WekSim_" prefix.
#define WEK_GENTL_BIND(name, args) name = reinterpret_cast<P##name>(dlsym(lib, #name));
    GENTL_FUNCTIONS(WEK_GENTL_BIND)
#undef WEK_GENTL_BIND
#define WEK_SIM_BIND(name) name = reinterpret_cast<PWekSim_##name>(dlsym(lib, "WekSim_" #name));
    WEK_SIM_BIND(Reset)
    WEK_SIM_BIND(RemoveAllCameras)
    WEK_SIM_BIND(AddCamera)
    WEK_SIM_BIND(RemoveCamera)
    WEK_SIM_BIND(SetFault)
    WEK_SIM_BIND(SetPortUrls)
    WEK_SIM_BIND(SetManualMode)
    WEK_SIM_BIND(Step)
    WEK_SIM_BIND(ReadRegister)
    WEK_SIM_BIND(WriteRegister)
    WEK_SIM_BIND(GetCounter)
#undef WEK_SIM_BIND
  }
};

// The device's remote port as the runtime's port: failures throw, so a feature access
// that needs a failed register access fails.
class GentlPort : public GenApi::IPort {
 public:
  // Holds a reference to the Producer, which is a process-wide static and so outlives any port.
  GentlPort(Producer& g, PORT_HANDLE h) : g_(g), h_(h) {}
  // A null port handle is reported as not available. Any other handle is reported as read-write,
  // so refusals such as locked parameters come back from the producer as errors.
  GenApi::EAccessMode GetAccessMode() const override { return h_ ? GenApi::RW : GenApi::NA; }
  // n carries the requested length in and the transferred length out. A short transfer is treated
  // like an error code, so GenApi never works on a partly filled buffer.
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t n = static_cast<size_t>(length);
    GC_ERROR e = g_.GCReadPort(h_, static_cast<uint64_t>(address), buffer, &n);
    if (e != GC_ERR_SUCCESS || n != static_cast<size_t>(length))
      throw GenApi::RuntimeException("GCReadPort failed: " + std::to_string(e));
  }
  // Same contract as Read. A refused write, for example GC_ERR_ACCESS_DENIED while TLParamsLocked
  // is set, becomes a thrown RuntimeException.
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t n = static_cast<size_t>(length);
    GC_ERROR e = g_.GCWritePort(h_, static_cast<uint64_t>(address), buffer, &n);
    if (e != GC_ERR_SUCCESS || n != static_cast<size_t>(length))
      throw GenApi::RuntimeException("GCWritePort failed: " + std::to_string(e));
  }

 private:
  Producer& g_;
  PORT_HANDLE h_;
};

// Runs an info query into a zeroed 1024-byte buffer. Any failure returns the text "<error>"
// instead of stopping the test, so callers can compare texts directly. A non-string result type is
// recorded as a test failure.
std::string infoText(const std::function<GC_ERROR(INFO_DATATYPE*, void*, size_t*)>& query) {
  char buf[1024] = {};
  size_t n = sizeof(buf);
  INFO_DATATYPE t = INFO_DATATYPE_UNKNOWN;
  if (query(&t, buf, &n) != GC_ERR_SUCCESS) return "<error>";
  EXPECT_EQ(t, INFO_DATATYPE_STRING);
  return buf;
}

// This is where a description lives: its file name plus its hexadecimal register address and byte
// size on the port.
struct LocalUrl {
  std::string file;
  uint64_t address = 0, size = 0;
};

// "local:[///]file;address;size[?SchemaVersion=...]", hexadecimal numbers.
LocalUrl parseLocalUrl(std::string url) {
  LocalUrl u;
  EXPECT_EQ(url.compare(0, 6, "local:"), 0) << url;
  url = url.substr(6);
  // The three slashes are optional, so "local:Camera.zip;…" parses the same way.
  if (url.compare(0, 3, "///") == 0) url = url.substr(3);
  size_t a = url.find(';'), b = url.find(';', a + 1), q = url.find('?');
  u.file = url.substr(0, a);
  u.address = std::stoull(url.substr(a + 1, b - a - 1), nullptr, 16);
  // With no '?', the size runs to the end of the text. Otherwise it stops before the query, so
  // "10000?Schema…" yields 0x10000.
  u.size = std::stoull(url.substr(b + 1, q == std::string::npos ? std::string::npos : q - b - 1), nullptr, 16);
  return u;
}

class ProducerTest : public ::testing::Test {
 protected:
  Producer& g = Producer::instance();
  TL_HANDLE tl = nullptr;
  IF_HANDLE iface = nullptr;
  std::vector<IF_HANDLE> openIfaces;

  // Reset before every test returns the simulator to the state the tests rely on: a single camera
  // 1001 on WEKSIM-IF0, as LifeCycleOfSystemInterfaceAndDevice checks.
  void SetUp() override {
    ASSERT_NE(g.lib, nullptr) << dlerror();
    ASSERT_NE(g.Reset, nullptr);
    g.Reset();
  }
  // Skipped when the library never loaded. GCCloseLib's result is ignored because a test may
  // already have closed the library.
  void TearDown() override {
    if (!g.lib) return;
    g.GCCloseLib();  // closes whatever a failed test left open
    g.Reset();
  }

  // The order is required: TLOpen answers GC_ERR_NOT_INITIALIZED before GCInitLib, and the
  // interface list must be updated before TLOpenInterface can find "WEKSIM-IF0". A failing ASSERT
  // ends only this helper, so callers check the handles they need.
  void openSystem() {
    ASSERT_EQ(g.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(g.TLOpen(&tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(g.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
    openInterface("WEKSIM-IF0");
  }
  void openInterface(const char* id) {
    ASSERT_EQ(g.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    // The device list must be refreshed before IFOpenDevice can resolve an ID on this interface.
    ASSERT_EQ(g.IFUpdateDeviceList(iface, &changed, 100), GC_ERR_SUCCESS);
  }
  // Builds the ID from the serial, for example 1001 gives "WEKSIM-1001". Opens with exclusive
  // access. The expected code lets tests check refusals, and the handle is returned as the
  // producer left it, null if it was never set.
  DEV_HANDLE openDevice(uint32_t serial, GC_ERROR expected = GC_ERR_SUCCESS) {
    DEV_HANDLE d = nullptr;
    std::string id = "WEKSIM-" + std::to_string(serial);
    EXPECT_EQ(g.IFOpenDevice(iface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &d), expected);
    return d;
  }
  PORT_HANDLE portOf(DEV_HANDLE d) {
    PORT_HANDLE p = nullptr;
    EXPECT_EQ(g.DevGetPort(d, &p), GC_ERR_SUCCESS);
    return p;
  }
  // The description as a consumer fetches it: URL details when offered, else the URL text.
  std::string fetchXml(PORT_HANDLE port, std::string* fileName = nullptr) {
    // Two paths. If the producer reports at least one URL, URL 0 is described through the per-URL
    // info queries and cross-checked against its parsed text. Otherwise the single URL text from
    // GCGetPortURL is parsed.
    uint32_t urls = 0;
    LocalUrl u;
    if (g.GCGetNumPortURLs(port, &urls) == GC_ERR_SUCCESS && urls > 0) {
      INFO_DATATYPE t;
      // n is 8 because address and size are uint64 values. It is reset before each query because
      // every call overwrites it.
      size_t n = 8;
      EXPECT_EQ(g.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &t, &u.address, &n), GC_ERR_SUCCESS);
      EXPECT_EQ(t, INFO_DATATYPE_UINT64);
      n = 8;
      EXPECT_EQ(g.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &t, &u.size, &n), GC_ERR_SUCCESS);
      u.file = infoText([&](INFO_DATATYPE* t2, void* b, size_t* s) { return g.GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, t2, b, s); });
      LocalUrl fromText = parseLocalUrl(
          infoText([&](INFO_DATATYPE* t2, void* b, size_t* s) { return g.GCGetPortURLInfo(port, 0, URL_INFO_URL, t2, b, s); }));
      EXPECT_EQ(fromText.address, u.address);
      EXPECT_EQ(fromText.size, u.size);
    } else {
      char url[1024] = {};
      size_t n = sizeof(url);
      EXPECT_EQ(g.GCGetPortURL(port, url, &n), GC_ERR_SUCCESS);
      u = parseLocalUrl(url);
    }
    if (fileName) *fileName = u.file;
    // Reads the whole description in one port read of exactly u.size bytes. A shorter transfer is
    // recorded as a failure.
    std::string xml(u.size, '\0');
    size_t n = u.size;
    EXPECT_EQ(g.GCReadPort(port, u.address, xml.data(), &n), GC_ERR_SUCCESS);
    EXPECT_EQ(n, u.size);
    return xml;
  }
  // Chooses the loader by file extension. The port adapter is stored in the caller's unique_ptr so
  // it stays alive as long as the map that reads and writes through it.
  GenApi::CNodeMapRef nodeMap(PORT_HANDLE port, std::unique_ptr<GentlPort>& adapter) {
    std::string file;
    std::string xml = fetchXml(port, &file);
    GenApi::CNodeMapRef map;
    // The length check keeps substr in range. For example, "Camera.zip" ends in ".zip" and takes
    // the ZIP loader.
    if (file.size() > 4 && file.substr(file.size() - 4) == ".zip") map._LoadXMLFromZIPData(xml.data(), xml.size());
    else map._LoadXMLFromString(xml);
    adapter = std::make_unique<GentlPort>(g, port);
    EXPECT_TRUE(map._Connect(adapter.get()));
    return map;
  }
  template <typename T>
  static T* node(GenApi::CNodeMapRef& m, const char* name) {
    auto* n = dynamic_cast<T*>(m._GetNode(name));
    EXPECT_NE(n, nullptr) << name;
    return n;
  }
  // Resolves the entry by its symbolic name and writes that entry's integer value. The ASSERT
  // stops before a missing entry is dereferenced.
  static void setEnum(GenApi::CNodeMapRef& m, const char* name, const char* entry) {
    auto* e = node<GenApi::IEnumeration>(m, name);
    ASSERT_NE(e->GetEntryByName(entry), nullptr) << entry;
    e->SetIntValue(e->GetEntryByName(entry)->GetValue());
  }
};

TEST_F(ProducerTest, ExportsTheStandardFunctionSet) {
  EXPECT_EQ(std::size(kFunctionNames), 64u);
  for (const char* name : kFunctionNames) EXPECT_NE(dlsym(g.lib, name), nullptr) << name;
}

TEST_F(ProducerTest, LifeCycleOfSystemInterfaceAndDevice) {
  TL_HANDLE h = nullptr;
  // Before GCInitLib the system cannot be opened, while GCGetInfo below already answers.
  EXPECT_EQ(g.TLOpen(&h), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(
      infoText([&](INFO_DATATYPE* t, void* b, size_t* n) { return g.GCGetInfo(TL_INFO_TLTYPE, t, b, n); }), "Custom");
  openSystem();
  // Initialising a second time is refused while the library is in use.
  EXPECT_EQ(g.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(infoText([&](INFO_DATATYPE* t, void* b, size_t* n) { return g.TLGetInfo(tl, TL_INFO_ID, t, b, n); }),
            "WEKSIM");
  uint32_t count = 0;
  ASSERT_EQ(g.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(g.IFGetNumDevices(iface, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 1u);
  char id[1024] = {};
  size_t n = sizeof(id);
  ASSERT_EQ(g.IFGetDeviceID(iface, 0, id, &n), GC_ERR_SUCCESS);
  EXPECT_STREQ(id, "WEKSIM-1001");
  n = sizeof(id);
  // Only index 0 exists with one device, so index 1 is out of range.
  EXPECT_EQ(g.IFGetDeviceID(iface, 1, id, &n), GC_ERR_INVALID_INDEX);

  // The eight texts a driver reads when it finds a device.
  for (DEVICE_INFO_CMD cmd : {DEVICE_INFO_DISPLAYNAME, DEVICE_INFO_VERSION, DEVICE_INFO_ID, DEVICE_INFO_VENDOR,
                              DEVICE_INFO_MODEL, DEVICE_INFO_TLTYPE, DEVICE_INFO_USER_DEFINED_NAME,
                              DEVICE_INFO_SERIAL_NUMBER}) {
    std::string text = infoText(
        [&](INFO_DATATYPE* t, void* b, size_t* s) { return g.IFGetDeviceInfo(iface, "WEKSIM-1001", cmd, t, b, s); });
    EXPECT_NE(text, "<error>") << cmd;
  }
  EXPECT_EQ(infoText([&](INFO_DATATYPE* t, void* b, size_t* s) {
              return g.IFGetDeviceInfo(iface, "WEKSIM-1001", DEVICE_INFO_SERIAL_NUMBER, t, b, s);
            }),
            "1001");

  // A null handle asks the interface, which shows how the device looks from outside. A handle asks
  // the open device itself. The value starts at -1 so an unanswered query cannot pass.
  auto accessStatus = [&](DEV_HANDLE d) {
    int32_t v = -1;
    size_t s = sizeof(v);
    INFO_DATATYPE t = 0;
    GC_ERROR e = d ? g.DevGetInfo(d, DEVICE_INFO_ACCESS_STATUS, &t, &v, &s)
                   : g.IFGetDeviceInfo(iface, "WEKSIM-1001", DEVICE_INFO_ACCESS_STATUS, &t, &v, &s);
    EXPECT_EQ(e, GC_ERR_SUCCESS);
    EXPECT_EQ(t, INFO_DATATYPE_INT32);
    return v;
  };
  EXPECT_EQ(accessStatus(nullptr), DEVICE_ACCESS_STATUS_READWRITE);
  DEV_HANDLE dev = openDevice(1001);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(accessStatus(dev), DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  // A second exclusive open is refused while the first handle is open.
  openDevice(1001, GC_ERR_RESOURCE_IN_USE);
  uint32_t streams = 0;
  ASSERT_EQ(g.DevGetNumDataStreams(dev, &streams), GC_ERR_SUCCESS);
  EXPECT_EQ(streams, 1u);
  ASSERT_EQ(g.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(g.DevClose(dev), GC_ERR_INVALID_HANDLE) << "a closed handle is refused, not used";
  EXPECT_EQ(accessStatus(nullptr), DEVICE_ACCESS_STATUS_READWRITE);
  // Counts 1 open, not 2: the refused second open is not counted.
  EXPECT_EQ(g.GetCounter(1001, "opens"), 1);
  EXPECT_EQ(g.GetCounter(1001, "closes"), 1);

  EXPECT_EQ(g.IFClose(iface), GC_ERR_SUCCESS);
  EXPECT_EQ(g.TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(g.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(g.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
}

TEST_F(ProducerTest, InfoQueriesReportSizeAndRefuseSmallBuffers) {
  openSystem();
  size_t n = 0;
  INFO_DATATYPE t = 0;
  // A null buffer asks only for the size: n becomes 4, which is "WEK" plus its terminator.
  ASSERT_EQ(g.TLGetInfo(tl, TL_INFO_VENDOR, &t, nullptr, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 4u);  // "WEK" and its terminator
  char small[2];
  n = sizeof(small);
  // A too-small buffer is refused, and n still reports the 4 bytes that are needed.
  EXPECT_EQ(g.TLGetInfo(tl, TL_INFO_VENDOR, &t, small, &n), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(g.GCReadPort(reinterpret_cast<PORT_HANDLE>(0x1234), 0, small, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(g.TLOpenInterface(tl, "NOPE", &iface), GC_ERR_INVALID_ID);
  GC_ERROR last = 0;
  char text[256];
  n = sizeof(text);
  // Three calls failed in turn. The last error is the most recent one, GC_ERR_INVALID_ID, not the
  // earlier buffer or handle failures.
  ASSERT_EQ(g.GCGetLastError(&last, text, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(last, GC_ERR_INVALID_ID);
}

// Each thread reads back its own last error, whatever other threads failed meanwhile, and
// a thread that never failed reads success; threads come and go in numbers, as the
// acquisition threads of a consumer do.
TEST_F(ProducerTest, LastErrorIsKeptPerThread) {
  openSystem();
  auto lastError = [&] {
    // Starts at -1 so a call that leaves the code unset cannot pass as success.
    GC_ERROR last = -1;
    char text[256];
    size_t n = sizeof(text);
    EXPECT_EQ(g.GCGetLastError(&last, text, &n), GC_ERR_SUCCESS);
    return std::make_pair(last, std::string(text));
  };
  EXPECT_EQ(g.TLOpenInterface(tl, "NOPE", &iface), GC_ERR_INVALID_ID);
  const auto mine = lastError();
  EXPECT_EQ(mine.first, GC_ERR_INVALID_ID);
  // Five rounds of 40 threads make 200 threads. Even-numbered threads never fail and must read
  // success. Odd-numbered threads fail with a bogus handle and must read back exactly that
  // failure.
  for (int round = 0; round < 5; ++round) {
    std::vector<wek::testsupport::BoundedThread> threads;
    for (int i = 0; i < 40; ++i)
      threads.emplace_back("a thread reading its last error", [&, i] {
        if (i % 2 == 0) {
          EXPECT_EQ(lastError().first, GC_ERR_SUCCESS);
          return;
        }
        size_t n = 0;
        EXPECT_EQ(g.GCReadPort(reinterpret_cast<PORT_HANDLE>(0x1234), 0, nullptr, &n),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(lastError().first, GC_ERR_INVALID_HANDLE);
      });
    for (auto& t : threads) t.join();
  }
  // After all the threads, this thread still sees its own code and text unchanged.
  EXPECT_EQ(lastError(), mine);
}

struct ModelCase {
  const char* model;
  uint32_t flags;
};

class ProducerModelTest : public ProducerTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ProducerModelTest, NodeMapFromTheLocalUrlReadsAndWritesFeatures) {
  g.RemoveAllCameras();
  // Clearing all cameras first makes 2001 the only device, so interface 0 lists just the model
  // under test.
  ASSERT_EQ(g.AddCamera(GetParam().model, 2001, nullptr, GetParam().flags), WEKSIM_OK);
  openSystem();
  DEV_HANDLE dev = openDevice(2001);
  ASSERT_NE(dev, nullptr);
  std::unique_ptr<GentlPort> adapter;
  GenApi::CNodeMapRef map = nodeMap(portOf(dev), adapter);
  ASSERT_TRUE(map._IsLoaded());

  EXPECT_EQ(node<GenApi::IString>(map, "DeviceSerialNumber")->GetValue(), "2001");
  EXPECT_EQ(node<GenApi::IString>(map, "DeviceVendorName")->GetValue(), "WEK");
  auto* pf = node<GenApi::IEnumeration>(map, "PixelFormat");
  EXPECT_EQ(pf->GetCurrentEntry()->GetSymbolic(), "Mono12");
  auto* width = node<GenApi::IInteger>(map, "Width");
  // Defaults for a fresh camera: width 1024 with a maximum of 2048.
  EXPECT_EQ(width->GetValue(), 1024);
  EXPECT_EQ(width->GetMax(), 2048);
  width->SetValue(640);
  uint32_t raw = 0;
  // Reads the Width register at 0x0100 directly, bypassing the node map, to confirm that the
  // feature write reached the simulated device.
  ASSERT_EQ(g.ReadRegister(2001, 0x0100, &raw, 4), WEKSIM_OK);
  EXPECT_EQ(raw, 640u);
  // Mono12 takes two bytes per pixel, so 640 × 1024 × 2 = 1,310,720. After switching to Mono8 it
  // halves to 655,360.
  EXPECT_EQ(node<GenApi::IInteger>(map, "PayloadSize")->GetValue(), 640 * 1024 * 2);
  setEnum(map, "PixelFormat", "Mono8");
  EXPECT_EQ(node<GenApi::IInteger>(map, "PayloadSize")->GetValue(), 640 * 1024);
  auto* exposure = node<GenApi::IFloat>(map, "ExposureTime");
  exposure->SetValue(2500.0);
  EXPECT_DOUBLE_EQ(exposure->GetValue(), 2500.0);
  EXPECT_EQ(exposure->GetUnit(), "us");

  bool timestamp = std::string(GetParam().model) == "timestamp";
  bool swir = std::string(GetParam().model) == "swir";
  // Only the timestamp model describes WEKTimestamp, and only the swir model describes NUCMode.
  // The other models must lack these nodes.
  EXPECT_EQ(map._GetNode("WEKTimestamp") != nullptr, timestamp);
  EXPECT_EQ(map._GetNode("NUCMode") != nullptr, swir);
  EXPECT_EQ(g.DevClose(dev), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Models, ProducerModelTest,
                         ::testing::Values(ModelCase{"mono", 0}, ModelCase{"timestamp", 0}, ModelCase{"swir", 0},
                                           ModelCase{"mono", WEKSIM_FLAG_ZIPPED_XML},
                                           ModelCase{"timestamp", WEKSIM_FLAG_URL_ONLY},
                                           ModelCase{"swir", WEKSIM_FLAG_ZIPPED_XML | WEKSIM_FLAG_URL_ONLY}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           // Builds unique suffix names from the flags. For example, swir with
                           // both flags becomes "swir_zipped_url_only", and plain mono stays
                           // "mono".
                           std::string name = info.param.model;
                           if (info.param.flags & WEKSIM_FLAG_ZIPPED_XML) name += "_zipped";
                           if (info.param.flags & WEKSIM_FLAG_URL_ONLY) name += "_url_only";
                           return name;
                         });

TEST_F(ProducerTest, DescriptionsValidateAgainstTheGenApiSchema) {
  const fs::path src = WEK_SOURCE_ROOT;
  fs::path schema = src / ".." / "shared" / "genicam-schema" / "GenApiSchema_Version_1_1.xsd";
  // A missing schema or a missing xmllint skips the test instead of failing it.
  if (!fs::exists(schema)) GTEST_SKIP() << "GenApi schema not present at " << schema;
  if (!fs::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint not installed";
  wek::testsupport::TempDir dir;
  // Prepends the program path as argv[0]. Waits up to 30000 ms. value_or(-1) turns a missing exit
  // status into a nonzero, failing result.
  auto xmllint = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xmllint");
    auto r = wek::platform::spawn_program("/usr/bin/xmllint", args);
    EXPECT_TRUE(r.started);
    return wek::platform::wait_program(r.pid, 30000).value_or(-1);
  };
  // The fixture files themselves are well-formed.
  for (const char* f : {"camera_base.xml", "timestamp_features.xml", "swir_features.xml"}) {
    EXPECT_EQ(xmllint({"--noout", (src / "outside/gentl/xml" / f).string()}), 0) << f;
  }
  // What each camera model serves validates against the schema.
  g.RemoveAllCameras();
  // Pre-increment gives serials 3001, 3002 and 3003, and the loop below walks that same range.
  uint32_t serial = 3000;
  for (const char* model : {"mono", "timestamp", "swir"}) ASSERT_EQ(g.AddCamera(model, ++serial, nullptr, 0), WEKSIM_OK);
  openSystem();
  for (uint32_t s = 3001; s <= serial; ++s) {
    DEV_HANDLE dev = openDevice(s);
    ASSERT_NE(dev, nullptr);
    std::string xml = fetchXml(portOf(dev));
    fs::path file = dir.path() / ("camera" + std::to_string(s) + ".xml");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint reads it. Binary mode keeps the bytes unchanged.
    std::ofstream(file, std::ios::binary) << xml;
    EXPECT_EQ(xmllint({"--noout", "--schema", schema.string(), file.string()}), 0) << "camera " << s;
    g.DevClose(dev);
  }
}

// An open, acquiring stream with four announced buffers of the payload size.
struct Acquisition {
  DS_HANDLE ds = nullptr;
  EVENT_HANDLE event = nullptr;
  // This memory backs the announced buffers. It must stay alive while the producer may write into
  // it, that is, until revoke or stream close.
  std::vector<std::vector<uint8_t>> memory;
  // Handles are kept in announce order, so buffers[i] pairs with memory[i] and user pointer i + 1.
  std::vector<BUFFER_HANDLE> buffers;
};

class AcquisitionTest : public ProducerTest {
 protected:
  DEV_HANDLE dev = nullptr;
  std::unique_ptr<GentlPort> adapter;
  GenApi::CNodeMapRef map;
  Acquisition acq;

  // Defaults to 1001, the camera that Reset leaves. Subclasses change it in addCameras.
  uint32_t serial = 1001;
  // This hook runs after Reset and before the camera is put into manual mode and opened, so a
  // camera added here is the one the fixture opens.
  virtual void addCameras() {}

  void SetUp() override {
    ProducerTest::SetUp();
    addCameras();
    // In manual mode, images come only from Step. FreeRunningAndSoftwareTrigger turns it off to
    // get timed frames.
    g.SetManualMode(serial, 1);
    openSystem();
    dev = openDevice(serial);
    ASSERT_NE(dev, nullptr);
    map = nodeMap(portOf(dev), adapter);
    // Small images keep buffers small: 64 × 8 pixels at two bytes each is 1024 bytes in Mono12.
    node<GenApi::IInteger>(map, "Width")->SetValue(64);
    node<GenApi::IInteger>(map, "Height")->SetValue(8);
  }
  // Buffers are sized from PayloadSize at call time, so a pixel format chosen before start takes
  // effect. They are filled with 0xEE so unwritten bytes can be detected. The user pointer i + 1
  // is never null and ties frame 1 to buffer 0. With queue false, the buffers are only announced.
  void start(size_t count = 4, bool queue = true) {
    char id[64];
    size_t n = sizeof(id);
    ASSERT_EQ(g.DevGetDataStreamID(dev, 0, id, &n), GC_ERR_SUCCESS);
    ASSERT_EQ(g.DevOpenDataStream(dev, id, &acq.ds), GC_ERR_SUCCESS);
    size_t payload = static_cast<size_t>(node<GenApi::IInteger>(map, "PayloadSize")->GetValue());
    acq.memory.assign(count, std::vector<uint8_t>(payload, 0xEE));
    for (size_t i = 0; i < count; ++i) {
      BUFFER_HANDLE b = nullptr;
      ASSERT_EQ(g.DSAnnounceBuffer(acq.ds, acq.memory[i].data(), payload, reinterpret_cast<void*>(i + 1), &b),
                GC_ERR_SUCCESS);
      acq.buffers.push_back(b);
      if (queue) {
        ASSERT_EQ(g.DSQueueBuffer(acq.ds, b), GC_ERR_SUCCESS);
      }
    }
    ASSERT_EQ(g.GCRegisterEvent(acq.ds, EVENT_NEW_BUFFER, &acq.event), GC_ERR_SUCCESS);
    ASSERT_EQ(g.DSStartAcquisition(acq.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  }
  EVENT_NEW_BUFFER_DATA waitImage(uint64_t timeoutMs, GC_ERROR expected = GC_ERR_SUCCESS) {
    EVENT_NEW_BUFFER_DATA d{};
    size_t n = sizeof(d);
    EXPECT_EQ(g.EventGetData(acq.event, &d, &n, timeoutMs), expected);
    return d;
  }
  template <typename T>
  T bufferInfo(BUFFER_HANDLE b, BUFFER_INFO_CMD cmd, GC_ERROR expected = GC_ERR_SUCCESS) {
    T v{};
    size_t n = sizeof(v);
    INFO_DATATYPE t;
    EXPECT_EQ(g.DSGetBufferInfo(acq.ds, b, cmd, &t, &v, &n), expected) << cmd;
    return v;
  }
  void execute(const char* command) { node<GenApi::ICommand>(map, command)->Execute(); }
};

TEST_F(AcquisitionTest, ImagesFollowFormatSizeAndGate) {
  start();
  // Starting the stream alone is not enough. The camera also needs AcquisitionStart before Step
  // produces anything.
  EXPECT_EQ(g.Step(1001, 1), WEKSIM_ERR_NOT_STREAMING) << "no images before AcquisitionStart";
  execute("AcquisitionStart");
  EXPECT_EQ(g.GetCounter(1001, "acquisition_active"), 1);
  // Step returns how many images it produced.
  ASSERT_EQ(g.Step(1001, 2), 2);

  // This is wall-clock time in nanoseconds. The buffer timestamp must lie within 60 seconds of it.
  uint64_t before = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  for (uint64_t frame = 1; frame <= 2; ++frame) {
    EVENT_NEW_BUFFER_DATA d = waitImage(1000);
    ASSERT_EQ(d.BufferHandle, acq.buffers[frame - 1]) << "buffers are filled oldest first";
    EXPECT_EQ(d.pUserPointer, reinterpret_cast<void*>(frame));
    auto* base = bufferInfo<uint8_t*>(d.BufferHandle, BUFFER_INFO_BASE);
    ASSERT_EQ(base, acq.memory[frame - 1].data());
    EXPECT_EQ(bufferInfo<uint64_t>(d.BufferHandle, BUFFER_INFO_FRAMEID), frame);
    EXPECT_EQ(bufferInfo<size_t>(d.BufferHandle, BUFFER_INFO_WIDTH), 64u);
    EXPECT_EQ(bufferInfo<size_t>(d.BufferHandle, BUFFER_INFO_HEIGHT), 8u);
    EXPECT_EQ(bufferInfo<size_t>(d.BufferHandle, BUFFER_INFO_SIZE_FILLED), 64u * 8 * 2);
    EXPECT_EQ(bufferInfo<uint64_t>(d.BufferHandle, BUFFER_INFO_PIXELFORMAT), 0x01100005u);
    uint64_t ts = bufferInfo<uint64_t>(d.BufferHandle, BUFFER_INFO_TIMESTAMP_NS);
    EXPECT_GT(ts, before - 60'000'000'000ull);
    EXPECT_LT(ts, before + 60'000'000'000ull);
    // Samples rows 0 and 7 at columns 0, 21, 42 and 63. For example, x 63, y 7 and frame 2 give
    // (63 + 7 + 2) & 0xFFF = 72.
    for (size_t y = 0; y < 8; y += 7) {
      for (size_t x = 0; x < 64; x += 21) {
        uint16_t v;
        std::memcpy(&v, base + 2 * (y * 64 + x), 2);
        EXPECT_EQ(v, (x + y + frame) & 0xFFF) << x << "," << y;
      }
    }
    // Requeued so the buffer returns to the input pool for later frames.
    ASSERT_EQ(g.DSQueueBuffer(acq.ds, d.BufferHandle), GC_ERR_SUCCESS);
  }
  uint64_t delivered = 0;
  size_t n = sizeof(delivered);
  INFO_DATATYPE t;
  ASSERT_EQ(g.DSGetInfo(acq.ds, STREAM_INFO_NUM_DELIVERED, &t, &delivered, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(delivered, 2u);

  // Teardown order: stop the camera, stop the stream, discard the queues, revoke each buffer,
  // unregister the event, then close.
  execute("AcquisitionStop");
  EXPECT_EQ(g.Step(1001, 1), WEKSIM_ERR_NOT_STREAMING);
  EXPECT_EQ(g.DSStopAcquisition(acq.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  EXPECT_EQ(g.DSFlushQueue(acq.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE b : acq.buffers) EXPECT_EQ(g.DSRevokeBuffer(acq.ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(g.GCUnregisterEvent(acq.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  EXPECT_EQ(g.DSClose(acq.ds), GC_ERR_SUCCESS);
}

TEST_F(AcquisitionTest, PixelFormatsAndBufferSizes) {
  struct {
    const char* format;
    size_t bytes;
    uint16_t (*expect)(size_t x, size_t y, uint64_t n);
  } cases[] = {
      {"Mono8", 1, [](size_t x, size_t y, uint64_t n) { return uint16_t((x + y + n) & 0xFF); }},
      {"Mono10", 2, [](size_t x, size_t y, uint64_t n) { return uint16_t((x + y + n) & 0x3FF); }},
      {"Mono12msb", 2, [](size_t x, size_t y, uint64_t n) { return uint16_t(((x + y + n) & 0xFFF) << 4); }},
      {"Mono16", 2, [](size_t x, size_t y, uint64_t n) { return uint16_t((x + y + n) & 0xFFFF); }},
  };
  // Each case masks the x + y + frame pattern to its bit depth. Mono12msb shifts the 12 bits into
  // the high end of the 16-bit word.
  for (auto& c : cases) {
    setEnum(map, "PixelFormat", c.format);
    // A fresh Acquisition drops the previous round's handles and memory before start announces new
    // ones.
    acq = Acquisition{};
    start(1);
    execute("AcquisitionStart");
    ASSERT_EQ(g.Step(1001, 1), 1) << c.format;
    EVENT_NEW_BUFFER_DATA d = waitImage(1000);
    auto* base = bufferInfo<uint8_t*>(d.BufferHandle, BUFFER_INFO_BASE);
    EXPECT_EQ(bufferInfo<size_t>(d.BufferHandle, BUFFER_INFO_SIZE_FILLED), 64u * 8 * c.bytes) << c.format;
    EXPECT_FALSE(bufferInfo<bool8_t>(d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE));
    // This is the last pixel. For frame 1 the pattern is 63 + 7 + 1 = 71, so Mono12msb expects 71
    // << 4 = 1136.
    size_t x = 63, y = 7;
    // Two-byte pixels are assembled little-endian from consecutive bytes.
    uint16_t v = c.bytes == 1 ? base[y * 64 + x] : uint16_t(base[2 * (y * 64 + x)] | base[2 * (y * 64 + x) + 1] << 8);
    EXPECT_EQ(v, c.expect(x, y, 1)) << c.format;
    execute("AcquisitionStop");
    g.DSStopAcquisition(acq.ds, ACQ_STOP_FLAGS_KILL);
    ASSERT_EQ(g.DSClose(acq.ds), GC_ERR_SUCCESS) << "closing revokes what is still announced";
  }

  // A buffer smaller than the payload receives what fits and is marked incomplete.
  setEnum(map, "PixelFormat", "Mono16");
  acq = Acquisition{};
  char id[64];
  size_t n = sizeof(id);
  ASSERT_EQ(g.DevGetDataStreamID(dev, 0, id, &n), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DevOpenDataStream(dev, id, &acq.ds), GC_ERR_SUCCESS);
  std::vector<uint8_t> small(100, 0xEE);
  BUFFER_HANDLE b;
  // Only 10 bytes of the 100-byte vector are announced, against a Mono16 payload of 1024 bytes.
  ASSERT_EQ(g.DSAnnounceBuffer(acq.ds, small.data(), 10, nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSQueueBuffer(acq.ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSStartAcquisition(acq.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  execute("AcquisitionStart");
  ASSERT_EQ(g.Step(1001, 1), 1);
  EXPECT_TRUE(bufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE));
  EXPECT_EQ(bufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED), 10u);
  // Byte 10 is the first byte past the announced size, so it must keep its fill value.
  EXPECT_EQ(small[10], 0xEE) << "nothing written past the announced size";
}

TEST_F(AcquisitionTest, UnderrunWithoutQueuedBuffersAndImageCount) {
  // Two buffers are announced but none are queued, so every image has nowhere to go.
  start(2, false);
  execute("AcquisitionStart");
  // All three images are lost, and each one counts as an underrun.
  EXPECT_EQ(g.Step(1001, 3), 0);
  EXPECT_EQ(g.GetCounter(1001, "lost_images"), 3);
  uint64_t underrun = 0;
  size_t n = sizeof(underrun);
  INFO_DATATYPE t;
  ASSERT_EQ(g.DSGetInfo(acq.ds, STREAM_INFO_NUM_UNDERRUN, &t, &underrun, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(underrun, 3u);
  waitImage(10, GC_ERR_TIMEOUT);

  // Only a limited number of images: acquisition ends by itself after the second.
  ASSERT_EQ(g.DSStopAcquisition(acq.ds, 0), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE b : acq.buffers) ASSERT_EQ(g.DSQueueBuffer(acq.ds, b), GC_ERR_SUCCESS);
  // A buffer that is already queued cannot be queued again.
  EXPECT_EQ(g.DSQueueBuffer(acq.ds, acq.buffers[0]), GC_ERR_RESOURCE_IN_USE);
  // A count of 2 limits acquisition to two images, so Step asked for 5 produces 2.
  ASSERT_EQ(g.DSStartAcquisition(acq.ds, 0, 2), GC_ERR_SUCCESS);
  EXPECT_EQ(g.Step(1001, 5), 2);
  // A filled buffer waiting in the output queue cannot be revoked until it is flushed.
  EXPECT_EQ(g.DSRevokeBuffer(acq.ds, acq.buffers[0], nullptr, nullptr), GC_ERR_BUSY) << "buffer awaits delivery";
  ASSERT_EQ(g.DSFlushQueue(acq.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  waitImage(10, GC_ERR_TIMEOUT);  // discarded buffers leave no event behind
  void* mem = nullptr;
  void* priv = nullptr;
  // Revoking hands back the announced memory and user pointer 1, which buffer 0 received in start.
  EXPECT_EQ(g.DSRevokeBuffer(acq.ds, acq.buffers[0], &mem, &priv), GC_ERR_SUCCESS);
  EXPECT_EQ(mem, acq.memory[0].data());
  EXPECT_EQ(priv, reinterpret_cast<void*>(1));
}

TEST_F(AcquisitionTest, FreeRunningAndSoftwareTrigger) {
  // Manual mode is off, so the camera produces frames by itself at the enabled rate of 200 per
  // second.
  g.SetManualMode(1001, 0);
  node<GenApi::IFloat>(map, "AcquisitionFrameRate")->SetValue(200.0);
  node<GenApi::IBoolean>(map, "AcquisitionFrameRateEnable")->SetValue(true);
  start();
  waitImage(50, GC_ERR_TIMEOUT);  // gated until AcquisitionStart
  execute("AcquisitionStart");
  EVENT_NEW_BUFFER_DATA d = waitImage(wek::testsupport::kWaitLimit.count());
  EXPECT_EQ(d.BufferHandle, acq.buffers[0]);
  execute("AcquisitionStop");
  ASSERT_EQ(g.DSStopAcquisition(acq.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSFlushQueue(acq.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  // After the discard, the buffers are announced but not queued. This flush returns them to the
  // input pool, so the triggered run below has one to fill.
  ASSERT_EQ(g.DSFlushQueue(acq.ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);

  setEnum(map, "TriggerSelector", "FrameStart");
  setEnum(map, "TriggerMode", "On");
  setEnum(map, "TriggerSource", "Software");
  ASSERT_EQ(g.DSStartAcquisition(acq.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  execute("AcquisitionStart");
  waitImage(100, GC_ERR_TIMEOUT);  // no trigger, no image
  execute("TriggerSoftware");
  // A zero timeout works because the image is already waiting once TriggerSoftware returns. Frame
  // ids start again at 1 for this acquisition.
  d = waitImage(0);
  EXPECT_NE(d.BufferHandle, nullptr);
  EXPECT_EQ(bufferInfo<uint64_t>(d.BufferHandle, BUFFER_INFO_FRAMEID), 1u);
}

TEST_F(AcquisitionTest, EventKillEndsAWaitAndLockedParametersRefuseWrites) {
  start();
  auto waiter = std::async(std::launch::async, [&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t n = sizeof(d);
    return g.EventGetData(acq.event, &d, &n, GENTL_INFINITE);
  });
  // The wait may begin before or after the kill: either way it ends with GC_ERR_ABORT.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(g.EventKill(acq.event), GC_ERR_SUCCESS);
  EXPECT_EQ(wek::testsupport::get_within(waiter, "EventGetData to end after EventKill"), GC_ERR_ABORT);

  // Locking turns Width read-only in the node map and also makes the producer refuse the raw
  // register write. Unlocking restores both.
  node<GenApi::IInteger>(map, "TLParamsLocked")->SetValue(1);
  auto* width = node<GenApi::IInteger>(map, "Width");
  EXPECT_EQ(width->GetAccessMode(), GenApi::RO);
  EXPECT_THROW(width->SetValue(128), GenApi::AccessException);
  uint32_t w = 128;
  size_t n = 4;
  EXPECT_EQ(g.GCWritePort(portOf(dev), 0x0100, &w, &n), GC_ERR_ACCESS_DENIED);
  node<GenApi::IInteger>(map, "TLParamsLocked")->SetValue(0);
  EXPECT_NO_THROW(width->SetValue(128));
}

TEST_F(AcquisitionTest, ASlowedQueueBufferLeavesTheProducerToOthersAndSeesItsStreamClosed) {
  start(2, false);
  g.SetFault(serial, "queue_delay_ms", 300);
  auto queued = std::async(std::launch::async, [&] { return g.DSQueueBuffer(acq.ds, acq.buffers[0]); });
  // Waits until the counter shows the call has entered its delay, so the stop and close below
  // happen while it is suspended.
  ASSERT_TRUE(wek::testsupport::eventually([&] { return g.GetCounter(serial, "queue_delays") == 1; },
                                           "DSQueueBuffer to begin its wait"));
  // The waiting call holds no lock: the stream is stopped and closed meanwhile, and the call
  // then finds its stream gone instead of touching it.
  ASSERT_EQ(g.DSStopAcquisition(acq.ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSClose(acq.ds), GC_ERR_SUCCESS);
  EXPECT_EQ(wek::testsupport::get_within(queued, "the slowed DSQueueBuffer to answer"), GC_ERR_INVALID_HANDLE);
  g.SetFault(serial, "queue_delay_ms", 0);
}

class TimestampAcquisitionTest : public AcquisitionTest {
 protected:
  void addCameras() override {
    // Adds 6001 next to the default camera. SetUp then opens 6001 because it reads serial after
    // this hook.
    serial = 6001;
    ASSERT_EQ(g.AddCamera("timestamp", serial, nullptr, 0), WEKSIM_OK);
  }
};

TEST_F(TimestampAcquisitionTest, CameraWritesItsOwnBinaryStamp) {
  struct {
    const char* mode;
    const char* format;
    bool stamped;
    int shift;
  } cases[] = {{"Off", "Mono12", false, 0}, {"BINARY", "Mono12", true, 0}, {"ASCII_BINARY", "Mono12msb", true, 4},
               {"ASCII", "Mono12", false, 0}};
  for (auto& c : cases) {
    setEnum(map, "WEKTimestamp", c.mode);
    setEnum(map, "PixelFormat", c.format);
    acq = Acquisition{};
    start(1);
    execute("AcquisitionStart");
    ASSERT_EQ(g.Step(serial, 1), 1);
    EVENT_NEW_BUFFER_DATA d = waitImage(1000);
    auto* px = reinterpret_cast<uint16_t*>(bufferInfo<uint8_t*>(d.BufferHandle, BUFFER_INFO_BASE));
    if (c.stamped) {
      uint16_t expected[] = {0x00, 0x00, 0x00, 0x01, 0x20};  // image 1, century 20
      for (int i = 0; i < 5; ++i) EXPECT_EQ(px[i], expected[i] << c.shift) << c.mode << " pixel " << i;
      // Pixel 6 must read 0x01–0x12 with a low nibble of at most 9.
      uint16_t month = px[6] >> c.shift;
      EXPECT_TRUE(month >= 0x01 && month <= 0x12 && (month & 0xF) <= 9) << c.mode;
    } else {
      // Pixel 3 in row 0 of frame 1 carries the pattern 3 + 0 + 1 = 4.
      EXPECT_EQ(px[3], (3 + 1) << c.shift) << c.mode << ": the image pattern is untouched";
    }
    execute("AcquisitionStop");
    g.DSStopAcquisition(acq.ds, ACQ_STOP_FLAGS_KILL);
    ASSERT_EQ(g.DSClose(acq.ds), GC_ERR_SUCCESS);
  }
}

TEST_F(ProducerTest, FaultInjection) {
  // Producer-wide faults.
  g.SetFault(0, "init_fail", GC_ERR_ERROR);
  EXPECT_EQ(g.GCInitLib(), GC_ERR_ERROR);
  g.SetFault(0, "init_fail", 0);
  g.SetFault(0, "tlopen_fail", GC_ERR_IO);
  ASSERT_EQ(g.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(g.TLOpen(&tl), GC_ERR_IO);
  g.SetFault(0, "tlopen_fail", 0);
  ASSERT_EQ(g.GCCloseLib(), GC_ERR_SUCCESS);
  openSystem();

  // Device faults.
  g.SetFault(1001, "open_fail", GC_ERR_ACCESS_DENIED);
  openDevice(1001, GC_ERR_ACCESS_DENIED);
  g.SetFault(1001, "open_fail", 0);
  // busy stays in effect until it is cleared. Both the status query and the open below see it.
  g.SetFault(1001, "busy", 1);
  int32_t status = 0;
  size_t n = 4;
  INFO_DATATYPE t;
  ASSERT_EQ(g.IFGetDeviceInfo(iface, "WEKSIM-1001", DEVICE_INFO_ACCESS_STATUS, &t, &status, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(status, DEVICE_ACCESS_STATUS_BUSY);
  openDevice(1001, GC_ERR_RESOURCE_IN_USE);
  g.SetFault(1001, "busy", 0);
  // Unknown fault names are rejected instead of ignored.
  EXPECT_EQ(g.SetFault(1001, "no_such_fault", 1), WEKSIM_ERR_BAD_ARGUMENT);

  DEV_HANDLE dev = openDevice(1001);
  ASSERT_NE(dev, nullptr);
  std::unique_ptr<GentlPort> adapter;
  GenApi::CNodeMapRef map = nodeMap(portOf(dev), adapter);
  // port_fail with value 1 fails the next port read only. The same read right after it succeeds.
  g.SetFault(1001, "port_fail", 1);
  EXPECT_THROW(node<GenApi::IInteger>(map, "Width")->GetValue(), GenApi::RuntimeException)
      << "a failed register read fails the feature read";
  EXPECT_EQ(node<GenApi::IInteger>(map, "Width")->GetValue(), 1024);

  // Stream faults: refused revoke, failed event, aborted event wait, missing buffer base.
  g.SetManualMode(1001, 1);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(g.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  // Sized for the default payload of 1024 × 1024 pixels at two bytes, 2,097,152 bytes, which
  // UrlsSetByTheTestAndStreamSettings reports.
  std::vector<uint8_t> mem(1024 * 1024 * 2);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(g.DSAnnounceBuffer(ds, mem.data(), mem.size(), nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(g.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  // Only one EVENT_NEW_BUFFER registration is allowed per stream.
  EXPECT_EQ(g.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_RESOURCE_IN_USE);
  ASSERT_EQ(g.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  node<GenApi::ICommand>(map, "AcquisitionStart")->Execute();
  ASSERT_EQ(g.Step(1001, 1), 1);
  // event_error, event_abort, no_base and revoke_refuse each fail one call, and the following call
  // behaves normally.
  g.SetFault(1001, "event_error", 1);
  EVENT_NEW_BUFFER_DATA d{};
  n = sizeof(d);
  EXPECT_EQ(g.EventGetData(ev, &d, &n, 100), GC_ERR_ERROR);
  g.SetFault(1001, "event_abort", 1);
  n = sizeof(d);
  EXPECT_EQ(g.EventGetData(ev, &d, &n, 100), GC_ERR_ABORT) << "an abort nobody asked for";
  n = sizeof(d);
  ASSERT_EQ(g.EventGetData(ev, &d, &n, 100), GC_ERR_SUCCESS) << "the image is still there after it";
  EXPECT_EQ(d.BufferHandle, b);
  g.SetFault(1001, "no_base", 1);
  void* base = nullptr;
  n = sizeof(base);
  EXPECT_EQ(g.DSGetBufferInfo(ds, b, BUFFER_INFO_BASE, &t, &base, &n), GC_ERR_ERROR);
  n = sizeof(base);
  EXPECT_EQ(g.DSGetBufferInfo(ds, b, BUFFER_INFO_BASE, &t, &base, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(base, mem.data());
  ASSERT_EQ(g.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  g.SetFault(1001, "revoke_refuse", 1);
  EXPECT_EQ(g.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_BUSY);
  EXPECT_EQ(g.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  ASSERT_EQ(g.DSClose(ds), GC_ERR_SUCCESS);
  EXPECT_EQ(g.EventGetData(ev, &d, &n, 0), GC_ERR_INVALID_HANDLE) << "closing the stream ends its event";

  // A device that disappears: gone from the list, its open handle's port fails.
  ASSERT_EQ(g.RemoveCamera(1001), WEKSIM_OK);
  bool8_t changed = 0;
  ASSERT_EQ(g.IFUpdateDeviceList(iface, &changed, 100), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  uint32_t count = 9;
  ASSERT_EQ(g.IFGetNumDevices(iface, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
  uint32_t v = 0;
  n = 4;
  EXPECT_EQ(g.GCReadPort(portOf(dev), 0x0100, &v, &n), GC_ERR_IO);
  EXPECT_THROW(node<GenApi::IInteger>(map, "Width")->GetValue(), GenApi::RuntimeException);
  EXPECT_EQ(g.DevClose(dev), GC_ERR_SUCCESS);
}

TEST_F(ProducerTest, UrlsSetByTheTestAndStreamSettings) {
  // Two URLs: a file URL, then a local URL at another address with a size larger than the
  // description (the rest reads as zeros).
  const char urls[] = "file:///C:/cam/desc.xml\0local:///Camera.zip;8000000;10000?SchemaVersion=1.0.0";
  // The length passed leaves out the literal's own final terminator.
  ASSERT_EQ(g.SetPortUrls(1001, urls, sizeof(urls) - 1), WEKSIM_OK);
  g.SetFault(1001, "announce_min", 8);
  g.SetFault(1001, "defines_payload", 1);
  openSystem();
  DEV_HANDLE dev = openDevice(1001);
  PORT_HANDLE port = portOf(dev);

  char text[1024];
  size_t n = sizeof(text);
  ASSERT_EQ(g.GCGetPortURL(port, text, &n), GC_ERR_SUCCESS);
  // The returned text includes a final terminator, so n equals sizeof(urls).
  ASSERT_EQ(n, sizeof(urls));
  EXPECT_EQ(std::memcmp(text, urls, sizeof(urls)), 0);
  uint32_t count = 0;
  ASSERT_EQ(g.GCGetNumPortURLs(port, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);
  INFO_DATATYPE t;
  uint64_t v = 0;
  n = 8;
  // A file URL has no register address, so this info is not available for URL 0.
  EXPECT_EQ(g.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &t, &v, &n), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(infoText([&](INFO_DATATYPE* t2, void* b, size_t* s) { return g.GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, t2, b, s); }),
            "desc.xml");
  n = 8;
  ASSERT_EQ(g.GCGetPortURLInfo(port, 1, URL_INFO_FILE_REGISTER_ADDRESS, &t, &v, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(v, 0x8000000u);
  n = 8;
  ASSERT_EQ(g.GCGetPortURLInfo(port, 1, URL_INFO_FILE_SIZE, &t, &v, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(v, 0x10000u);
  std::string xml(0x10000, 'x');
  n = xml.size();
  ASSERT_EQ(g.GCReadPort(port, 0x8000000, xml.data(), &n), GC_ERR_SUCCESS);
  EXPECT_EQ(xml.compare(0, 5, "<?xml"), 0);
  // The size covers more than the description, so the remainder reads as zeros and the last byte
  // is NUL.
  EXPECT_EQ(xml.back(), '\0');
  GenApi::CNodeMapRef map;
  map._LoadXMLFromString(xml);
  EXPECT_NE(map._GetNode("Width"), nullptr);
  n = 16;
  // The read starts 8 bytes before the end of the range and asks for 16, which crosses the end and
  // is refused.
  EXPECT_EQ(g.GCReadPort(port, 0x8000000 + 0x10000 - 8, xml.data(), &n), GC_ERR_INVALID_ADDRESS);

  DS_HANDLE ds = nullptr;
  ASSERT_EQ(g.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  size_t value = 0;
  n = sizeof(value);
  ASSERT_EQ(g.DSGetInfo(ds, STREAM_INFO_BUF_ANNOUNCE_MIN, &t, &value, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 8u);
  bool8_t defines = 0;
  n = 1;
  ASSERT_EQ(g.DSGetInfo(ds, STREAM_INFO_DEFINES_PAYLOADSIZE, &t, &defines, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(defines, 1);
  n = sizeof(value);
  ASSERT_EQ(g.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &t, &value, &n), GC_ERR_SUCCESS);
  // The payload for the default size is 1024 × 1024 × 2 = 2,097,152.
  EXPECT_EQ(value, 1024u * 1024 * 2);

  // Clearing the test's URLs brings back a single URL.
  ASSERT_EQ(g.SetPortUrls(1001, nullptr, 0), WEKSIM_OK);
  ASSERT_EQ(g.GCGetNumPortURLs(port, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
}

TEST_F(ProducerTest, InterfacesAppearAndDisappearWithTheirCameras) {
  // Naming an interface that does not exist creates "WEKSIM-IF1" for this camera, so the system
  // then lists two interfaces.
  ASSERT_EQ(g.AddCamera("mono", 4001, "WEKSIM-IF1", WEKSIM_FLAG_TWO_STREAMS), WEKSIM_OK);
  EXPECT_EQ(g.AddCamera("mono", 4001, nullptr, 0), WEKSIM_ERR_EXISTS);
  EXPECT_EQ(g.AddCamera("color", 4002, nullptr, 0), WEKSIM_ERR_UNKNOWN_MODEL);
  openSystem();
  uint32_t count = 0;
  ASSERT_EQ(g.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 2u);
  IF_HANDLE if1 = nullptr;
  ASSERT_EQ(g.TLOpenInterface(tl, "WEKSIM-IF1", &if1), GC_ERR_SUCCESS);
  bool8_t changed = 0;
  ASSERT_EQ(g.IFUpdateDeviceList(if1, &changed, 100), GC_ERR_SUCCESS);
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(g.IFOpenDevice(if1, "WEKSIM-4001", DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
  uint32_t streams = 0;
  ASSERT_EQ(g.DevGetNumDataStreams(dev, &streams), GC_ERR_SUCCESS);
  EXPECT_EQ(streams, 2u);
  // The device is listed only on IF1, so interface 0 does not know its ID.
  EXPECT_EQ(g.IFOpenDevice(iface, "WEKSIM-4001", DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_INVALID_ID)
      << "a device is opened through its own interface";

  ASSERT_EQ(g.RemoveCamera(4001), WEKSIM_OK);
  ASSERT_EQ(g.TLUpdateInterfaceList(tl, &changed, 100), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  ASSERT_EQ(g.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(g.IFClose(if1), GC_ERR_SUCCESS) << "closing the interface closes its open device";
}

TEST_F(ProducerTest, ShortWaveInfraredCorrectionReferences) {
  g.RemoveAllCameras();
  ASSERT_EQ(g.AddCamera("swir", 5001, nullptr, 0), WEKSIM_OK);
  openSystem();
  DEV_HANDLE dev = openDevice(5001);
  ASSERT_NE(dev, nullptr);
  std::unique_ptr<GentlPort> adapter;
  GenApi::CNodeMapRef map = nodeMap(portOf(dev), adapter);
  wek::testsupport::TempDir dir;
  // Both reference files live in a temporary directory that is removed with dir.
  std::string black = (dir.path() / "5001_b12").string(), white = (dir.path() / "5001_w12").string();

  auto* mode = node<GenApi::IEnumeration>(map, "NUCMode");
  GenApi::gcstring_vector entries;
  mode->GetSymbolics(entries);
  // With no reference loaded, Off is the only selectable mode.
  EXPECT_EQ(entries, GenApi::gcstring_vector{"Off"});

  node<GenApi::IString>(map, "NUCBlackReferencePath")->SetValue(black);
  node<GenApi::ICommand>(map, "CreateBlackReference")->Execute();
  // Creating a reference only fills it. Saving is what writes the file at the path register.
  node<GenApi::ICommand>(map, "NUCBlackReferenceSave")->Execute();
  EXPECT_TRUE(fs::exists(black));
  mode->GetSymbolics(entries);
  EXPECT_EQ(entries, (GenApi::gcstring_vector{"Off", "BlackReferenceOnly"}));
  EXPECT_THROW(mode->SetIntValue(2), GenApi::AccessException) << "Both needs the white reference";

  // no_save suppresses the write, so the white file never appears. Loading a missing file then
  // leaves the mode list unchanged.
  g.SetFault(5001, "no_save", 1);
  node<GenApi::IString>(map, "NUCWhiteReferencePath")->SetValue(white);
  node<GenApi::ICommand>(map, "NUCWhiteReferenceSave")->Execute();
  EXPECT_FALSE(fs::exists(white));
  node<GenApi::ICommand>(map, "NUCWhiteReferenceLoad")->Execute();
  mode->GetSymbolics(entries);
  EXPECT_EQ(entries.size(), 2u);

  // Once a file exists at the path, loading succeeds and Both becomes selectable.
  std::ofstream(white) << "reference";
  node<GenApi::ICommand>(map, "NUCWhiteReferenceLoad")->Execute();
  mode->GetSymbolics(entries);
  EXPECT_EQ(entries, (GenApi::gcstring_vector{"Off", "BlackReferenceOnly", "Both"}));
  setEnum(map, "NUCMode", "Both");
  EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "Both");
}

}  // namespace
