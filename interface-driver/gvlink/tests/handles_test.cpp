// Every entry point that takes a handle refuses handle 0 and a handle the driver does not
// know, and every entry point refuses null pointers; one table over the whole export list.
// Runs in the test's own network namespace, where the driver finds no camera.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wek/ifdrv/driver_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using wek::ifdrv::testing::DriverHarness;
using PGet_Device_List = std::uint32_t (*)(void*, std::uint64_t*);

// The driver's return codes as raw values. The first is for a null handle or a null required
// pointer, the second for a handle or device the driver does not know, the third for an argument
// it refuses.
constexpr std::uint32_t kNullHandle = 0xA0320002;
constexpr std::uint32_t kUnknown = 0x80322006;
constexpr std::uint32_t kBadArgument = 0xA0320001;

class GvlinkHandles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(driver.load(wek::testsupport::bin_dir() / "tq5_gvlink.so")) << driver.error(); }
  void TearDown() override { driver.unload(); }
  // env is declared before driver, so it is set up before the library loads and torn down only
  // after it unloads.
  wek::testsupport::IsolatedEnvironment env;
  DriverHarness driver;
};

TEST_F(GvlinkHandles, EveryHandleEntryPointRefusesNullAndUnknownHandles) {
  DriverHarness& d = driver;
  // Every pointer argument gets real storage, so the only thing a call can refuse is the handle.
  std::uint8_t block[64] = {};
  std::uint32_t word = 0;
  std::uint32_t timeouts[3] = {1, 2, 3};
  // Any non-null value serves as the event, since the handle is refused first.
  HANDLE event = reinterpret_cast<HANDLE>(block);
  const std::vector<std::pair<const char*, std::function<std::uint32_t(HANDLE)>>> calls = {
      {"Control_Command", [&](HANDLE h) { return d.Control_Command(h, block, 8, block, 8); }},
      {"Set_Timeouts", [&](HANDLE h) { return d.Set_Timeouts(h, timeouts, 12); }},
      {"Get_Generation_Count", [&](HANDLE h) { return d.Get_Generation_Count(h, &word); }},
      {"Get_Image_Queued", [&](HANDLE h) { return d.Get_Image_Queued(h, 1, 0, 0, 0, 0, block, 64); }},
      {"Set_Image_Buffer", [&](HANDLE h) { return d.Set_Image_Buffer(h, event, 0, 0, 0, 0, block, 64, &word); }},
      {"Cancel_Images", [&](HANDLE h) { return d.Cancel_Images(h); }},
      {"Get_Pending_Buffer", [&](HANDLE h) { return d.Get_Pending_Buffer(h, &word); }},
      {"Get_Transfer_Parameters", [&](HANDLE h) { return d.Get_Transfer_Parameters(h, block, 32); }},
      {"Set_Transfer_Parameters", [&](HANDLE h) { return d.Set_Transfer_Parameters(h, block, 32); }},
      {"Set_Image_Parameters", [&](HANDLE h) { return d.Set_Image_Parameters(h, block, 16); }},
      {"Set_Image_Transfer_Mode", [&](HANDLE h) { return d.Set_Image_Transfer_Mode(h, block, 48); }},
      {"Get_Image_Transfer_Mode", [&](HANDLE h) { return d.Get_Image_Transfer_Mode(h, block, 48); }},
      {"Close_Cam", [&](HANDLE h) { return d.Close_Cam(&h); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(nullptr), kNullHandle);
    // A made-up handle value that no open call returned.
    EXPECT_EQ(call(reinterpret_cast<HANDLE>(std::uintptr_t{0x2A000099})), kUnknown);
  }
  // Get_Camera_Error is outside the table: with a null handle it returns 0, not an error code.
  EXPECT_EQ(d.Get_Camera_Error(nullptr, nullptr, 0), 0u);
}

TEST_F(GvlinkHandles, NullPointersAndBadNumbersAreRefused) {
  auto getDeviceList = driver.function<PGet_Device_List>("Get_Device_List");
  ASSERT_NE(getDeviceList, nullptr);
  std::uint64_t size = 672;
  EXPECT_EQ(getDeviceList(nullptr, nullptr), kBadArgument);
  // Room in the size without a list to fill is refused, and the size must come back unchanged.
  EXPECT_EQ(getDeviceList(nullptr, &size), kBadArgument) << "room claimed without a list";
  EXPECT_EQ(size, 672u);
  EXPECT_EQ(driver.Open_Cam_Ext(0, nullptr, nullptr), kNullHandle);
  EXPECT_EQ(driver.Open_Cam(0, nullptr), kNullHandle);
  EXPECT_EQ(driver.Close_Cam(nullptr), kNullHandle);
  EXPECT_EQ(driver.Check_Device_Availability(0xFFFFFFFF), kBadArgument);
  // Index 0xFFFFFFFF is refused as an argument, while index 0 is only unknown because this
  // namespace holds no camera.
  EXPECT_EQ(driver.Check_Device_Availability(0), kUnknown);
  HANDLE handle = nullptr;
  EXPECT_EQ(driver.Open_Cam(0, &handle), kUnknown) << "no camera to open";
  // A failed open must leave the caller's handle null.
  EXPECT_EQ(handle, nullptr);
}

TEST_F(GvlinkHandles, VersionWritesOnlyTheGivenOutputs) {
  ASSERT_TRUE(driver.bindVersion("WEK_GetVersionTQ5_Gvlink"));
  int v[4] = {-1, -1, -1, -1};
  EXPECT_EQ(driver.GetVersion(&v[0], &v[1], &v[2], &v[3]), 0u);
  EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{2, 0, 3, 0}));
  int minor = -1;
  // A null output is skipped, and only the given output is written.
  EXPECT_EQ(driver.GetVersion(nullptr, &minor, nullptr, nullptr), 0u);
  EXPECT_EQ(minor, 0);
}

TEST_F(GvlinkHandles, LoadWritesTheHintFileAndTheLogKey) {
  const auto base = env.wek_folder();
  EXPECT_EQ(wek::testsupport::read_text(base / "tq5_gvlink.txt"),
            "Logging info: Rename this file to tq5_gvlink.log in order to enable logging.\r\n"
            "              Logging consumes time and should not be enabled permanently.");
  // Only the presence of the key is checked; other lines of the ini may differ.
  EXPECT_NE(wek::testsupport::read_text(base / "tq5_gvlink_param.ini").find("LOGGING=0x0000780B"), std::string::npos);
}

}  // namespace
