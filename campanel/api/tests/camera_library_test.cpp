// The dialog's view of the camera library, against the simulated cameras of the camera
// library stand-in: every function the dialog calls is found by its name in the library, and
// the camera handle leads to the library's live settings record.
#include "../camera_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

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

TEST_F(CameraRecordTest, HandleLeadsToTheLiveRecordThatSettersKeepUpToDate) {
  EXPECT_EQ(settings_record_size(camera_), tq5::kRecordSize);
  EXPECT_EQ(settings_record_size(nullptr), 0u);
  ASSERT_EQ(WEK_SetROI(camera_, 1, 1, 64, 32), 0u);
  const tq5::CameraSettingsRecord& live = *settings_record(camera_);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(live, rec::roiX1), 64);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(live, rec::roiY1), 32);

  // The dialog takes its copy of that record when no record is given.
  tq5::CameraSettingsRecord copy{};
  ASSERT_EQ(record::ConvertRecordIn(copy, nullptr, camera_), 0u);
  EXPECT_EQ(std::memcmp(copy.bytes, live.bytes, tq5::kRecordSize), 0);
}

}  // namespace
}  // namespace wek::campanel::camera
