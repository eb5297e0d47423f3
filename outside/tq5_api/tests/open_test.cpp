// Opening and closing cameras, the handle registry, identity records and error texts.
#include <cstring>
#include <set>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;

using Tq5OpenTest = SimTest;

// The handle is read as the settings record itself: field<T> takes a byte offset into it. The size
// word must be 17616, the same as kRecordSize in the layout table. For most blocks, the word at
// the block's start plus its own offset gives the next block's offset. For example, the general
// block at 4 holds 1460, and 4 + 1460 = 1464 is where the sensor block starts. Likewise 1468 + 436
// = 1904 puts the second description after the first.
TEST_F(Tq5OpenTest, HandlePointsToTheLiveRecordOfTheCamera) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::recordSize), 17616);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::recordVersion), 102);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::generalBlock), 1460);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::sensorBlock), 8000);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::description), 436);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::timingBlock), 2352);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::storageBlock), 188);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::recordingBlock), 100);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::imageBlock), 2244);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::interfaceBlock), 3184);

  // The type query has to agree with the record's own cameraType and serialNumber words, so both
  // views of the identity come from the same bytes.
  WEK_CameraType type{};
  type.size = sizeof type;
  ASSERT_EQ(WEK_GetCameraType(cam, &type), 0u);
  EXPECT_EQ(type.cameraType, field<std::uint16_t>(cam, rec::cameraType));
  EXPECT_EQ(type.serialNumber, field<std::uint32_t>(cam, rec::serialNumber));
  EXPECT_EQ(type.interfaceType, WEK_INTERFACE_GIGE);

  // The description returned is the record's own description block.
  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam, &d), 0u);
  // A byte compare rather than field checks, so the public WEK_Description layout must match the
  // record's description block exactly; the default GigE profile is the 12-bit one.
  EXPECT_EQ(0, std::memcmp(&d, record(cam).bytes + rec::description, sizeof d));
  EXPECT_EQ(d.dynamicResolution, 12);
  EXPECT_GT(d.minExposureNs, 0u);
  EXPECT_EQ(WEK_CloseCamera(cam), 0u);
}

// Clearing the simulated cameras first makes the per-interface numbers start again at 0. That is
// why the second camera added gets number 1, and why an unknown profile name has to fail without
// adding anything.
TEST_F(Tq5OpenTest, OpensByNumberInterfaceOrAddress) {
  WEK_Sim_ClearCameras();
  std::uint16_t iface = 0, n0 = 9, n1 = 9;
  ASSERT_EQ(WEK_Sim_AddCamera("gige_mono12", 501, 0xC0000201, &iface, &n0), 0u);
  ASSERT_EQ(WEK_Sim_AddCamera("gige_mono12", 502, 0xC0000202, &iface, &n1), 0u);
  EXPECT_EQ(iface, WEK_INTERFACE_GIGE);
  EXPECT_EQ(n0, 0);
  EXPECT_EQ(n1, 1);
  EXPECT_NE(WEK_Sim_AddCamera("no_such_profile", 1, 0, nullptr, nullptr), 0u);

  // The number picks among cameras of one interface in the order they were added, and
  // WEK_INTERFACE_ANY with 0 gets the first. A nonzero address picks by address, so number 0 still
  // reaches serial 502. Number 2, USB3 with no USB3 camera, and an address nobody has all end in
  // WEK_ERROR_SDK_NO_CAMERA.
  struct Case {
    std::uint16_t iface, number;
    std::uint32_t ip;
    std::uint32_t result, serial;
  } cases[] = {
      {WEK_INTERFACE_GIGE, 1, 0, 0, 502},
      {WEK_INTERFACE_ANY, 0, 0, 0, 501},
      {WEK_INTERFACE_GIGE, 0, 0xC0000202, 0, 502},
      {WEK_INTERFACE_GIGE, 2, 0, WEK_ERROR_SDK_NO_CAMERA, 0},
      {WEK_INTERFACE_USB3, 0, 0, WEK_ERROR_SDK_NO_CAMERA, 0},
      {WEK_INTERFACE_GIGE, 0, 0xC0000203, WEK_ERROR_SDK_NO_CAMERA, 0},
  };
  for (const Case& c : cases) {
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = c.iface;
    os.cameraNumber = c.number;
    os.ipAddress = c.ip;
    HANDLE h = nullptr;
    EXPECT_EQ(WEK_OpenCameraByStruct(&h, &os), c.result) << c.iface << "/" << c.number;
    // Only opened handles are checked and closed. A camera left open would make the next case that
    // reaches it fail with WEK_ERROR_SDK_ALREADY_OPEN.
    if (c.result == 0) {
      EXPECT_EQ(field<std::uint32_t>(h, rec::serialNumber), c.serial);
      EXPECT_EQ(WEK_CloseCamera(h), 0u);
    }
  }
}

TEST_F(Tq5OpenTest, SecondOpenOfTheSameCameraIsRefused) {
  HANDLE a = open(WEK_INTERFACE_GIGE);
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_GIGE;
  HANDLE b = nullptr;
  // Number 0 on GigE is the camera already open through a, so the open is refused and b stays
  // null.
  EXPECT_EQ(WEK_OpenCameraByStruct(&b, &os), WEK_ERROR_SDK_ALREADY_OPEN);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(WEK_OpenCameraByStruct(nullptr, &os), WEK_ERROR_WRONGVALUE);
  // A size word of 4 is smaller than the struct, so it is refused even though a valid out pointer
  // is given.
  os.size = 4;
  EXPECT_EQ(WEK_OpenCameraByStruct(&b, &os), WEK_ERROR_WRONGVALUE);
  EXPECT_EQ(WEK_CloseCamera(a), 0u);
}

TEST_F(Tq5OpenTest, UnknownAndClosedHandlesAreRefusedWithoutBeingTouched) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  alignas(8) static std::uint8_t not_a_camera[64];
  std::uint16_t w, h, mw, mh, state;
  // Four kinds of handle never issued or no longer live: a closed one, null, aligned memory that
  // is no record, and a bare small address. Every call, close included, must answer
  // WEK_ERROR_INVALIDHANDLE for each.
  for (HANDLE bad : {cam, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(not_a_camera),
                     reinterpret_cast<HANDLE>(std::uintptr_t{0x10})}) {
    EXPECT_EQ(WEK_GetSizes(bad, &w, &h, &mw, &mh), WEK_ERROR_INVALIDHANDLE);
    EXPECT_EQ(WEK_ArmCamera(bad), WEK_ERROR_INVALIDHANDLE);
    EXPECT_EQ(WEK_GetRecordingState(bad, &state), WEK_ERROR_INVALIDHANDLE);
    EXPECT_EQ(WEK_CancelImages(bad), WEK_ERROR_INVALIDHANDLE);
    EXPECT_EQ(WEK_CloseCamera(bad), WEK_ERROR_INVALIDHANDLE);
  }
}

TEST_F(Tq5OpenTest, EveryProfileOpensAndDescribesItself) {
  const std::uint32_t count = WEK_Sim_GetProfileCount();
  // Serial 100 + i and no address, so opening number i on any interface reaches profile i.
  ASSERT_GE(count, 6u);
  WEK_Sim_ClearCameras();
  for (std::uint32_t i = 0; i < count; ++i) {
    char name[64];
    ASSERT_EQ(WEK_Sim_GetProfileName(i, name, sizeof name), 0u);
    ASSERT_EQ(WEK_Sim_AddCamera(name, 100 + i, 0, nullptr, nullptr), 0u);
  }
  // These flags make sure the profile set as a whole covers each kind, not that one profile has
  // them all.
  bool ram = false, no_ram = false, colour = false, eight = false, cameralink_page = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    HANDLE h = open(WEK_INTERFACE_ANY, static_cast<std::uint16_t>(i));
    ASSERT_NE(h, nullptr);
    WEK_Description d{};
    d.size = sizeof d;
    ASSERT_EQ(WEK_GetCameraDescription(h, &d), 0u);
    EXPECT_GE(d.dynamicResolution, 8);
    EXPECT_LE(d.dynamicResolution, 16);
    // Bit 0x1000 in generalCaps marks a camera without RAM. Having RAM also needs a nonzero page
    // count in the record.
    ram |= (d.generalCaps & 0x1000) == 0 && field<std::uint32_t>(h, rec::ramSizePages) != 0;
    no_ram |= (d.generalCaps & 0x1000) != 0;
    colour |= (d.sensorTypeFlags & 1) != 0;
    eight |= d.dynamicResolution == 8;
    // Offset 28 is the interface code word in the layout table.
    cameralink_page |= field<std::uint16_t>(h, 28) == 2 && field<std::uint16_t>(h, rec::interfaceType) == 10;
    char text[100];
    EXPECT_EQ(WEK_GetInfoString(h, 1, text, sizeof text), 0u);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_EQ(WEK_GetInfoString(h, 7, text, sizeof text), WEK_ERROR_FIRMWARE_UNKNOWN_INFO);
    WEK_FirmwareBlock fw{};
    EXPECT_EQ(WEK_GetFirmwareInfo(h, 0, &fw), 0u);
    EXPECT_EQ(fw.count, field<std::uint16_t>(h, rec::firmwareEntryCount));
    EXPECT_EQ(WEK_CloseCamera(h), 0u);
  }
  EXPECT_TRUE(ram && no_ram && colour && eight && cameralink_page);
}

TEST_F(Tq5OpenTest, RecordsAreWrittenOnlyAsFarAsTheirSizeWord) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  std::vector<std::uint8_t> buf(sizeof(WEK_Description), 0xAB);
  const std::uint16_t small = 20;
  std::memcpy(buf.data(), &small, 2);
  // The size word says 20, so only the first 20 bytes are filled. Width sits at byte 6
  // (description 1468, maxWidthStd 1474), inside that range.
  ASSERT_EQ(WEK_GetCameraDescription(cam, reinterpret_cast<WEK_Description*>(buf.data())), 0u);
  EXPECT_EQ(buf[20], 0xAB);
  EXPECT_EQ(buf.back(), 0xAB);
  std::uint16_t width;
  std::memcpy(&width, buf.data() + 6, 2);
  EXPECT_EQ(width, 1280);
  const std::uint16_t tiny = 2;
  std::memcpy(buf.data(), &tiny, 2);
  EXPECT_EQ(WEK_GetCameraDescription(cam, reinterpret_cast<WEK_Description*>(buf.data())),
            WEK_ERROR_WRONGVALUE);

  char text[8];
  std::memset(text, 'x', sizeof text);
  // Unlike the error text below, a too-short info buffer is an error, yet 4 characters and a
  // terminator are still written and byte 5 stays untouched.
  EXPECT_EQ(WEK_GetInfoString(cam, 1, text, 5), WEK_ERROR_BUFFERSIZE);
  EXPECT_EQ(std::strlen(text), 4u);
  EXPECT_EQ(text[5], 'x');
}

TEST(Tq5ErrorText, KnownCodesOfEveryComponentHaveTheirOwnText) {
  const std::uint32_t codes[] = {
      0xA0000001, 0xA0000002, 0xA0000005, 0xA0000007, 0x80001021, 0x80001022, 0x80002010,
      0x80002018, 0x80002033, 0x80003004, 0x80003023, 0xA0320002, 0x80322033, 0xA0360001,
      0x80362006, 0xA0120001, 0x80123004, 0xA0113002, 0x80113005, 0xA00A3002, 0x800A3002,
      0xA0153001, 0x8015300D, 0xC0153011, 0x80153024, 0xA0104004};
  char text[200];
  std::set<std::string> seen;
  for (std::uint32_t c : codes) {
    ASSERT_EQ(WEK_GetErrorText(c, text, sizeof text), 0u);
    EXPECT_GT(std::strlen(text), 5u) << std::hex << c;
    seen.insert(text);
  }
  // Codes meaning different things read differently.
  EXPECT_GT(seen.size(), std::size(codes) - 6);
}

TEST(Tq5ErrorText, UnknownCodesNameComponentAndLayerAndTextsStayBounded) {
  char text[200];
  ASSERT_EQ(WEK_GetErrorText(0x80153FFF, text, sizeof text), 0u);
  // An unlisted code still gets a text naming its component and its low 0xFFF bits.
  EXPECT_NE(std::string(text).find("Recorder"), std::string::npos);
  EXPECT_NE(std::string(text).find("0xFFF"), std::string::npos);

  char small[10];
  std::memset(small, 'x', sizeof small);
  // Truncation here is not an error: 5 characters plus the terminator fill the 6 bytes, and
  // small[6] stays 'x'.
  ASSERT_EQ(WEK_GetErrorText(0x80002010, small, 6), 0u);
  EXPECT_EQ(std::strlen(small), 5u);
  EXPECT_EQ(small[6], 'x');
  // A zero length or a null buffer leaves nowhere to write even a terminator, so both are refused.
  EXPECT_EQ(WEK_GetErrorText(0, small, 0), WEK_ERROR_WRONGVALUE);
  EXPECT_EQ(WEK_GetErrorText(0, nullptr, 10), WEK_ERROR_WRONGVALUE);
}
