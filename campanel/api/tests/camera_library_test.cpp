// The dialog's view of the camera library, against the simulated cameras of the camera
// library stand-in: every function the dialog calls is found by its name in the library, and
// the dialog takes its record from the camera through the library's copy of it.
#include "../camera_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "../../api/dialog_results.h"
#include "../../record/record_conversion.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::campanel::camera {
namespace {

namespace rec = tq5::rec;

TEST(CameraLibrary, EveryCallOfTheDialogIsFoundByNameInTheLibrary) {
  void* lib = dlopen(WEK_BIN_DIR "/tq5_api.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  std::set<std::string_view> names;
  for (const LibraryCall& call : kCameraLibraryCalls) {
    SCOPED_TRACE(std::string(call.name));
    EXPECT_TRUE(names.insert(call.name).second);
    EXPECT_EQ(dlsym(lib, std::string(call.name).c_str()), call.function);
  }
  dlclose(lib);
}

class CameraRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = WEK_INTERFACE_ANY;
    ASSERT_EQ(WEK_OpenCameraByStruct(&camera_, &os), 0u);
  }
  void TearDown() override { WEK_Sim_Reset(); }
  HANDLE camera_ = nullptr;
};

TEST_F(CameraRecordTest, NullSourceTakesTheCamerasRecordAsTheLibraryCopiesIt) {
  ASSERT_EQ(WEK_SetROI(camera_, 1, 1, 64, 32), 0u);
  tq5::CameraSettingsRecord copy{};
  ASSERT_EQ(record::ConvertRecordIn(copy, nullptr, camera_), 0u);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(copy, rec::roiX1), 64);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(copy, rec::roiY1), 32);
  tq5::CameraSettingsRecord library{};
  ASSERT_EQ(copy_settings_record(camera_, library), 0u);
  EXPECT_EQ(std::memcmp(copy.bytes, library.bytes, tq5::kRecordSize), 0);
}

TEST_F(CameraRecordTest, NullSourceWithoutAnOpenCameraIsRefusedAndChangesOnlyTheSizeWord) {
  tq5::CameraSettingsRecord copy{};
  std::memset(copy.bytes, 0x5A, sizeof copy.bytes);
  ASSERT_EQ(WEK_CloseCamera(camera_), 0u);
  for (HANDLE h : {camera_, static_cast<HANDLE>(nullptr)}) {
    EXPECT_EQ(record::ConvertRecordIn(copy, nullptr, h), WEK_ERROR_DLG_WRONG_RECORD);
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(copy, rec::recordSize), tq5::kRecordSize);
    EXPECT_EQ(copy.bytes[2], 0x5A);
    EXPECT_EQ(copy.bytes[tq5::kRecordSize - 1], 0x5A);
  }
}

}  // namespace
}  // namespace wek::campanel::camera
