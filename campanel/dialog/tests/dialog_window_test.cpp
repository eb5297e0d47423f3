// The main dialog opened through the exports for described simulated cameras, on the offscreen
// platform: its tabs, each reported change turned into its camera call, refused calls, the
// record-only flag, arming on Accept, the timer's lamps and temperature reads, the status line,
// the version information, reload and enable, and its position kept per camera.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <sstream>

#include "api/tests/dialog_fixture.h"
#include "controls/arial_face.h"
#include "controls/balloon_help.h"
#include "dialog/dialog_messages.h"
#include "dialog/dialog_position.h"
#include "dialog/status_lines.h"
#include "pages/sensor_size_page.h"
#include "pages/tests/described_camera.h"
#include "wek/platform/registry.h"

namespace wek::campanel::test {
namespace {

namespace rec = tq5::rec;
using pages::PageKind;

// Registered during static initialisation, before main runs the tests; gtest takes ownership of
// the environment.
const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new DialogEnvironment);

// Passed to the dialog as its accept and change message numbers. For a change, the caller receives
// kChange with the dialog handle as wParam and category and item packed as 0x0204 for 2/4.
constexpr std::uint32_t kAccept = 0x8100;
constexpr std::uint32_t kChange = 0x8101;

// The functions of the call log since it was last cleared whose names begin with `prefix`.
std::vector<std::string> calls(const char* prefix = "WEK_Set") {
  // A first call with no buffer returns the log's length; one more byte leaves room for the
  // terminator the second call writes.
  std::string log(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
  WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
  std::vector<std::string> out;
  // c_str stops the stream at the first zero, so the unused terminator byte does not become a
  // line.
  std::istringstream lines(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    // Each log line starts with the function name up to its first space. rfind with position 0
    // then tests only whether that name begins with prefix.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

class DialogWindowTest : public testing::Test {
 protected:
  void SetUp() override { WEK_Sim_Reset(); }
  // Every dialog still open is closed and the simulator reset, so no window or injected result
  // carries into the next test.
  void TearDown() override {
    for (auto& dialog : DialogList::instance().all()) WEK_CloseDialogCam(dialog->handle());
    WEK_Sim_Reset();
  }
  // A camera of `profile`, described further by `change`, made the only one and opened.
  HANDLE camera(const char* profile, const std::function<void(WEK_SimCamera&)>& change = {}) {
    return open_described_camera(profile, change);
  }
  // Defaults: no flags, kAccept as accept message, the fixture's caller window and corner 10,10. A
  // non-zero result from the open fails the test but still returns the handle, which is then null.
  DialogHandle open(HANDLE cam, std::uint32_t flags = 0, std::uint32_t accept = kAccept, HANDLE caller = nullptr,
                    std::int32_t x = 10, std::int32_t y = 10) {
    DialogHandle h = nullptr;
    EXPECT_EQ(open_dialog_for_test(&h, cam, caller != nullptr ? caller : caller_.handle(), flags, accept, kChange, x, y),
              0u);
    return h;
  }
  // The dialog's live record. Tests write into it on the GUI thread and then report the change, as
  // a page would.
  static tq5::CameraSettingsRecord& record_of(DialogHandle h) { return DialogList::instance().find(h)->record(); }
  CallerWindow caller_;
};

// Every built page must sit in the tab at its own index, and the tab count must equal the number
// of built pages. Template 152 matches the plan rule that a modulating camera takes the modulation
// timing template.
TEST_F(DialogWindowTest, TabsShowThePagesThatAreBuilt) {
  const DialogHandle h = open(camera("cl_ram_mono14"));
  on_gui([&] {
    auto* tabs = win::find_control_as<QTabWidget>(window_of(h), CTQ5OptionsDlg::kTabs);
    ASSERT_NE(tabs, nullptr);
    int built = 0;
    for (int k = 0; k < pages::kPageKinds; ++k) {
      const auto* page = window_of(h)->page(static_cast<PageKind>(k));
      if (page == nullptr) continue;
      ++built;
      EXPECT_EQ(tabs->widget(page->GetTabIndex()), page) << k;
    }
    EXPECT_EQ(tabs->count(), built);
    const int size_tab = window_of(h)->page(PageKind::sensor_size)->GetTabIndex();
    EXPECT_EQ(tabs->tabText(size_tab), "Sensor (Size)");
    const auto* timing = window_of(h)->page(PageKind::timing);
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(tabs->tabText(timing->GetTabIndex()), "Timing");
    EXPECT_EQ(timing->GetTemplateId(), 152);  // the camera modulates
  });
}

// One reported change as category and item, and the Set functions it must call, in order.
struct DispatchCase {
  int category, item;
  std::vector<std::string> calls;
};

// The log is cleared before each change, so only that change's calls are compared. Some items
// share a function, for example 1/2 and 1/3 both set delay and exposure. Some make no call at all
// (1/10 and 8/1), and 7/1 sets the I/O signal four times.
TEST_F(DialogWindowTest, EveryChangeMakesItsCameraCall) {
  // Every optional feature the dispatch looks at is there, and the second double-image mode.
  HANDLE cam = camera("cl_ram_mono14", [](WEK_SimCamera& c) { c.description.generalCaps |= 0x10000; });
  const DialogHandle h = open(cam);
  const DispatchCase cases[] = {
      {1, 1, {"WEK_SetTriggerMode"}},
      {1, 2, {"WEK_SetDelayExposureTime"}},
      {1, 3, {"WEK_SetDelayExposureTime"}},
      {1, 4, {"WEK_SetFpsExposureMode"}},
      {1, 5, {"WEK_SetModulationMode"}},
      {1, 8, {"WEK_SetModulationMode"}},
      {1, 9, {"WEK_SetCameraSynchMode"}},
      {1, 10, {}},
      {2, 1, {"WEK_SetBinning"}},
      {2, 2, {"WEK_SetBinning"}},
      {2, 3, {"WEK_SetSensorFormat"}},
      {2, 4, {"WEK_SetROI"}},
      // The sensor size page hears of the converters first and sets the whole region.
      {3, 1, {"WEK_SetROI", "WEK_SetADCOperation"}},
      {3, 2, {"WEK_SetDoubleImageMode"}},
      {3, 3, {"WEK_SetIRSensitivity", "WEK_SetAltDoubleImageMode"}},
      {3, 4, {"WEK_SetOffsetMode"}},
      {3, 5, {"WEK_SetPixelRate"}},
      {3, 6, {"WEK_SetConversionFactor"}},
      {3, 7, {"WEK_SetCoolingSetpointTemperature"}},
      {3, 8, {"WEK_SetNoiseFilterMode"}},
      {4, 1, {"WEK_SetCameraSegmentSize"}},
      {4, 2, {"WEK_SetActiveRamSegment"}},
      {5, 1, {"WEK_SetStorageMode"}},
      {5, 2, {"WEK_SetRecorderSubmode"}},
      {5, 3, {"WEK_SetAcquireMode"}},
      {5, 4, {"WEK_SetTimestampMode"}},
      {5, 5, {"WEK_SetBitAlignment"}},
      {5, 6, {"WEK_SetSequenceTriggerMode"}},
      {6, 1, {"WEK_SetTransferParameter"}},
      {6, 5, {"WEK_SetTransferParameter"}},
      {7, 1, {"WEK_SetHWIOSignal", "WEK_SetHWIOSignal", "WEK_SetHWIOSignal", "WEK_SetHWIOSignal"}},
      {8, 1, {}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.item);
    WEK_Sim_ClearCallLog();
    on_gui([&] { window_of(h)->OnPageChanged(c.category, c.item); });
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST_F(DialogWindowTest, AChangedRegionReachesTheCameraAndAnotherPageTellsTheSensorSizePage) {
  HANDLE cam = camera("cl_ram_mono14");
  const DialogHandle h = open(cam);
  // Drops the messages posted while opening, so the later comparison sees only the change message.
  caller_.take();
  on_gui([&] {
    tq5::CameraSettingsRecord& r = record_of(h);
    tq5::rec_set<std::uint16_t>(r, rec::roiX0, 33);
    tq5::rec_set<std::uint16_t>(r, rec::roiX1, 1024);
    // NotifyChange on the page goes through the window to the camera and posts kChange with 0x0204
    // for category 2, item 4.
    window_of(h)->page(PageKind::sensor_size)->NotifyChange(2, 4);
  });
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(WEK_GetROI(cam, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x0, 33);
  EXPECT_EQ(x1, 1024);
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{kChange, reinterpret_cast<WPARAM>(h), 0x0204}}));

  // Both AD converters in use on the Sensor (Misc.) page: the region becomes the whole sensor,
  // symmetric, and goes to the camera.
  on_gui([&] {
    // adcOperation 2 on a 1392-pixel-wide sensor makes the region run from 1 to 1392 when category
    // 3, item 1 is reported.
    tq5::rec_set<std::uint16_t>(record_of(h), rec::adcOperation, 2);
    window_of(h)->OnPageChanged(3, 1);
  });
  ASSERT_EQ(WEK_GetROI(cam, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(x1, 1392);
  // Delivers deleteLater deletions still pending on the GUI thread before the fixture closes the
  // dialog.
  on_gui([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}

// One injected refusal hits only the first SetROI. The camera keeps its old right edge while the
// dialog's record keeps 512, and RefusedLastChange reflects only the most recent reported change.
TEST_F(DialogWindowTest, ARefusedCallIsLoggedAndTheRecordKeepsTheNewValue) {
  HANDLE cam = camera("cl_ram_mono14");
  const DialogHandle h = open(cam);
  const std::size_t from = log_size();
  WEK_Sim_InjectResult("WEK_SetROI", WEK_ERROR_SDK_NOT_SUPPORTED, 1);
  bool refused = false, refused_after_a_taken_call = true;
  on_gui([&] {
    tq5::rec_set<std::uint16_t>(record_of(h), rec::roiX1, 512);
    window_of(h)->OnPageChanged(2, 4);
    // The page asks this to post no change message for a value the camera refused.
    refused = window_of(h)->RefusedLastChange();
    window_of(h)->OnPageChanged(2, 3);
    refused_after_a_taken_call = window_of(h)->RefusedLastChange();
  });
  EXPECT_TRUE(refused);
  EXPECT_FALSE(refused_after_a_taken_call);
  EXPECT_NE(log_since(from).find("ERROR 80003004:\r\nWEK_SetROI refused by the camera.\r\n"), std::string::npos)
      << log_since(from);
  tq5::CameraSettingsRecord got{};
  // The size field is filled in the buffer handed to WEK_GetDialogCam, which copies the dialog's
  // record into it.
  tq5::rec_set<std::uint16_t>(got, rec::recordSize, tq5::kRecordSize);
  ASSERT_EQ(WEK_GetDialogCam(h, got.bytes), 0u);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(got, rec::roiX1), 512);
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(WEK_GetROI(cam, &x0, &y0, &x1, &y1), 0u);
  EXPECT_NE(x1, 512);
}

// With DLGFLAG_EDIT_RECORD_ONLY, changes reach no Set call but still raise DLGSTATUS_CHANGED.
TEST_F(DialogWindowTest, RecordOnlyDialogsAndCameraLinkChanges) {
  const DialogHandle h = open(camera("cl_ram_mono14"), DLGFLAG_EDIT_RECORD_ONLY);
  WEK_Sim_ClearCallLog();
  on_gui([&] {
    window_of(h)->OnPageChanged(2, 4);
    window_of(h)->OnPageChanged(7, 1);
  });
  EXPECT_TRUE(calls().empty());
  std::uint32_t status = 0;
  ASSERT_EQ(WEK_GetStatusDialogCam(h, &status), 0u);
  EXPECT_EQ(status, DLGSTATUS_OPEN | DLGSTATUS_ENABLED | DLGSTATUS_CHANGED);

  // A Camera Link change alone shows no Accept button.
  const DialogHandle other = [&] {
    WEK_CloseDialogCam(h);
    return open(camera("cl_ram_mono14"));
  }();
  // Category 6 is the Camera Link transfer parameter; after it the status word lacks
  // DLGSTATUS_CHANGED.
  on_gui([&] { window_of(other)->OnPageChanged(6, 1); });
  ASSERT_EQ(WEK_GetStatusDialogCam(other, &status), 0u);
  EXPECT_EQ(status, DLGSTATUS_OPEN | DLGSTATUS_ENABLED);
}

// The dialog arms the camera itself only when its accept message is 0 and a caller window exists.
// With an accept message it leaves arming to the caller, and without a caller it arms nothing.
TEST_F(DialogWindowTest, AcceptArmsTheCameraOnlyForACallerWithoutAcceptMessage) {
  struct Case {
    const char* name;
    std::uint32_t accept;
    bool caller;
    std::vector<std::string> arm_calls;
  } const cases[] = {
      {"accept message 0 and a caller window", 0, true, {"WEK_ArmCamera"}},
      {"an accept message: the caller arms", kAccept, true, {}},
      {"no caller window: nothing is armed", 0, false, {}},
  };
  HANDLE cam = camera("cl_ram_mono14");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogHandle h = nullptr;
    // Opened at corner 0,0 with the caller window chosen per case.
    ASSERT_EQ(open_dialog_for_test(&h, cam, c.caller ? caller_.handle() : nullptr, 0, c.accept, kChange, 0, 0), 0u);
    WEK_Sim_ClearCallLog();
    on_gui([&] {
      window_of(h)->OnPageChanged(2, 4);
      // The change at 2/4 comes first so the Accept click has a pending change to accept.
      win::find_control_as<QPushButton>(window_of(h), CTQ5OptionsDlg::kAcceptButton)->click();
    });
    EXPECT_EQ(calls("WEK_Arm"), c.arm_calls);
    ASSERT_EQ(WEK_CloseDialogCam(h), 0u);
  }
}

// Opened with accept message 0, so Enter accepts the pending change, arms the camera and reads the
// frame rate back. An exposure of 5000 with timebase 2 is 5000000000 ns, which is over the 32-bit
// limit and is passed clamped.
TEST_F(DialogWindowTest, OkWithPendingChangesAcceptsThemAndTheFrameRateIsReadBack) {
  HANDLE cam = camera("cl_fast_mono16");
  const DialogHandle h = open(cam, 0, 0);
  caller_.take();
  WEK_Sim_ClearCallLog();
  on_gui([&] {
    tq5::CameraSettingsRecord& r = record_of(h);
    tq5::rec_set<std::uint16_t>(r, rec::fpsBased, 1);
    tq5::rec_set<std::uint32_t>(r, rec::frameRate, 10000);
    tq5::rec_set<std::uint32_t>(r, rec::exposureTime, 5000);  // 5 s: beyond 32-bit ns
    tq5::rec_set<std::uint16_t>(r, rec::exposureTimebase, 2);
    window_of(h)->OnPageChanged(1, 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(window_of(h), &enter);
  });
  EXPECT_EQ(calls("WEK_SetFrameRate"), (std::vector<std::string>{"WEK_SetFrameRate"}));
  EXPECT_EQ(calls("WEK_Arm"), (std::vector<std::string>{"WEK_ArmCamera"}));
  EXPECT_EQ(calls("WEK_GetFrameRate"), (std::vector<std::string>{"WEK_GetFrameRate"}));
  std::uint16_t status = 0;
  std::uint32_t rate = 0, exposure = 0;
  ASSERT_EQ(WEK_GetFrameRate(cam, &status, &rate, &exposure), 0u);
  // The record must now hold the values the camera reports, not the ones written above.
  on_gui([&] {
    EXPECT_EQ(tq5::rec_get<std::uint32_t>(record_of(h), rec::frameRate), rate);
    EXPECT_EQ(tq5::rec_get<std::uint32_t>(record_of(h), rec::frameRateExposureNs), exposure);
  });
  // No VK_RETURN went to the caller: the Enter accepted the change.
  for (const Message& m : caller_.take()) EXPECT_NE(m.message, win::WM_KEYDOWN);
  std::uint32_t word = 0;
  ASSERT_EQ(WEK_GetStatusDialogCam(h, &word), 0u);
  // After the accept the status word has lost DLGSTATUS_CHANGED.
  EXPECT_EQ(word, DLGSTATUS_OPEN | DLGSTATUS_ENABLED);
}

// Temperatures are read on every fifth tick after a successful read. The simulated 312 tenths show
// as 31 °C, and 74 on the electronics is marked.
TEST_F(DialogWindowTest, TheTimerSetsTheLampsAndReadsTemperaturesEveryFifthTick) {
  HANDLE cam = camera("cl_ram_mono14");
  const DialogHandle h = open(cam);
  WEK_Sim_SetTemperature(cam, 312, 74, 40);
  WEK_Sim_ClearCallLog();
  on_gui([&] {
    CTQ5OptionsDlg* w = window_of(h);
    w->kill_timer(CTQ5OptionsDlg::kTimerId);  // the test ticks it
    EXPECT_EQ(w->lamp(CTQ5OptionsDlg::kChangeLamp), kLampNoChange);
    // The window's own timer may have ticked before: tick up to the next read.
    for (int tick = 0; tick < 5 && calls("WEK_GetTemperature").empty(); ++tick) {
      w->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
    }
    ASSERT_EQ(calls("WEK_GetTemperature").size(), 1u);
    WEK_Sim_ClearCallLog();
    for (int tick = 0; tick < 4; ++tick) w->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
    EXPECT_TRUE(calls("WEK_GetTemperature").empty());
    EXPECT_EQ(w->lamp(CTQ5OptionsDlg::kRecordingLamp), kLampIdle);
    w->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
    EXPECT_EQ(calls("WEK_GetTemperature").size(), 1u);
    EXPECT_EQ(w->status_line(1), QString::fromUtf8("El. Temp.: 74(!) °C, Sensor Temp.: 31 °C, Power Temp.: 40 °C"));

    // A recording state of 1 lights the recording lamp on the next tick, and the reported change
    // lights the change lamp.
    tq5::rec_set<std::uint16_t>(record_of(h), rec::recordingState, 1);
    w->OnPageChanged(2, 4);
    w->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
    EXPECT_EQ(w->lamp(CTQ5OptionsDlg::kRecordingLamp), kLampRecording);
    EXPECT_EQ(w->lamp(CTQ5OptionsDlg::kChangeLamp), kLampChanged);
  });
  // Reads that fail are repeated at every tick.
  WEK_Sim_InjectResult("WEK_GetTemperature", WEK_ERROR_TIMEOUT, 100);
  WEK_Sim_ClearCallLog();
  on_gui([&] {
    for (int tick = 0; tick < 10; ++tick) window_of(h)->on_message(win::WM_TIMER, CTQ5OptionsDlg::kTimerId, 0);
  });
  EXPECT_EQ(calls("WEK_GetTemperature").size(), 7u);  // from the fourth tick on
}

TEST_F(DialogWindowTest, LabelsInAFaceWithoutArialsMetricsAreLogged) {
  const std::size_t before = log_size();
  on_gui([] {
    EXPECT_TRUE(controls::HasArialMetrics(controls::ArialFace(14))) << "package fonts-liberation2";
    EXPECT_FALSE(controls::ReportFaceWithoutArialMetrics(controls::ArialFace(14)));
    QFont other("DejaVu Sans Mono");
    other.setPixelSize(14);
    EXPECT_TRUE(controls::ReportFaceWithoutArialMetrics(other));
  });
  // The log line is checked by polling, not at once, since the test waits for it to appear.
  EXPECT_TRUE(testsupport::eventually([&] { return log_since(before).find("\"DejaVu Sans Mono\"") != std::string::npos; },
                                      "the log line naming the face",
                                      [&] { return log_since(before); }));
}

TEST_F(DialogWindowTest, AClickOnTheStatusLineShowsTheNextLine) {
  const DialogHandle h = open(camera("cl_ram_mono14"));
  on_gui([&] {
    CTQ5OptionsDlg* w = window_of(h);
    auto* edit = win::find_control_as<QLineEdit>(w, CTQ5OptionsDlg::kStatusEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "Sim Camera CL RAM (1392x1040), b/w, doubleshutter");
    EXPECT_TRUE(w->status_line(2).startsWith("Imagesize: ")) << w->status_line(2).toStdString();
    for (int expected : {1, 2, 0}) {
      QTest::mouseClick(edit, Qt::LeftButton);
      // Posted events for the window are delivered before the check, so the switch has been
      // handled.
      QCoreApplication::sendPostedEvents(w);
      EXPECT_EQ(w->shown_status_line(), expected);
      EXPECT_EQ(edit->text(), w->status_line(expected));
    }
  });
}

TEST_F(DialogWindowTest, VersionInformationListsEveryFirmwareEntryOnce) {
  HANDLE cam = camera("cl_ram_mono14", [](WEK_SimCamera& c) {
    c.firmwareCount = 25;
    for (int i = 0; i < 25; ++i) {
      std::snprintf(c.firmware[i].name, sizeof c.firmware[i].name, "FW%02d", i);
      c.firmware[i].major = 1;
      c.firmware[i].minor = static_cast<std::uint8_t>(i);
    }
    // All 16 bytes are used, so the text must stop at the field's size rather than at a zero.
    std::memcpy(c.hardware[0].name, "SIXTEEN-CHARS-HW", 16);  // no terminator
  });
  const DialogHandle h = open(cam);
  on_gui([&] {
    // A copy, so the counts changed below do not touch the dialog's record.
    tq5::CameraSettingsRecord r = record_of(h);
    QString text = version_text(r, cam);
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(text.count(QString::asprintf("FW%02d 01.%02d Variant:", i, i)), 1) << i;
    }
    EXPECT_TRUE(text.contains("SIXTEEN-CHARS-HW Rev. ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Sim Camera CL RAM, serial ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Sensortype: SimSensor 1400\r\n"));
    EXPECT_TRUE(text.endsWith("Bit res.: 14\r\nBit alignment: upper\r\n") ||
                text.endsWith("Bit res.: 14\r\nBit alignment: lower\r\n"));

    // A record whose counts claim more than it holds lists the ten it has.
    tq5::rec_set<std::uint16_t>(r, rec::firmwareEntryCount, 60000);
    tq5::rec_set<std::uint16_t>(r, rec::hardwareEntryCount, 60000);
    text = version_text(r, cam);
    EXPECT_EQ(text.count("Rev. "), 10);
    EXPECT_EQ(text.count("FW00 "), 1);

    // The balloon opens on a double-click at the change lamp, not elsewhere.
    CTQ5OptionsDlg* w = window_of(h);
    const std::size_t before = controls::CBalloonHelp::registered().size();
    // A double-click at 5,5 lies outside the change lamp and must not register a balloon.
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(controls::CBalloonHelp::registered().size(), before);
    QTest::mouseDClick(w, Qt::LeftButton, {}, win::find_control(w, CTQ5OptionsDlg::kChangeLamp)->geometry().center());
    EXPECT_EQ(controls::CBalloonHelp::registered().size(), before + 1);
  });
  // Version queries the camera refuses leave their lines out.
  WEK_Sim_InjectResult("WEK_GetFirmwareInfo", WEK_ERROR_TIMEOUT, 1);
  WEK_Sim_InjectResult("WEK_GetInfoString", WEK_ERROR_TIMEOUT, 2);
  on_gui([&] {
    const QString text = version_text(record_of(h), cam);
    EXPECT_EQ(text.count("Variant:"), 2 + 10);  // the record's hardware and firmware entries
    EXPECT_FALSE(text.contains("Sensortype"));
  });
}

// WEK_SetDialogCam with no record reloads the settings from the camera and refreshes the pages
// without posting change messages. Enable 0 then disables the page and its controls.
TEST_F(DialogWindowTest, ReloadRefreshesThePagesWithoutChangeMessagesAndEnableReachesThem) {
  HANDLE cam = camera("cl_ram_mono14");
  const DialogHandle h = open(cam);
  ASSERT_EQ(WEK_SetROI(cam, 33, 9, 640, 480), 0u);
  caller_.take();
  ASSERT_EQ(WEK_SetDialogCam(h, nullptr), 0u);
  EXPECT_TRUE(caller_.take().empty());
  on_gui([&] {
    QWidget* page = window_of(h)->page(PageKind::sensor_size);
    EXPECT_EQ(win::find_control_as<QLineEdit>(page, pages::COptionsDlgSensorSize::kEditLeft)->text(), "33");
    EXPECT_EQ(win::find_control_as<QLineEdit>(page, pages::COptionsDlgSensorSize::kEditRight)->text(), "640");
  });
  ASSERT_EQ(WEK_EnableDialogCam(h, 0), 0u);
  on_gui([&] {
    pages::COptionsDlgChildBase* page = window_of(h)->page(PageKind::sensor_size);
    EXPECT_FALSE(page->IsEnabledState());
    EXPECT_FALSE(win::find_control(page, pages::COptionsDlgSensorSize::kBinHorz)->isEnabled());
  });
  ASSERT_EQ(WEK_EnableDialogCam(h, 1), 0u);
  on_gui([&] { EXPECT_TRUE(window_of(h)->page(PageKind::sensor_size)->IsEnabledState()); });
}

TEST_F(DialogWindowTest, ThePositionIsKeptPerCameraAndPulledOntoTheScreens) {
  HANDLE cam = camera("cl_ram_mono14", [](WEK_SimCamera& c) { c.type.serialNumber = 0xBEEF; });
  // The key path uses the camera's serial number in lower-case hex, here 0xBEEF as "beef".
  platform::RegistryKey key("Software\\WEK\\TQ5 beef\\Dialog");
  key.set_number("XPos", 40);
  key.set_number("YPos", 30);
  // A corner of -1,-1 makes the dialog take the stored position, 40,30.
  DialogHandle h = open(cam, 0, kAccept, nullptr, -1, -1);
  QRect screens;
  on_gui([&] {
    EXPECT_EQ(window_of(h)->corner(), QPoint(40, 30));
    screens = virtual_screen();
  });
  ASSERT_EQ(WEK_CloseDialogCam(h), 0u);
  // Closing stores the dialog's corner, which is still 40 here.
  EXPECT_EQ(key.get_number("XPos"), 40u);

  // Given by the caller: taken, and stored at the close.
  h = open(cam, 0, kAccept, nullptr, 120, 90);
  ASSERT_EQ(WEK_CloseDialogCam(h), 0u);
  EXPECT_EQ(key.get_number("XPos"), 120u);
  EXPECT_EQ(key.get_number("YPos"), 90u);

  // Stored outside the screens: pulled back so that a 200 x 200 box fits.
  key.set_number("XPos", static_cast<std::uint32_t>(screens.right() + 5000));
  key.set_number("YPos", static_cast<std::uint32_t>(-7000));
  // An x of -1 alone is enough to take the stored corner; the given y of 5 is not used. The result
  // is clamped so that a 200 x 200 box fits: right+5000 moves back to the right edge minus 200,
  // and -7000 moves to the top edge.
  h = open(cam, 0, kAccept, nullptr, -1, 5);
  on_gui([&] { EXPECT_EQ(window_of(h)->corner(), QPoint(screens.left() + screens.width() - 200, screens.top())); });
}

}  // namespace
}  // namespace wek::campanel::test
