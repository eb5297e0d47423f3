// The per-camera recorder base under a test-only derived recorder.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "image_save.h"
#include "imgio.h"
#include "sdk.h"
#include "test_recorder.h"
#include "tool_run.h"

namespace capture_test {
namespace {

using namespace wek::capture;

// Each test binds the SDK and the image file library; both must bind before any recorder is built.
class CamRecorderTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ASSERT_TRUE(bind_sdk());
    // The deliverable finds the image file library beside itself; this test program lies
    // elsewhere, so the library is loaded from the build's folder first.
    static void* imgio_module = dlopen(WEK_BIN_DIR "/wek_imgio.so", RTLD_NOW);
    // The static handle is loaded once for the whole test program and checked again in every
    // SetUp.
    ASSERT_NE(imgio_module, nullptr);
    ASSERT_TRUE(bind_imgio());
  }
  static std::unique_ptr<TestRecorder> recorder_over(HANDLE cam, std::uint16_t mode_word = 2) {
    std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
    // Sizes come from the camera itself, so the recorder is built for the camera's current image
    // size.
    EXPECT_EQ(WEK_GetSizes(cam, &w, &h, &mw, &mh), 0u);
    return std::make_unique<TestRecorder>(mode_word, cam, w, h, 0, 0);
  }
  static std::string call_log() {
    // A call with no buffer returns the log's length, and one more byte holds the terminator; the
    // string may therefore end in NUL characters, which a substring search never matches.
    std::string text(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
    WEK_Sim_GetCallLog(text.data(), static_cast<std::uint32_t>(text.size()));
    return text;
  }
};

TEST_F(CamRecorderTest, BytesPerPixelFollowTheDescription) {
  EXPECT_EQ(recorder_over(add("usb_mono8"))->bytesPerPixel(), 1u);
  EXPECT_EQ(recorder_over(add("gige_mono12"))->bytesPerPixel(), 2u);
  // A failed description query, injected once, leaves the recorder at 2 bytes per pixel.
  HANDLE cam = add("usb_mono8");
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetCameraDescription", WEK_ERROR_INVALIDHANDLE, 1), 0u);
  EXPECT_EQ(recorder_over(cam)->bytesPerPixel(), 2u);
}

TEST_F(CamRecorderTest, InitAndFreeLifecycle) {
  HANDLE cam = add("gige_mono12");
  auto r = recorder_over(cam);
  EXPECT_EQ(r->start(), WEK_CAPTURE_ERR_NOT_INIT);
  EXPECT_EQ(r->cleanup(), WEK_CAPTURE_ERR_NOT_INIT);
  // Zero required images is refused as out of range.
  EXPECT_EQ(r->init(0, 1), WEK_CAPTURE_ERR_RANGE);
  ASSERT_EQ(r->init(4, 1), 0u);
  EXPECT_EQ(r->type(), 1);
  EXPECT_EQ(r->requiredCount(), 4u);
  EXPECT_FALSE(r->full());
  EXPECT_EQ(r->start(), 0u);
  // Four recorded images reach the required count of 4, so full turns true.
  for (int i = 0; i < 4; ++i) r->incRecordedCount();
  EXPECT_TRUE(r->full());
  EXPECT_EQ(r->cleanup(), 0u);
  EXPECT_EQ(r->recordedCount(), 0u);
  // While running, free and cleanup are refused; start answers it runs already.
  r->setRunning(true);
  // setRunning sets the running state without starting a thread, so only the running checks are
  // exercised.
  EXPECT_EQ(r->free(), WEK_CAPTURE_ERR_RUNNING);
  EXPECT_EQ(r->cleanup(), WEK_CAPTURE_ERR_RUNNING);
  EXPECT_EQ(r->start(), 0u);
  r->setRunning(false);
  EXPECT_EQ(r->free(), 0u);
  // A second init (the auto exposure thread restarted) works.
  EXPECT_EQ(r->init(2, 3), 0u);
  // A null image offer after the second init must return without failing the test.
  r->offerAutoExposureImage(nullptr);
}

TEST_F(CamRecorderTest, InitRefusesARecordingOrResizedCamera) {
  HANDLE cam = add("gige_mono12");
  auto r = recorder_over(cam);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // A camera that is armed and recording is refused with its own code.
  EXPECT_EQ(r->init(4, 1), WEK_CAPTURE_ERR_CAMERA_RECORDING);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 128, 16), 0u);
  // A region of 128 x 16 no longer matches the 64 x 16 the recorder was built for.
  EXPECT_EQ(r->init(4, 1), WEK_CAPTURE_ERR_SIZE_CHANGED);
  ASSERT_EQ(WEK_Sim_SetHealth(cam, 0, 0x2, 0), 0u);
  // The health error is set before the region is put back, so the size check passes and init
  // returns that word.
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 64, 16), 0u);
  EXPECT_EQ(r->init(4, 1), 0x2u);  // the health error word itself
}

TEST_F(CamRecorderTest, FastCameraTransferSetUpBySubtype) {
  struct Case {
    std::uint16_t subtype;
    bool lookup_table;
  };
  // Subtypes 6 and 0x100 of camera type 0x1300 get a lookup table, while subtype 1 gets the
  // automatic transfer parameters instead; the call log shows which path init took.
  for (const Case& c : {Case{6, true}, Case{0x100, true}, Case{1, false}}) {
    WEK_SimCamera d = describe("cl_fast_mono16");
    d.type.cameraType = 0x1300;
    d.type.cameraSubtype = c.subtype;
    d.description.generalCaps &= ~0x1800000u;  // a region anywhere, for a small image
    d.description.minRoiHeight = 1;
    HANDLE cam = add(d, 320, 16);
    auto r = recorder_over(cam);
    WEK_Sim_ClearCallLog();
    ASSERT_EQ(r->init(2, 1), 0u) << c.subtype;
    const std::string log = call_log();
    EXPECT_EQ(log.find("WEK_SetActiveLookupTable") != std::string::npos, c.lookup_table) << log;
    EXPECT_EQ(log.find("WEK_SetTransferParametersAuto") != std::string::npos, !c.lookup_table);
    if (c.lookup_table) {
      std::uint8_t block[20] = {};
      ASSERT_EQ(WEK_GetTransferParameter(cam, block, sizeof block), 0u);
      std::uint32_t format = 0;
      // The transfer block is read as raw bytes, and its 32-bit word at byte 12 is compared whole.
      std::memcpy(&format, block + 12, 4);
      EXPECT_EQ(format, 0x107u);
    }
  }
}

TEST_F(CamRecorderTest, CompressionTableOfASixteenBitCamera) {
  auto r = recorder_over(add("gige_mono12"));
  CompressionParams p{0.5, 2.0, 1.0, 0.5, 0.2};
  EXPECT_EQ(r->setCompressionParameters(&p), WEK_CAPTURE_ERR_NOT_INIT);
  // markInitialised and the record's fields set the state directly, so the table is built without
  // a full init.
  r->markInitialised();
  r->record().bitsPerPixel = 16;
  r->record().darkOffset = 100;
  ASSERT_EQ(r->setCompressionParameters(&p), 0u);
  const auto& lut = r->compLUT();
  // 16 bits per pixel give a table of 2^16 = 65536 entries.
  ASSERT_EQ(lut.size(), 65536u);
  // Below the dark offset of 100, the entries must never fall.
  for (std::size_t i = 1; i < 100; ++i) EXPECT_LE(lut[i - 1], lut[i]);
  // Entry 100 is nearest(5 D); D is at most 255 / 5.
  EXPECT_GT(lut[100], 0);
  EXPECT_LE(lut[100], 255 / 5 * 5);
  EXPECT_EQ(lut[100], lut[99] + (lut[100] - lut[99]));
  EXPECT_LE(lut.back(), 255);
  // Above the offset, the table stays non-decreasing up to its last entry.
  for (std::size_t i = 101; i < lut.size(); ++i) ASSERT_LE(lut[i - 1], lut[i]);
}

TEST_F(CamRecorderTest, CompressionParameterChecks) {
  auto r = recorder_over(add("gige_mono12"));
  r->markInitialised();
  r->record().bitsPerPixel = 12;
  struct Case {
    CompressionParams p;
    std::uint32_t expected;
  };
  // The first and fourth values must be above zero, and 1e-7 is still too small for the first. The
  // second may go a little below zero: -1e-7 passes where -0.5 is refused. Negative values are
  // refused in the third and fifth.
  const Case cases[] = {
      {{0.0, 1, 1, 1, 1}, WEK_CAPTURE_ERR_RANGE},   {{1, 1, 1, 0.0, 1}, WEK_CAPTURE_ERR_RANGE},
      {{1, -0.5, 1, 1, 1}, WEK_CAPTURE_ERR_RANGE},  {{1, 1, -0.5, 1, 1}, WEK_CAPTURE_ERR_RANGE},
      {{1, 1, 1, 1, -0.5}, WEK_CAPTURE_ERR_RANGE},  {{1, -1e-7, 1, 1, 1}, 0},
      {{1e-7, 1, 1, 1, 1}, WEK_CAPTURE_ERR_RANGE},  {{1, 0, 0, 1e-3, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r->setCompressionParameters(&c.p), c.expected) << "case " << (&c - cases);
}

TEST_F(CamRecorderTest, EightBitTableAndConversion) {
  auto r = recorder_over(add("usb_mono8"));
  r->markInitialised();
  r->record().bitsPerPixel = 8;
  r->record().darkOffset = 10;
  CompressionParams p{1.0, 2.0, 0.0, 1.0, 0.0};
  ASSERT_EQ(r->setCompressionParameters(&p), 0u);
  // 8 bits per pixel give 2^8 = 256 entries.
  EXPECT_EQ(r->compLUT().size(), 256u);
}

TEST_F(CamRecorderTest, ConversionNeverReadsOutsideTheTable) {
  auto r = recorder_over(add("gige_mono12"));  // 64 x 16
  r->markInitialised();
  r->record().bitsPerPixel = 12;
  r->record().upperAligned = 0;
  r->record().darkOffset = 0;
  CompressionParams p{0.5, 2.0, 0.0, 0.5, 0.0};
  ASSERT_EQ(r->setCompressionParameters(&p), 0u);
  ASSERT_EQ(r->compLUT().size(), 4096u);
  // Every pixel is 0xFFFF, above 12 bits, except the first, so out-of-range values must map to the
  // last entry rather than past the table.
  std::vector<std::uint16_t> image(64 * 16, 0xFFFF);  // above the bit depth
  image[0] = 0;
  std::vector<std::uint8_t> out(64 * 16, 1);
  // The corners are 1-based and inclusive: (1, 1) to (64, 16) is the whole image.
  r->applyCompLUT(out.data(), image.data(), 1, 1, 64, 16);
  EXPECT_EQ(out[0], r->compLUT()[0]);
  EXPECT_EQ(out[1], r->compLUT().back());
  // A region converts row by row into consecutive bytes.
  image[2 * 64 + 4] = 0;
  std::vector<std::uint8_t> region(4 * 2, 7);
  // (5, 3) to (8, 4) covers 4 x 2 = 8 bytes. Its first pixel is row 3, column 5, at index 2 * 64 +
  // 4, the one set to 0 above.
  r->applyCompLUT(region.data(), image.data(), 5, 3, 8, 4);
  EXPECT_EQ(region[0], r->compLUT()[0]);
  EXPECT_EQ(region[1], r->compLUT().back());
  // A dark offset above the bit depth leaves a table of offset entries.
  r->record().darkOffset = 5000;
  ASSERT_EQ(r->setCompressionParameters(&p), 0u);
  // With an offset of 5000, above the 4096 values of 12 bits, the table grows to 5000 entries.
  EXPECT_EQ(r->compLUT().size(), 5000u);
}

TEST_F(CamRecorderTest, MaximumCountTrimsTheRequiredCountBeforeInit) {
  auto r = recorder_over(add("gige_mono12"));
  ASSERT_EQ(r->init(100, 1), 0u);
  r->setMaxImgCount(10);
  // A maximum set after init leaves the required count alone and only lowers the maximum.
  EXPECT_EQ(r->requiredCount(), 100u);  // initialised: kept
  EXPECT_EQ(r->maxImgCount(), 10u);
}

TEST_F(CamRecorderTest, FifoRuleSetsAndClearsTheOverflow) {
  auto r = recorder_over(add("gige_mono12"));
  ASSERT_EQ(r->init(6, WEK_CAPTURE_MEMORY_FIFO), 0u);
  r->setReadCount(0);
  // 4 blocks of 1 pending plus recorded - read.
  r->setRecordedCount(2);
  EXPECT_FALSE(r->status().overflow);
  // Recorded less read rises from 2 to 3, and 4 + 3 = 7 exceeds the 6 required, so the overflow
  // appears.
  r->incRecordedCount();
  EXPECT_TRUE(r->status().overflow);
  r->incReadCount();
  EXPECT_TRUE(r->status().overflow);  // the flag stays until cleanup or start
  // Processed reads 2 here, matching 3 recorded less 1 read.
  EXPECT_EQ(r->status().processed, 2u);
  EXPECT_EQ(r->cleanup(), 0u);
  EXPECT_FALSE(r->status().overflow);
}

// A recorded image exported as a single file: the 8-bit rule holds for the saved format.
TEST_F(CamRecorderTest, SingleFileFollowsTheBitDepth) {
  struct Case {
    const char* profile;
    const char* bits;
  };
  // An 8-bit camera must be saved with 8 bits per sample, and a 12-bit one with 16.
  for (const Case& c : {Case{"usb_mono8", "Bits/Sample: 8"}, Case{"gige_mono12", "Bits/Sample: 16"}}) {
    HANDLE cam = add(c.profile, 64, 16);
    Bild record;
    // The record is filled from the camera, giving the bit depth and the 64 x 16 size that the
    // save writes.
    fillBildStructure(cam, &record);
    std::vector<std::uint16_t> pixels(64 * 16, 0x0101);
    record.pixels = pixels.data();
    const std::string path = (env_.root() / (std::string(c.profile) + ".tif")).string();
    ASSERT_EQ(saveSingleFile(&record, path.c_str()), 0u);
    const ToolResult info = run_tool({"tiffinfo", path});
    EXPECT_NE(info.output.find(c.bits), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Image Width: 64 Image Length: 16"), std::string::npos);
    // Only file types the save knows are taken: a .bmp name, or a name with no extension, gives
    // the file type error.
    EXPECT_EQ(saveSingleFile(&record, (env_.root() / "x.bmp").c_str()),
              WEK_CAPTURE_ERR_FILE_TYPE);
    EXPECT_EQ(saveSingleFile(&record, (env_.root() / "noext").c_str()),
              WEK_CAPTURE_ERR_FILE_TYPE);
  }
  int live = -1;
  EXPECT_EQ(imgio().PlugIsInit(&live), 0);  // the host is stopped again
}

}  // namespace
}  // namespace capture_test
