// Every command code through Control_Command against cameras of the simulated GenTL producer,
// opened as the camera SDK opens them; and the correction data of the short-wave infrared
// camera from the open to the saved reference.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "attach.h"
#include "codes.h"
#include "driver.h"
#include "entry_points.h"
#include "gentl_module.h"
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

// Serial numbers of the three simulated cameras, added in SetUp as the mono, swir and timestamp
// models.
constexpr std::uint32_t kMono = 1001, kSwir = 2001, kStamp = 3001;

class GcbridgeEndToEnd : public ::testing::Test {
 protected:
  // The sim is reset and refilled for each test. Every camera is in manual mode, and the settings
  // file names the simulated producer so the driver loads it.
  void SetUp() override {
    ASSERT_NE(sim.lib, nullptr);
    sim.Reset();
    sim.RemoveAllCameras();
    for (auto [model, serial] : {std::pair{"mono", kMono}, {"swir", kSwir}, {"timestamp", kStamp}}) {
      ASSERT_EQ(sim.AddCamera(model, serial, nullptr, 0), 0);
      sim.SetManualMode(serial, 1);
    }
    SettingsFile(settingsFilePath()).update(
        [](SettingsDocument& d) { d.set(kSectionConfig, kKeyProducerName, "wek_simproducer.cti"); });
    // Only the questions about the short-wave infrared camera count here (every camera
    // without its references is asked about).
    previous = wek::platform::set_prompt_hook([this](const wek::platform::PromptRequest& r) {
      // Prompts whose caption lacks serial 2001 are answered "no" and not recorded. Only the
      // short-wave infrared camera's questions land in questions, and they get the test's answer,
      // "no" unless a test changes it.
      if (r.caption.find("(Serial No.: 2001)") == std::string::npos) return wek::platform::PromptAnswer::no;
      questions.push_back(r.text);
      return answer;
    });
  }
  // Every handle collected by open() is closed before the driver shuts down, and the previous
  // prompt hook is restored last.
  void TearDown() override {
    for (HANDLE& h : opened)
      if (h) entry::closeCam(&h);
    Driver::shutdown();
    wek::platform::set_prompt_hook(previous);
  }
  // An open takes the first camera not yet open: the cameras opened before the one with that
  // serial number stay open.
  HANDLE open(std::uint32_t serial) {
    // Numbers 0 to 2 are tried in turn, stopping at the first failed open. Opening kStamp, for
    // example, may also leave the other two cameras open, and every one of them is recorded in
    // opened.
    questions.clear();
    for (std::uint32_t number = 0; number < 3; ++number) {
      HANDLE h = nullptr;
      if (entry::openCam(number, &h) != kOk) break;
      opened.push_back(h);
      if (Driver::instance()->getDevice(h)->getSerial() == serial) return h;
    }
    // ADD_FAILURE lets the test continue, so callers check the returned handle themselves.
    ADD_FAILURE() << "camera " << serial << " not opened";
    return nullptr;
  }
  // The output is pre-filled with 0xEE, so any byte the command leaves unwritten still reads 0xEE.
  Answer send(HANDLE h, const Telegram& t, std::uint32_t sizeOut = 512) {
    Answer a;
    a.out.assign(sizeOut, 0xEE);
    a.result = entry::controlCommand(h, t.bytes.data(), static_cast<std::uint32_t>(t.bytes.size()), a.out.data(),
                                     sizeOut);
    return a;
  }
  // Reads the camera register straight from the simulator, bypassing the driver, to confirm what a
  // command really wrote.
  std::uint32_t reg(std::uint32_t serial, std::uint64_t address) {
    std::uint32_t v = 0;
    sim.ReadRegister(serial, address, &v, 4);
    return v;
  }

  wek::testsupport::IsolatedEnvironment env;
  // Puts the test binaries' folder on the GenTL producer search path for the fixture's lifetime.
  wek::testsupport::ScopedEnv gentlPath{"GENICAM_GENTL64_PATH", wek::testsupport::bin_dir().string()};
  SimProducer& sim = SimProducer::instance();
  std::vector<HANDLE> opened;
  wek::platform::PromptHook previous;
  std::vector<std::string> questions;
  wek::platform::PromptAnswer answer = wek::platform::PromptAnswer::no;
};

TEST_F(GcbridgeEndToEnd, EveryCommandCodeAnswersTheMonochromeCamera) {
  HANDLE h = open(kMono);
  ASSERT_NE(h, nullptr);
  struct Row {
    Telegram request;
    std::uint32_t result;
    bool answered;  // a response written (code with 0x80, or 0xC0 on the error results)
  };
  const Row rows[] = {
      {Telegram(0x0110), kOk, true},
      {Telegram(0x0210), kOk, true},
      {Telegram(0x0610), kOk, true},
      {Telegram(0x0710), kOk, true},
      {Telegram(0x0810), kOk, true},
      {Telegram(0x0910), kOk, true},
      {Telegram(0x0A10, 9).u32(4, 1), kOk, true},
      {Telegram(0x0111), kOk, true},
      {Telegram(0x0211), kOk, true},
      {Telegram(0x0311, 13).u16(4, 1).u16(6, 1).u16(8, 320).u16(10, 96), kOk, true},
      {Telegram(0x0411), kOk, true},
      {Telegram(0x0511, 7).u16(4, 1), kOk, true},
      {Telegram(0x1011), kOk, true},
      {Telegram(0x1111, 7).u16(4, 10), kOk, true},
      {Telegram(0x1411), kOk, true},
      {Telegram(0x1511, 7).u16(4, 0), kOk, true},
      {Telegram(0x2511), kErrUnknownCommand, true},
      {Telegram(0x2611, 7).u16(4, 2), kErrUnknownCommand, true},
      {Telegram(0x0112), kOk, true},
      {Telegram(0x0212, 13).u32(4, 0).u32(8, 10), kOk, true},
      {Telegram(0x0312), kOk, true},
      {Telegram(0x0412, 7).u16(4, 0), kOk, true},
      {Telegram(0x0512), kOk, true},
      {Telegram(0x0612), kOk, true},
      {Telegram(0x0912), kOk, true},
      {Telegram(0x0C12), kOk, true},
      {Telegram(0x0D12, 9).u16(4, 2).u16(6, 2), kOk, true},
      {Telegram(0x1012), kOk, true},
      {Telegram(0x1712), kErrUnknownCommand, false},  // exposure shorter than the slowest frame
      {Telegram(0x1912, 7), kErrUnknownCommand, false},
      {Telegram(0x1A12, 17), kErrUnknownCommand, false},
      {Telegram(0x0514), kOk, true},
      {Telegram(0x0614, 7).u16(4, 0), kOk, true},
      {Telegram(0x0714), kOk, true},
      {Telegram(0x0814, 7).u16(4, 0), kOk, true},
      {Telegram(0x0A14), kOk, true},
      {Telegram(0x0B14, 13).u32(4, 0x12345678), kOk, true},
      {Telegram(0x0C14), kOk, true},
      {Telegram(0x0D14, 7).u16(4, 0), kOk, true},
      {Telegram(0x1614), kOk, true},
      {Telegram(0x1714, 27).u16(4, 0), kOk, true},
      {Telegram(0x0915), kOk, true},
      {Telegram(0x0A15, 7).u16(4, 1), kOk, true},
      {Telegram(0x0E15), kOk, true},
      {Telegram(0x0F15, 15), kOk, true},
      {Telegram(0x301F, 7).u16(4, 0), 0x80362020, true},  // no correction features: no reference
  };
  // Every code sent is collected and compared at the end with the command table, so a command
  // without a row fails the test.
  std::set<std::uint16_t> covered;
  for (const Row& row : rows) {
    const std::uint16_t code = telegram::getU16(row.request.bytes.data());
    covered.insert(code);
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << code);
    const telegram::Command* command = telegram::findCommand(code);
    ASSERT_NE(command, nullptr);
    const Answer a = send(h, row.request);
    EXPECT_EQ(a.result, row.result);
    if (!row.answered) {
      EXPECT_EQ(a.out[0], 0xEE) << "nothing written";
      continue;
    }
    // An error response sets 0xC0 instead of 0x80 on the code. For example 0x301F answers 0x309F
    // on success and 0x30DF on 0x80362020.
    const bool error = a.result == 0x80362020;
    EXPECT_EQ(a.u16(0), code | (error ? 0x00C0 : 0x0080));
    // The length field must equal the table's responseSize, and the byte just past it must still
    // hold 0xEE.
    EXPECT_EQ(a.u16(2), command->responseSize);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(a.out[command->responseSize], 0xEE) << "nothing beyond the response";
  }
  std::set<std::uint16_t> all;
  for (const auto& c : telegram::commands()) all.insert(c.code);
  EXPECT_EQ(covered, all);
  // The region set above and the camera's answers agree.
  const Answer roi = send(h, Telegram(0x0211));
  EXPECT_EQ(roi.u16(8), 320);
  EXPECT_EQ(roi.u16(10), 96);
  EXPECT_EQ(reg(kMono, 0x0100), 320u);
  const Answer type = send(h, Telegram(0x0110));
  EXPECT_EQ(type.u32(8), kMono);
  EXPECT_EQ(type.u32(12), 2u);  // "2"
  EXPECT_EQ(type.u32(16), 1u);  // "1.4/2.7/3.1"
}

// Order matters here. 0x0614 with 1 fails until 0x0A14 has set register 0x0260. After that it
// succeeds and starts acquisition exactly once, and a second 0x0A14 then fails with a different
// code. 0x0614 with 0 ends the acquisition.
TEST_F(GcbridgeEndToEnd, ArmAndRecordThroughTheDriver) {
  HANDLE h = open(kMono);
  EXPECT_EQ(send(h, Telegram(0x0614, 7).u16(4, 1)).result, 0x80001021u);
  EXPECT_EQ(send(h, Telegram(0x0A14)).result, kOk);
  EXPECT_EQ(reg(kMono, 0x0260), 1u) << "parameters locked";
  const Answer a = send(h, Telegram(0x0614, 7).u16(4, 1));
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(a.u16(4), 1);
  EXPECT_EQ(sim.GetCounter(kMono, "acquisition_starts"), 1);
  EXPECT_EQ(send(h, Telegram(0x0A14)).result, 0x80001022u);
  EXPECT_EQ(send(h, Telegram(0x0614, 7).u16(4, 0)).result, kOk);
  EXPECT_EQ(sim.GetCounter(kMono, "acquisition_active"), 0);
}

TEST_F(GcbridgeEndToEnd, TimestampModeOfTheCameraWithItsOwnStamp) {
  HANDLE h = open(kStamp);
  // The value 2 must arrive in register 0x0400 and be read back by 0x0C14.
  EXPECT_EQ(send(h, Telegram(0x0D14, 7).u16(4, 2)).result, kOk);
  EXPECT_EQ(reg(kStamp, 0x0400), 2u) << "ASCII_BINARY";
  EXPECT_EQ(send(h, Telegram(0x0C14)).u16(4), 2);
}

TEST_F(GcbridgeEndToEnd, CorrectionDataOfTheShortWaveInfraredCamera) {
  // First open: no references, the user declines the download tool.
  HANDLE h = open(kSwir);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(questions.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks that the text begins with that
  // sentence.
  EXPECT_EQ(questions[0].rfind("No correction data found.", 0), 0u);
  const fs::path folder = swir::correctionFolder();
  EXPECT_TRUE(fs::is_directory(folder));

  // The camera saves both references (12 bits: the settings' Mono12).
  for (std::uint16_t type : {1, 0}) {
    const Answer a = send(h, Telegram(0x301F, 7).u16(4, type));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x309F);
    EXPECT_TRUE(a.checksumHolds());
  }
  EXPECT_EQ(wek::testsupport::read_text(folder / "2001_w12"), "WEKSIM white reference of camera 2001\n");
  EXPECT_TRUE(fs::exists(folder / "2001_b12"));

  // A failed save keeps the reference the camera had.
  sim.SetFault(kSwir, "no_save", 1);
  const Answer failed = send(h, Telegram(0x301F, 7).u16(4, 1));
  EXPECT_EQ(failed.result, 0x80362020u);
  EXPECT_EQ(failed.u16(0), 0x30DF);
  EXPECT_EQ(wek::testsupport::read_text(folder / "2001_w12"), "WEKSIM white reference of camera 2001\n");
  sim.SetFault(kSwir, "no_save", 0);

  // The next open hands both references to the camera: no question, both corrections on.
  for (HANDLE& o : opened) entry::closeCam(&o);
  h = open(kSwir);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(reg(kSwir, 0x0704), 2u) << "NUCMode Both";
}

// The marker in the environment's root lets the test see that the tool stub ran. Removing the
// other cameras means open number 0 reaches the short-wave infrared camera directly.
TEST_F(GcbridgeEndToEnd, YesClosesTheCameraAndStartsTheDownloadTool) {
  const SwirToolMarker marker(env.root());
  installSwirToolStub();
  // The short-wave infrared camera alone (an open moves on to the next free camera).
  sim.RemoveCamera(kMono);
  sim.RemoveCamera(kStamp);
  answer = wek::platform::PromptAnswer::yes;
  HANDLE h = nullptr;
  EXPECT_EQ(entry::openCam(0, &h), kErrNoDriver) << "the camera is closed for the tool";
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(h, nullptr);
  // Equal counts show that the camera was closed again after its open.
  EXPECT_EQ(sim.GetCounter(kSwir, "opens"), sim.GetCounter(kSwir, "closes"));
  ASSERT_TRUE(marker.written());
  EXPECT_EQ(marker.text(), "1\n");
}

}  // namespace
