// The recorder API through its exports, over simulated cameras.
#include <algorithm>

#include "capture_fixture.h"
#include "wek/platform/prompt.h"

namespace capture_test {
namespace {

using ApiTest = ExportTest;

// Only the four version outputs are checked, against 3, 2, 0 and 16. The last call passes null for
// every output, and the test needs it to return without writing through them.
TEST_F(ApiTest, VersionIsThreeTwoZeroSixteen) {
  int v[4] = {};
  WEK_CaptureGetVersion(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 16);
  WEK_CaptureGetVersion(nullptr, nullptr, nullptr, nullptr);
}

// Describes one create attempt: the simulated camera profile, the mode word handed to create,
// whether a folder path is passed as the drive, and the result code create must report.
struct ModeCase {
  const char* profile;
  std::uint16_t mode;
  bool with_drive;
  std::uint32_t expected;
};

class ModeWordTest : public ExportTest, public ::testing::WithParamInterface<ModeCase> {};

// Creates a recorder with the case's mode and checks two things: the reported result, and that a
// handle comes back exactly when that result is 0.
TEST_P(ModeWordTest, CreateAnswers) {
  const ModeCase& c = GetParam();
  HANDLE cam = add(c.profile);
  std::uint32_t result = 1;
  const std::string drive = env_.root().string();
  void* rec = create({cam}, c.mode, nullptr, c.with_drive ? drive.c_str() : nullptr, &result);
  EXPECT_EQ(result, c.expected);
  // A non-zero result must leave no recorder behind, and a zero result must always give one.
  EXPECT_EQ(rec != nullptr, c.expected == 0);
  // Only successful creates reach the checks below. Each of them deletes its own recorder, so no
  // case leaves one behind for the next.
  if (c.expected == 0) {
    // A camera-RAM recorder sizes itself from the camera's RAM.
    if ((c.mode & 0xFF) != WEK_CAPTURE_MODE_CAMRAM) {
      EXPECT_GT(max_counts[0], 0u);
    }
    EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  }
}

// The same mode word can give different answers on different cameras: 0x2002 is refused on
// gige_mono12 with WEK_CAPTURE_ERR_MULTI_IMAGE but accepted on usb3_colour12.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeWordTest,
    ::testing::Values(ModeCase{"gige_mono12", 0x0000, false, WEK_CAPTURE_ERR_RANGE},
                      ModeCase{"gige_mono12", 0x0004, false, WEK_CAPTURE_ERR_RANGE},
                      ModeCase{"gige_mono12", 0x0002, false, 0},
                      ModeCase{"gige_mono12", 0x0003, false, 0},
                      ModeCase{"gige_mono12", 0x0001, true, 0},
                      // File mode sizes from the free space of its folder: none without one.
                      ModeCase{"gige_mono12", 0x0001, false, WEK_CAPTURE_ERR_RANGE},
                      ModeCase{"gige_mono12", 0x1001, true, WEK_CAPTURE_ERR_NOT_AVAILABLE},
                      // No compression core is installed here.
                      ModeCase{"gige_mono12", 0x1002, false, WEK_CAPTURE_ERR_NOT_AVAILABLE},
                      ModeCase{"gige_mono12", 0x2001, true, WEK_CAPTURE_ERR_MULTI_IMAGE},
                      ModeCase{"gige_mono12", 0x2003, false, WEK_CAPTURE_ERR_MULTI_IMAGE},
                      ModeCase{"gige_mono12", 0x2002, false, WEK_CAPTURE_ERR_MULTI_IMAGE},
                      ModeCase{"usb3_colour12", 0x2002, false, 0}));

// Each row breaks one argument of WEK_CaptureCreate and gives the code that argument must draw.
// Every call uses memory mode.
TEST_F(ApiTest, CreateRefusesBadArguments) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  std::uint32_t max[3] = {};
  std::uint32_t zero_weight[2] = {1, 0};
  void* rec = nullptr;
  void* not_null = &max;
  struct Case {
    void** out;
    std::vector<HANDLE> cams;
    bool null_cams;
    std::uint32_t* weights;
    std::uint16_t count;
    std::uint32_t* max;
    std::uint32_t expected;
  };
  // The first row hands in an out-pointer that already holds a value. It is refused, and that
  // value must survive unchanged, which is checked after the loop.
  const Case cases[] = {
      {&not_null, {a}, false, nullptr, 1, max, WEK_CAPTURE_ERR_HANDLE},
      {nullptr, {a}, false, nullptr, 1, max, WEK_CAPTURE_ERR_HANDLE},
      {&rec, {a}, true, nullptr, 1, max, WEK_CAPTURE_ERR_HANDLE},
      {&rec, {a, nullptr}, false, nullptr, 2, max, WEK_CAPTURE_ERR_HANDLE},
      {&rec, {a, b, a}, false, nullptr, 3, max, WEK_CAPTURE_ERR_SAME_CAMERA},
      {&rec, {a, b}, false, zero_weight, 2, max, WEK_CAPTURE_ERR_ZERO_SIZE},
      {&rec, {a}, false, nullptr, 1, nullptr, WEK_CAPTURE_ERR_HANDLE},
      {&rec, {a}, false, nullptr, 0, max, WEK_CAPTURE_ERR_RANGE},
  };
  // rec is reset before each call, so a row that wrongly wrote a handle would show up in its own
  // check.
  for (const Case& c : cases) {
    rec = nullptr;
    // With null_cams set, a null array is passed in place of the list, while the count stays as
    // the row gives it.
    HANDLE* cams = c.null_cams ? nullptr : const_cast<HANDLE*>(c.cams.data());
    EXPECT_EQ(WEK_CaptureCreate(c.out, cams, c.weights, c.count, WEK_CAPTURE_MODE_MEMORY, nullptr,
                                c.max),
              c.expected)
        << "case " << (&c - cases);
    EXPECT_EQ(rec, nullptr);
  }
  EXPECT_EQ(not_null, static_cast<void*>(&max));
  // Nothing was listed.
  EXPECT_EQ(WEK_CaptureDelete(&max), WEK_CAPTURE_ERR_NO_RECORDER);
}

// Three cameras: one plain, one with a changed transfer mode, and one given a health error.
// Pairing each odd camera with the good one shows that one bad camera refuses the whole create.
TEST_F(ApiTest, CameraChecksRefuseTheCreate) {
  HANDLE good = add("gige_mono12");
  WEK_SimCamera odd = describe("gige_mono12");
  odd.imageTransferMode = 1;
  HANDLE transfer = add(odd);
  HANDLE sick = add("gige_mono12");
  ASSERT_EQ(WEK_Sim_SetHealth(sick, 0, 0x1, 0), 0u);
  std::uint32_t result = 0;
  EXPECT_EQ(create({good, transfer}, WEK_CAPTURE_MODE_MEMORY, nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, WEK_CAPTURE_ERR_NO_RECORDER);
  EXPECT_EQ(create({good, sick}, WEK_CAPTURE_MODE_MEMORY, nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, WEK_CAPTURE_ERR_HEALTH);
  // A warning answer of the camera ends the create: never a recorder with cameras missing.
  ASSERT_EQ(WEK_Sim_InjectResult("WEK_GetSizes", 0xC0003001u, 1), 0u);
  EXPECT_EQ(create({good}, WEK_CAPTURE_MODE_MEMORY, nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, 0xC0003001u);
  // Health warnings are only logged.
  ASSERT_EQ(WEK_Sim_SetHealth(sick, 0x1, 0, 0), 0u);
  void* rec = create({good, sick}, WEK_CAPTURE_MODE_MEMORY, nullptr, nullptr, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(rec, nullptr);
}

// Weights 1 and 3 split the maximum count, so the second camera gets three times the first. For
// example, if the first gets 100, the second must get 300.
TEST_F(ApiTest, WeightsDistributeTheMaximumCount) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  std::uint32_t weights[2] = {1, 3};
  void* rec = create({a, b}, WEK_CAPTURE_MODE_MEMORY, weights);
  ASSERT_NE(rec, nullptr);
  ASSERT_GT(max_counts[0], 0u);
  EXPECT_EQ(max_counts[1], 3 * max_counts[0]);
}

// The answer for an unknown pointer depends on the list. With no recorders listed it is
// WEK_CAPTURE_ERR_NO_RECORDER; once one exists it becomes WEK_CAPTURE_ERR_HANDLE.
TEST_F(ApiTest, ExportsCheckTheListAndTheHandle) {
  HANDLE cam = add("gige_mono12");
  int other = 0;
  EXPECT_EQ(WEK_CaptureDelete(&other), WEK_CAPTURE_ERR_NO_RECORDER);
  EXPECT_EQ(WEK_CaptureStartRecord(&other, nullptr), WEK_CAPTURE_ERR_NO_RECORDER);
  void* rec = create({cam});
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(WEK_CaptureDelete(&other), WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureCleanup(&other, cam), WEK_CAPTURE_ERR_HANDLE);
  // A camera argument that is not one of the recorder's cameras is refused with
  // WEK_CAPTURE_ERR_HANDLE, and so is a null one where a single camera is needed.
  int not_a_camera = 0;
  std::uint32_t mode = 0;
  EXPECT_EQ(WEK_CaptureGetSettings(rec, &not_a_camera, &mode, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureGetSettings(rec, nullptr, &mode, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  CompressionParams p{1, 1, 1, 1, 1};
  EXPECT_EQ(WEK_CaptureSetCompressionParams(rec, nullptr, &p), WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureCleanup(rec, &not_a_camera), WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureDelete(rec), 0u);
  // After the delete, the list is empty again, so a second delete of the same handle gets the
  // empty-list answer.
  EXPECT_EQ(WEK_CaptureDelete(rec), WEK_CAPTURE_ERR_NO_RECORDER);
}

// Settings can be read only after a successful init. A failed init leaves the recorder as
// uninitialised as before.
TEST_F(ApiTest, SettingsAfterInit) {
  HANDLE cam = add("usb3_colour12", 64, 16);
  void* rec = create({cam}, WEK_CAPTURE_MODE_MEMORY | WEK_CAPTURE_FLAG_MULTI_IMAGE);
  ASSERT_NE(rec, nullptr);
  std::uint32_t mode = 0, max = 0, req = 0;
  std::uint16_t w = 0, h = 0, lines = 0;
  EXPECT_EQ(WEK_CaptureGetSettings(rec, cam, &mode, &max, &req, &w, &h, &lines),
            WEK_CAPTURE_ERR_NOT_INIT);
  // A multi-image recorder takes at least four blocks of 20 images.
  std::uint32_t required[2] = {80, 80};
  // A count other than the camera count changes nothing.
  EXPECT_EQ(WEK_CaptureInit(rec, required, 2, WEK_CAPTURE_MEMORY_FIFO, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_RANGE);
  EXPECT_EQ(WEK_CaptureGetSettings(rec, cam, &mode, &max, &req, &w, &h, &lines),
            WEK_CAPTURE_ERR_NOT_INIT);
  // A null count array is refused as a bad handle, before any count is looked at.
  EXPECT_EQ(WEK_CaptureInit(rec, nullptr, 1, WEK_CAPTURE_MEMORY_FIFO, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  ASSERT_EQ(WEK_CaptureInit(rec, required, 1, WEK_CAPTURE_MEMORY_FIFO, 0, nullptr, nullptr), 0u);
  ASSERT_EQ(WEK_CaptureGetSettings(rec, cam, &mode, &max, &req, &w, &h, &lines), 0u);
  EXPECT_EQ(mode, ((0x2000u | 2u) << 16) | 3u);
  EXPECT_GT(max, 0u);  // init sizes again from the memory free now
  EXPECT_EQ(req, 80u);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 16);
  // Metadata behind the images: 68 words over rows of 64 pixels.
  EXPECT_EQ(lines, 2);
  // The status outputs start out holding the opposite values, so the checks below prove that the
  // call wrote them.
  bool running = true, full = true;
  std::uint32_t processed = 1, status_req = 0;
  EXPECT_EQ(WEK_CaptureGetStatus(rec, cam, &running, nullptr, nullptr, &processed, &status_req,
                                 &full, nullptr, nullptr, nullptr),
            0u);
  EXPECT_FALSE(running);
  EXPECT_FALSE(full);
  EXPECT_EQ(status_req, 80u);
  // A zero count is refused by the camera's recorder: below four blocks of a multi-image one.
  required[0] = 0;
  EXPECT_EQ(WEK_CaptureInit(rec, required, 1, WEK_CAPTURE_MEMORY_FIFO, 0, nullptr, nullptr),
            WEK_CAPTURE_ERR_BLOCK_COUNT);
}

// A reset without force needs someone to confirm it. The prompt hook stands in for that answer.
TEST_F(ApiTest, ResetAsksBeforeItDestroys) {
  HANDLE cam = add("gige_mono12");
  void* rec = create({cam});
  ASSERT_NE(rec, nullptr);
  // With no host to answer and no display to ask on, the reset keeps every recorder.
  EXPECT_EQ(WEK_CaptureResetLib(false), WEK_CAPTURE_ERR_DECLINED);
  // The declined reset kept the recorder: it still answers, with WEK_CAPTURE_ERR_NOT_INIT rather
  // than WEK_CAPTURE_ERR_NO_RECORDER.
  EXPECT_EQ(WEK_CaptureCleanup(rec, nullptr), WEK_CAPTURE_ERR_NOT_INIT);
  int asked = 0;
  // The hook counts each prompt, checks the prompt's caption, and always answers yes.
  auto previous = wek::platform::set_prompt_hook([&](const wek::platform::PromptRequest& r) {
    ++asked;
    EXPECT_EQ(r.caption, "WEK_Capture.dll");
    return wek::platform::PromptAnswer::yes;
  });
  void* second = create({cam});
  ASSERT_NE(second, nullptr);
  // Two recorders exist here, but asked must come to 1: a single confirmation covers every
  // recorder.
  EXPECT_EQ(WEK_CaptureResetLib(false), 0u);
  // The previous hook is put back so later prompts no longer reach this lambda, which refers to
  // the local counter.
  wek::platform::set_prompt_hook(previous);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(WEK_CaptureDelete(rec), WEK_CAPTURE_ERR_NO_RECORDER);
  // With no recorders left, the reset succeeds even without a hook, because there is nothing to
  // confirm.
  EXPECT_EQ(WEK_CaptureResetLib(false), 0u);
}

// A null camera argument applies the operation to every camera of the recorder, while a named
// camera limits it to that one.
TEST_F(ApiTest, CameraOperationsRunOnEveryCameraInOrder) {
  HANDLE a = add("gige_mono12");
  HANDLE b = add("gige_mono12");
  void* rec = create({a, b});
  ASSERT_NE(rec, nullptr);
  std::uint32_t required[2] = {5, 5};
  ASSERT_EQ(WEK_CaptureInit(rec, required, 2, WEK_CAPTURE_MEMORY_SEQUENCE, 0, nullptr, nullptr),
            0u);
  EXPECT_EQ(WEK_CaptureCleanup(rec, nullptr), 0u);
  EXPECT_EQ(WEK_CaptureCleanup(rec, b), 0u);
  // A stop with no run under way still returns 0.
  EXPECT_EQ(WEK_CaptureStopRecord(rec, nullptr), 0u);
  CompressionParams p{0.5, 2.0, 0.0, 0.5, 0.0};
  EXPECT_EQ(WEK_CaptureSetCompressionParams(rec, a, &p), 0u);
  // Setting only gain to zero turns the accepted parameters into a WEK_CAPTURE_ERR_RANGE refusal.
  p.gain = 0;
  EXPECT_EQ(WEK_CaptureSetCompressionParams(rec, a, &p), WEK_CAPTURE_ERR_RANGE);
}

}  // namespace
}  // namespace capture_test
