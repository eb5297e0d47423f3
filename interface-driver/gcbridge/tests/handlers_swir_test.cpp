// Sensor correction data of the short-wave infrared camera: the reference files handed to
// the camera at open, the question about missing references through the prompt hook, the
// stand-in download tool, and the telegram that makes the camera save a new reference.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "attach.h"
#include "codes.h"
#include "driver.h"
#include "entry_points.h"
#include "gentl_module.h"
#include "handlers.h"
#include "settings.h"
#include "sim_camera.h"
#include "sim_producer.h"
#include "swir_tool_stub.h"
#include "swir_correction.h"
#include "wek/platform/prompt.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;
namespace fs = std::filesystem;

namespace {

// NUCMode values the camera is expected to hold after loading.
constexpr std::uint32_t kNucOff = 0, kNucBlackOnly = 1, kNucBoth = 2;

// SetUp replaces the prompt hook with one that records each question and returns the answer field.
// TearDown puts back the hook that was there before. The default answer is no.
class GcbridgeSwirCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = wek::platform::set_prompt_hook([this](const wek::platform::PromptRequest& r) {
      questions.push_back(r);
      return answer;
    });
  }
  void TearDown() override { wek::platform::set_prompt_hook(previous); }

  // Path of the test camera's reference, serial 1234 with 16 as the third argument, for black
  // (false) or white (true).
  fs::path reference(bool white) const { return swir::correctionFolder() / swir::referenceName(1234, white, 16); }
  void writeReference(bool white, const std::string& content = "old\n") {
    fs::create_directories(swir::correctionFolder());
    std::ofstream(reference(white)) << content;
  }
  void setSuppress(const std::string& value) {
    SettingsFile(settingsFilePath()).update(
        [&](SettingsDocument& doc) { doc.set(kSectionConfig, kKeySuppressWarnOnMissingCorrection, value); });
  }
  std::string suppressValue() const {
    std::string v;
    SettingsFile(settingsFilePath()).update(
        [&](SettingsDocument& doc) { v = doc.get(kSectionConfig, kKeySuppressWarnOnMissingCorrection, "<none>"); });
    return v;
  }
  // Counts each call of the close callback. load returns false when the device was closed for the
  // tool.
  bool load(SimCameraDevice& device) {
    return swir::loadCorrectionData(device, [&] { ++closes; });
  }

  wek::testsupport::IsolatedEnvironment env;
  wek::platform::PromptHook previous;
  std::vector<wek::platform::PromptRequest> questions;
  wek::platform::PromptAnswer answer = wek::platform::PromptAnswer::no;
  int closes = 0;
};

TEST_F(GcbridgeSwirCorrection, ReferenceNamesAndFolder) {
  EXPECT_EQ(swir::referenceName(1234, false, 12), "1234_b12");
  EXPECT_EQ(swir::referenceName(1234, true, 12), "1234_w12");
  EXPECT_EQ(swir::correctionFolder(), env.wek_folder() / "genicam" / "correction_data");
}

// The folder is emptied before each case, so only the references written for that case exist. Both
// references give no question and NUCMode 2. Black alone asks about white and gives 1. None asks
// and gives 0. "1" or "true" suppress the question and are kept as written. An unreadable value
// asks and is written back as "0".
TEST_F(GcbridgeSwirCorrection, ReferencesFoundAtOpen) {
  struct Case {
    const char* name;
    bool black, white;
    std::string suppress;
    std::size_t questions;
    const char* text;     // start of the question's text
    std::uint32_t mode;   // NUCMode afterwards
    std::string kept;     // settings value afterwards
  } cases[] = {
      {"both references", true, true, "0", 0, "", kNucBoth, "0"},
      {"none", false, false, "0", 1, "No correction data found.", kNucOff, "0"},
      {"black only", true, false, "0", 1, "No white correction data found.", kNucBlackOnly, "0"},
      {"none, warning suppressed", false, false, "1", 0, "", kNucOff, "1"},
      {"none, warning suppressed by word", false, false, "true", 0, "", kNucOff, "true"},
      {"none, unreadable key", false, false, "maybe", 1, "No correction data found.", kNucOff, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(swir::correctionFolder());
    if (c.black) writeReference(false);
    if (c.white) writeReference(true);
    setSuppress(c.suppress);
    questions.clear();
    SimCameraDevice device("swir");
    EXPECT_TRUE(load(device));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(fs::is_directory(swir::correctionFolder()));
    ASSERT_EQ(questions.size(), c.questions);
    if (c.questions) {
      // rfind with position 0 is true only when the text starts with the expected words.
      EXPECT_EQ(questions[0].text.rfind(c.text, 0), 0u) << questions[0].text;
      EXPECT_NE(questions[0].text.find("<wek.vexolinSWIR.exe>"), std::string::npos);
      EXPECT_NE(questions[0].text.find("\r\n\r\nOpen download tool now?\r\n\r\n\tClick \"No\" to continue without"),
                std::string::npos);
      EXPECT_EQ(questions[0].caption, "tq5_gcbridge.dll: WEKSIM-1234 (Serial No.: 1234)");
      EXPECT_EQ(questions[0].buttons, wek::platform::PromptButtons::yes_no);
      EXPECT_EQ(questions[0].safe_answer, wek::platform::PromptAnswer::no);
    }
    EXPECT_EQ(device.regs.u32(simreg::NUCMode), c.mode);
    if (c.black) {
      EXPECT_EQ(device.regs.text(simreg::NUCBlackReferencePath, 256), reference(false).string());
    }
    EXPECT_EQ(suppressValue(), c.kept);
  }
}

// A camera without correction features still gets the missing-data question.
TEST_F(GcbridgeSwirCorrection, CamerasWithoutCorrectionFeaturesAreAskedToo) {
  SimCameraDevice device("mono");
  EXPECT_TRUE(load(device));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text.rfind("No correction data found.", 0), 0u);
}

// Only a tool in the genicam folder that others cannot change is started. After the chmod the stub
// left by the second block qualifies. The device is then closed, load returns false, and the
// marker shows the program got no arguments.
TEST_F(GcbridgeSwirCorrection, YesStartsTheToolFromTheGenicamFolderOnly) {
  const SwirToolMarker marker(env.root());
  answer = wek::platform::PromptAnswer::yes;
  {
    // No tool in the genicam folder: nothing is started, the device stays open.
    SimCameraDevice device("swir");
    EXPECT_TRUE(load(device));
    EXPECT_EQ(closes, 0);
  }
  {
    // A tool that others may change is not started.
    const fs::path tool = installSwirToolStub(0777);
    SimCameraDevice device("swir");
    EXPECT_TRUE(load(device));
    EXPECT_EQ(closes, 0);
    ::chmod(tool.c_str(), 0755);
  }
  SimCameraDevice device("swir");
  EXPECT_FALSE(load(device)) << "the device is closed for the tool";
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(marker.written());
  EXPECT_EQ(marker.text(), "1\n") << "no arguments beyond the program";
}

// openCam fails with kErrNoDriver and leaves the handle null. Across both serials exactly one open
// and one close are counted, and only one question was asked.
TEST_F(GcbridgeSwirCorrection, YesClosesTheCameraAndTheOpenFails) {
  // Two free cameras on the simulated producer: the first one asked about is closed for the
  // tool, and the open must not go on to the other one.
  SimProducer& sim = SimProducer::instance();
  ASSERT_NE(sim.lib, nullptr);
  sim.Reset();
  ASSERT_EQ(sim.AddCamera("mono", 1002, nullptr, 0), 0);
  // The GenTL producer search path points at the binary folder, where the producer named in the
  // settings is looked up.
  wek::testsupport::ScopedEnv gentlPath("GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string());
  const SwirToolMarker marker(env.root());
  SettingsFile(settingsFilePath()).update(
      [&](SettingsDocument& doc) { doc.set(kSectionConfig, kKeyProducerName, "wek_simproducer.cti"); });
  installSwirToolStub();
  answer = wek::platform::PromptAnswer::yes;

  HANDLE h = nullptr;
  EXPECT_EQ(entry::openCam(0, &h), kErrNoDriver);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(questions.size(), 1u);
  std::int64_t opens = 0, closes = 0;
  for (std::uint32_t serial : {1001u, 1002u}) {
    opens += sim.GetCounter(serial, "opens");
    closes += sim.GetCounter(serial, "closes");
  }
  EXPECT_EQ(opens, 1) << "no second camera was opened";
  EXPECT_EQ(closes, 1);
  // The tool was started; it ends before the test's folder goes, or its marker would keep
  // the folder from being removed.
  EXPECT_TRUE(marker.written());
  // Shutting down and resetting keep the producer's cameras and counters from carrying into other
  // tests.
  Driver::shutdown();
  sim.Reset();
}

// Type 1 asks for white, and any other type for black. When the camera saves nothing, the result
// and response code change, no file appears and an old reference keeps its content. Either way the
// register points at the reference path. The folder must end with one file or none.
TEST_F(GcbridgeSwirCorrection, GenerateTelegram) {
  struct Case {
    const char* name;
    std::uint16_t type;
    bool white;
    bool noSave;
    bool oldFile;
    std::uint32_t result;
    std::uint16_t code;
    std::string content;  // the reference afterwards ("" none)
  } cases[] = {
      {"white", 1, true, false, false, kOk, 0x309F, "reference\n"},
      {"black", 0, false, false, false, kOk, 0x309F, "reference\n"},
      {"any other type is black", 7, false, false, true, kOk, 0x309F, "reference\n"},
      {"camera saves nothing", 1, true, true, false, 0x80362020, 0x30DF, ""},
      {"camera saves nothing: the old reference stays", 1, true, true, true, 0x80362020, 0x30DF, "old\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(swir::correctionFolder());
    fs::create_directories(swir::correctionFolder());
    if (c.oldFile) writeReference(c.white);
    SimCameraDevice device("swir");
    device.regs.noSave = c.noSave;
    const Answer a = exchange(device, Telegram(0x301F, 7).u16(4, c.type));
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.u16(0), c.code);
    EXPECT_EQ(a.u16(2), 8);
    EXPECT_EQ(a.out[4], 0);
    EXPECT_EQ(a.out[5], 0);
    EXPECT_EQ(a.out[6], 0);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(a.out[8], 0xEE);
    const fs::path file = reference(c.white);
    if (c.content.empty()) {
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(wek::testsupport::read_text(file), c.content);
    }
    EXPECT_EQ(device.regs.text(c.white ? simreg::NUCWhiteReferencePath : simreg::NUCBlackReferencePath, 256),
              file.string());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(swir::correctionFolder())) ++files;
    EXPECT_EQ(files, c.content.empty() ? 0u : 1u) << "no file left behind";
  }
}

// A 5-byte output still gets the first bytes of the 8-byte response: the code, the size and the
// first body byte.
TEST_F(GcbridgeSwirCorrection, SmallResponseBufferGetsTheFirstBytes) {
  fs::create_directories(swir::correctionFolder());
  SimCameraDevice device("swir");
  const Answer a = exchange(device, Telegram(0x301F, 7).u16(4, 1), 5);
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(a.u16(0), 0x309F);
  EXPECT_EQ(a.u16(2), 8);
  EXPECT_EQ(a.out[4], 0);
}

}  // namespace
