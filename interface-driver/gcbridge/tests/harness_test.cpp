// The built driver, loaded by file name and called through its exports by name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>
#include <set>

#include "wek/ifdrv/driver_harness.h"
#include "sim_producer.h"
#include "wek/platform/event.h"
#include "wek/platform/process.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using wek::ifdrv::testing::DriverHarness;
using wek::testsupport::bin_dir;
using wek::testsupport::read_text;

namespace {

// These status words are compared as they are against entry point results: for a null handle, for
// a handle or camera the driver does not know, and for an argument out of range.
constexpr std::uint32_t kNullHandle = 0xA0360002;
constexpr std::uint32_t kNoDriver = 0x80362006;
constexpr std::uint32_t kWrongParameter = 0xA0360001;

// This is the driver as built, in the test binaries' folder; the suite and the nm test use this
// one file.
std::filesystem::path driverFile() { return bin_dir() / "tq5_gcbridge.so"; }

// One load of the driver for the whole suite, in a folder of its own.
class GcbridgeHarness : public ::testing::Test {
 protected:
  // Runs once before the suite. The environment comes first so the files the driver writes while
  // loading land in its folder, where LoadingCreatesTheHintAndSettingsFiles looks for them.
  static void SetUpTestSuite() {
    env = new wek::testsupport::IsolatedEnvironment;
    driver = new DriverHarness;
    ASSERT_TRUE(driver->load(driverFile())) << driver->error();
  }
  // Unloads before deleting the environment, the reverse of set-up.
  static void TearDownTestSuite() {
    driver->unload();
    delete driver;
    delete env;
  }
  static wek::testsupport::IsolatedEnvironment* env;
  static DriverHarness* driver;
};
wek::testsupport::IsolatedEnvironment* GcbridgeHarness::env = nullptr;
DriverHarness* GcbridgeHarness::driver = nullptr;

// Compares the dynamic symbols the driver defines with the exact set, so an extra export fails as
// much as a missing one. kWaitLimit counts milliseconds, and dividing by 1000 gives timeout its
// seconds.
TEST(GcbridgeHarnessExports, NmListsExactlyTheEntryPoints) {
  // `timeout` ends a stuck nm, so the pipe reaches its end within the deadline.
  const std::string command = "timeout -s KILL " + std::to_string(wek::testsupport::kWaitLimit.count() / 1000) +
                              " nm -D --defined-only '" + driverFile().string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::set<std::string> names;
  char line[512];
  // Each nm line ends with the symbol name after its last space; line endings are stripped first
  // so names compare exactly.
  while (fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  // An nm killed by timeout does not exit normally and a failing one exits nonzero; either fails
  // the test before the names are compared.
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "nm did not end well within the deadline (status " << status << ")";
  const std::set<std::string> expected = {
      "Open_Cam", "Close_Cam", "Check_Device_Availability", "Open_Cam_Ext", "Control_Command",
      "Set_Timeouts", "Get_Generation_Count", "Get_Image_Queued", "Set_Image_Buffer",
      "Cancel_Images", "Get_Pending_Buffer", "Get_Transfer_Parameters", "Set_Transfer_Parameters",
      "Set_Image_Parameters", "Set_Image_Transfer_Mode", "Get_Image_Transfer_Mode",
      "Get_Camera_Error", "WEK_GetVersionTQ5_Gcbridge"};
  EXPECT_EQ(names, expected);
}

// SetUpTestSuite already loaded the driver, so these files were written at load time.
TEST_F(GcbridgeHarness, LoadingCreatesTheHintAndSettingsFiles) {
  EXPECT_TRUE(std::filesystem::exists(env->wek_folder() / "tq5_gcbridge.txt"));
  EXPECT_NE(read_text(env->wek_folder() / "tq5_gcbridge_param.ini").find("LOGGING=0x"), std::string::npos);
}

TEST_F(GcbridgeHarness, VersionQuery) {
  ASSERT_TRUE(driver->bindVersion("WEK_GetVersionTQ5_Gcbridge"));
  int a = -1, b = -1, c = -1, d = -1;
  EXPECT_EQ(driver->GetVersion(&a, &b, &c, &d), 0u);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(driver->GetVersion(nullptr, &b, nullptr, nullptr), 0u);
}

// The same calls return the null-handle status with handle 0 and the unknown-device status with
// the made-up 0x5151, whatever the other arguments.
TEST_F(GcbridgeHarness, RefusesHandlesItDoesNotKnow) {
  HANDLE unknown = reinterpret_cast<HANDLE>(0x5151);
  // A complete 7-byte telegram: code 0x0110, size 7, a 16-bit zero, and the checksum 0x10 + 0x01 +
  // 7 = 0x18, so a refusal cannot come from a bad telegram.
  std::uint8_t in[7] = {0x10, 0x01, 7, 0, 0, 0, 0x18}, out[32];
  std::uint32_t values[2] = {1, 2}, count = 0, status = 0;
  std::uint8_t buf[8], record[48] = {};
  for (HANDLE h : {static_cast<HANDLE>(nullptr), unknown}) {
    const std::uint32_t expected = h ? kNoDriver : kNullHandle;
    SCOPED_TRACE(h ? "unknown handle" : "handle 0");
    EXPECT_EQ(driver->Control_Command(h, in, sizeof in, out, sizeof out), expected);
    EXPECT_EQ(driver->Set_Timeouts(h, values, sizeof values), expected);
    EXPECT_EQ(driver->Get_Generation_Count(h, &count), expected);
    EXPECT_EQ(driver->Get_Image_Queued(h, 1, 0, 0, 0, 0, buf, sizeof buf), expected);
    EXPECT_EQ(driver->Set_Image_Buffer(h, unknown, 0, 0, 0, 0, buf, sizeof buf, &status), expected);
    EXPECT_EQ(driver->Cancel_Images(h), expected);
    EXPECT_EQ(driver->Get_Pending_Buffer(h, &count), expected);
    EXPECT_EQ(driver->Set_Image_Parameters(h, record, 16), expected);
    EXPECT_EQ(driver->Get_Image_Transfer_Mode(h, record, 48), expected);
    HANDLE copy = h;
    EXPECT_EQ(driver->Close_Cam(&copy), expected);
  }
  // A null pointer to the handle is refused as a null handle, as is Open_Cam with nowhere to put
  // one.
  EXPECT_EQ(driver->Close_Cam(nullptr), kNullHandle);
  EXPECT_EQ(driver->Open_Cam(1, nullptr), kNullHandle);
  // Camera number 0xFFFFFFFF is refused as a bad argument, while 1 is accepted but finds no camera
  // here.
  EXPECT_EQ(driver->Check_Device_Availability(0xFFFFFFFF), kWrongParameter);
  EXPECT_EQ(driver->Check_Device_Availability(1), kNoDriver);
}

// These answer 0 even with null or made-up handles and null records.
TEST_F(GcbridgeHarness, EntryPointsWithNothingToDoAnswerZero) {
  std::uint8_t record[64] = {};
  EXPECT_EQ(driver->Get_Transfer_Parameters(nullptr, record, sizeof record), 0u);
  EXPECT_EQ(driver->Set_Transfer_Parameters(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(driver->Set_Image_Transfer_Mode(reinterpret_cast<HANDLE>(1), record, 48), 0u);
  EXPECT_EQ(driver->Get_Camera_Error(nullptr, nullptr, 0), 0u);
}

// With an empty GenTL path no producer is found, so Open_Cam fails and leaves h null, yet the
// settings file still gets its producer-name key.
TEST_F(GcbridgeHarness, OpenWithoutAProducerFailsAndKeepsTheSettingsKey) {
  wek::testsupport::ScopedEnv noPath("GENICAM_GENTL64_PATH", "");
  HANDLE h = nullptr;
  EXPECT_EQ(driver->Open_Cam(1, &h), kNoDriver);
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(read_text(env->wek_folder() / "tq5_gcbridge_param.ini").find("ProducerName=WEK.cti"),
            std::string::npos);
}

// Loads a copy of the driver in a fresh process (so no runtime loaded here helps it), which
// ends with the driver still loaded; its exit code tells whether the load worked.
int loadCopyInChild(const std::filesystem::path& folder) {
  const auto probe = std::filesystem::path(LOAD_PROBE_PATH);
  auto started = wek::platform::spawn_program(probe, {probe.string(), (folder / "tq5_gcbridge.so").string()});
  // -1 marks a probe that could not be started, apart from the probe's own exit codes.
  if (!started.started) return -1;
  // The probe ends itself after kWaitLimit; the margin lets its own message come first.
  const auto limit = static_cast<int>(wek::testsupport::kWaitLimit.count()) + 10000;
  // A probe that ended in time gives its exit code: 0 when the driver loaded, 1 when it did not.
  if (auto code = wek::platform::wait_program(started.pid, limit)) return *code;
  ::kill(started.pid, SIGKILL);
  wek::platform::wait_program(started.pid, limit);  // reaps it: a killed child ends at once
  ADD_FAILURE() << "waited " << limit << " ms for the load probe to end; killed it";
  return -1;
}

// Copies only the driver and the platform library to a new folder. Without a genicam folder beside
// them the probe exits 1; once that folder is copied in recursively, the same files load and it
// exits 0.
TEST(GcbridgeHarnessRuntime, DriverLoadsOnlyWithTheRuntimeInItsGenicamFolder) {
  wek::testsupport::IsolatedEnvironment env;
  const auto folder = env.root() / "drivers";
  std::filesystem::create_directories(folder);
  for (const char* file : {"tq5_gcbridge.so", "wek_platform.so"})
    std::filesystem::copy_file(bin_dir() / file, folder / file);
  EXPECT_EQ(loadCopyInChild(folder), 1) << "no genicam folder beside the driver";
  std::filesystem::copy(bin_dir() / "genicam", folder / "genicam", std::filesystem::copy_options::recursive);
  EXPECT_EQ(loadCopyInChild(folder), 0);
}

}  // namespace

// The whole road by file name: the driver finds the simulated producer on the GenTL path,
// opens its camera, and fills queued buffers with the producer's pattern.
namespace {

// Builds a request: code and total size little-endian, then the payload, then a checksum byte that
// is the sum of all earlier bytes modulo 256. For code 0x0A14 with no payload the size is 5, and
// the bytes 14 0A 05 00 sum to 0x23.
std::vector<std::uint8_t> telegram(std::uint16_t code, std::vector<std::uint8_t> payload) {
  std::vector<std::uint8_t> t(4);
  const std::uint16_t size = static_cast<std::uint16_t>(4 + payload.size() + 1);
  t[0] = code & 0xFF;
  t[1] = code >> 8;
  t[2] = size & 0xFF;
  t[3] = size >> 8;
  t.insert(t.end(), payload.begin(), payload.end());
  std::uint8_t sum = 0;
  for (auto b : t) sum = static_cast<std::uint8_t>(sum + b);
  t.push_back(sum);
  return t;
}

}  // namespace

// Camera 1001 is put in manual mode, where the test sends frames with Step, and is sized 320 by 96
// through its width and height registers.
TEST_F(GcbridgeHarness, OpensTheSimulatedCameraAndReceivesImages) {
  gcbridge::testing::SimProducer& sim = gcbridge::testing::SimProducer::instance();
  ASSERT_NE(sim.lib, nullptr);
  sim.Reset();
  sim.SetManualMode(1001, 1);
  const std::uint32_t width = 320, height = 96;
  sim.WriteRegister(1001, 0x100, &width, 4);
  sim.WriteRegister(1001, 0x104, &height, 4);
  // Points the GenTL path at the binaries' folder, where the simulated producer lies.
  wek::testsupport::ScopedEnv path("GENICAM_GENTL64_PATH", bin_dir().string());

  std::uint8_t openStruct[64] = {};
  const char* producer = "wek_simproducer.cti";
  // The open record holds a pointer to the producer's file name at offset 8, not the characters
  // themselves.
  std::memcpy(openStruct + 8, &producer, sizeof producer);
  HANDLE h = nullptr;
  ASSERT_EQ(driver->Open_Cam_Ext(0, &h, openStruct), 0u);
  ASSERT_NE(h, nullptr);

  std::uint8_t size[16] = {};
  std::memcpy(size, &width, 4);
  std::memcpy(size + 4, &height, 4);
  // The size record starts with the width and height as 32-bit values.
  EXPECT_EQ(driver->Set_Image_Parameters(h, size, sizeof size), 0u);
  std::uint8_t response[64];
  // Arm (0x0A14) and then recording on (0x0614 with 1) come before any buffer is queued, as in the
  // producer fixture's startRecording.
  auto arm = telegram(0x0A14, {});
  EXPECT_EQ(driver->Control_Command(h, arm.data(), static_cast<std::uint32_t>(arm.size()), response, sizeof response), 0u);
  auto record = telegram(0x0614, {1, 0});
  EXPECT_EQ(driver->Control_Command(h, record.data(), static_cast<std::uint32_t>(record.size()), response, sizeof response),
            0u);

  constexpr int kImages = 4;
  // Pixels are 16-bit, so each buffer is width × height × 2 bytes, the size passed below.
  std::vector<std::vector<std::uint16_t>> buffers(kImages, std::vector<std::uint16_t>(width * height));
  std::vector<HANDLE> events(kImages);
  // Status starts at 1 so that a 0 below shows the driver wrote it.
  std::vector<std::uint32_t> status(kImages, 1);
  for (int i = 0; i < kImages; ++i) {
    events[i] = wek::platform::create_event(true, false);
    ASSERT_EQ(driver->Set_Image_Buffer(h, events[i], 0, 0, 0, 0, buffers[i].data(), width * height * 2, &status[i]), 0u);
  }
  // Expects the producer to send one frame for each of the four queued buffers.
  ASSERT_EQ(sim.Step(1001, kImages), kImages);
  for (int n = 0; n < kImages; ++n) {
    ASSERT_EQ(wek::platform::wait_for(events[n], wek::testsupport::kWaitLimit.count()),
              wek::platform::WaitResult::signaled)
        << "image " << n << "'s event";
    EXPECT_EQ(status[n], 0u);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        ASSERT_EQ(buffers[n][y * width + x], (x + y + n + 1) & 0xFFF) << n << " " << x << "," << y;
  }
  // Cancels and closes before the events are freed.
  EXPECT_EQ(driver->Cancel_Images(h), 0u);
  EXPECT_EQ(driver->Close_Cam(&h), 0u);
  for (HANDLE e : events) wek::platform::close_event(e);
}
