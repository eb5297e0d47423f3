// The dialog library's exports against simulated cameras, with real windows on the offscreen
// platform: the refusals of every export, a dialog's life from open to close and reopen with
// the messages its caller gets, opens racing for one camera, the title, the record exchange,
// the log and a GUI thread that does not answer.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <barrier>
#include <cstring>
#include <thread>

#include "api/dialog_results.h"
#include "dialog/options_dialog.h"
#include "dialog_fixture.h"
#include "record/record_forms.h"
#include "window/message_window.h"
#include "window_wait.h"

namespace wek::campanel::test {
namespace {

namespace rec = tq5::rec;

const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new DialogEnvironment);

constexpr std::uint32_t kAccept = 0x8100;
constexpr std::uint32_t kChange = 0x8101;
constexpr LPARAM kClosed = static_cast<LPARAM>(0xFFFFFFFFu);

class DialogApiTest : public testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_camera();
    ASSERT_NE(camera_, nullptr);
  }
  void TearDown() override {
    // What a test left open is closed as a caller closes it (also a dialog whose window is
    // still being made), so that the next test finds its camera free.
    for (auto& dialog : DialogList::instance().all()) {
      closed_once_gone(WEK_CloseDialogCam, dialog->handle(), testsupport::kWaitLimit);
    }
    EXPECT_TRUE(DialogList::instance().empty())
        << "a dialog left open was still listed after closes asked for " << testsupport::kWaitLimit.count() << " ms";
    WEK_Sim_Reset();
  }
  // The export itself, with its own wait for the window.
  std::uint32_t open_export(DialogHandle* handle, std::uint32_t flags = 0) {
    return WEK_OpenDialogCam(handle, camera_, caller_.handle(), flags, kAccept, kChange, 10, 10, nullptr);
  }
  // A dialog the test needs open: without the export's wait unless the test asks for that.
  std::uint32_t open(DialogHandle* handle, std::uint32_t flags = 0, const char* title = nullptr) {
    if ((flags & DLGFLAG_NO_WAIT) != 0) return open_export(handle, flags);
    return open_dialog_for_test(handle, camera_, caller_.handle(), flags, kAccept, kChange, 10, 10, title);
  }
  std::uint32_t status_of(DialogHandle handle) {
    std::uint32_t status = 0xDEADBEEF;
    EXPECT_EQ(WEK_GetStatusDialogCam(handle, &status), 0u);
    return status;
  }
  HANDLE camera_ = nullptr;
  CallerWindow caller_;
};

// ---------------------------------------------------------------------------------------------
// Refusals: the result, the log line, and nothing left listed.

struct Refusal {
  const char* name;
  std::function<std::uint32_t(DialogApiTest&, HANDLE camera, DialogHandle open)> call;
  std::uint32_t result;
  const char* log;  // the line the refusal logs, or null
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

std::uint32_t open_with(HANDLE camera, HANDLE parent, std::uint32_t flags = 0) {
  DialogHandle h = nullptr;
  return WEK_OpenDialogCam(&h, camera, parent, flags, 0, 0, 0, 0, nullptr);
}

HANDLE ended_sink() {
  HANDLE sink = platform::create_window_sink([](void*, std::uint32_t, WPARAM, LPARAM) {}, nullptr);
  platform::destroy_window_sink(sink);
  return sink;
}

std::array<std::uint8_t, tq5::kRecordSize> record_of_size(std::uint16_t size, std::uint16_t version) {
  std::array<std::uint8_t, tq5::kRecordSize> r{};
  std::memcpy(r.data(), &size, 2);
  std::memcpy(r.data() + 2, &version, 2);
  return r;
}

const Refusal kRefusals[] = {
    {"OpenOfACameraWithADialog",
     [](DialogApiTest&, HANDLE c, DialogHandle) { return open_with(c, nullptr); },
     WEK_ERROR_DLG_ALREADY_OPEN, "WEK_OpenDialogCam: Dialog is already open.\r\n"},
    {"OpenOfANullCamera", [](DialogApiTest&, HANDLE, DialogHandle) { return open_with(nullptr, nullptr); },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_OpenDialogCam: Camera handle is invalid.\r\n"},
    {"OpenIntoANullHandle",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       HANDLE other = open_camera(1);
       return WEK_OpenDialogCam(nullptr, other, nullptr, 0, 0, 0, 0, 0, nullptr);
     },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_OpenDialogCam: Dialog handle is invalid.\r\n"},
    {"OpenWithAParentThatIsNoWindow",
     [](DialogApiTest&, HANDLE, DialogHandle) { return open_with(open_camera(1), ended_sink()); },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_OpenDialogCam: Parent window handle is invalid.\r\n"},
    {"OpenWithAFailedHealthCheck",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       HANDLE other = open_camera(1);
       WEK_Sim_InjectResult("WEK_GetCameraHealthStatus", 0x80002001, 1);
       return open_with(other, nullptr);
     },
     WEK_ERROR_DLG_INVALID_HANDLE, nullptr},
    {"OpenOfAClosedCameraWithoutHealthCheck",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       HANDLE other = open_camera(1);
       WEK_CloseCamera(other);
       return open_with(other, nullptr, DLGFLAG_NO_HEALTH_CHECK);
     },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_OpenDialogCam: Camera handle is invalid.\r\n"},
    {"OpenOfAHandleThatIsNoCamera",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       static std::array<std::uint8_t, tq5::kRecordSize> fake = record_of_size(tq5::kRecordSize, 102);
       return open_with(fake.data(), nullptr, DLGFLAG_NO_HEALTH_CHECK);
     },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_OpenDialogCam: Camera handle is invalid.\r\n"},
    {"CloseOfAnUnlistedHandle",
     [](DialogApiTest&, HANDLE, DialogHandle) { return WEK_CloseDialogCam(reinterpret_cast<DialogHandle>(0x1234)); },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_CloseDialogCam: Dialog handle is invalid.\r\n"},
    {"EnableOfANullHandle", [](DialogApiTest&, HANDLE, DialogHandle) { return WEK_EnableDialogCam(nullptr, 1); },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_EnableDialogCam: Dialog handle is invalid.\r\n"},
    {"SetOfANullHandle", [](DialogApiTest&, HANDLE, DialogHandle) { return WEK_SetDialogCam(nullptr, nullptr); },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_SetDialogCam: Dialog handle is invalid.\r\n"},
    {"StatusOfANullHandle",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       std::uint32_t s = 0;
       return WEK_GetStatusDialogCam(nullptr, &s);
     },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_GetStatusDialogCam: Dialog handle is invalid.\r\n"},
    {"GetOfANullHandle",
     [](DialogApiTest&, HANDLE, DialogHandle) {
       auto r = record_of_size(tq5::kRecordSize, 0);
       return WEK_GetDialogCam(nullptr, r.data());
     },
     WEK_ERROR_DLG_INVALID_HANDLE, "WEK_GetDialogCam: Dialog handle is invalid.\r\n"},
    {"GetIntoANullRecord", [](DialogApiTest&, HANDLE, DialogHandle h) { return WEK_GetDialogCam(h, nullptr); },
     WEK_ERROR_DLG_WRONG_RECORD, "WEK_GetDialogCam done\r\n"},
    {"GetIntoARecordOfNoForm",
     [](DialogApiTest&, HANDLE, DialogHandle h) {
       auto r = record_of_size(10000, 102);
       return WEK_GetDialogCam(h, r.data());
     },
     WEK_ERROR_DLG_WRONG_RECORD, "WEK_GetDialogCam done\r\n"},
    {"SetOfARecordOfNoForm",
     [](DialogApiTest&, HANDLE, DialogHandle h) {
       auto r = record_of_size(10000, 102);
       return WEK_SetDialogCam(h, r.data());
     },
     WEK_ERROR_DLG_WRONG_RECORD, "WEK_SetDialogCam done\r\n"},
    {"SetOfACurrentFormRecordOfVersion101",
     [](DialogApiTest&, HANDLE, DialogHandle h) {
       auto r = record_of_size(tq5::kRecordSize, 101);
       return WEK_SetDialogCam(h, r.data());
     },
     WEK_ERROR_DLG_WRONG_RECORD, "WEK_SetDialogCam done\r\n"},
};

class DialogRefusalTest : public DialogApiTest, public testing::WithParamInterface<Refusal> {};

TEST_P(DialogRefusalTest, IsRefusedWithItsCodeAndLogLine) {
  DialogHandle open_handle = nullptr;
  ASSERT_EQ(open(&open_handle), 0u);
  const std::uint32_t before_status = status_of(open_handle);
  const std::size_t from = log_size();

  EXPECT_EQ(GetParam().call(*this, camera_, open_handle), GetParam().result);

  const std::string log = log_since(from);
  if (GetParam().log != nullptr) {
    char code_line[32];
    std::snprintf(code_line, sizeof code_line, "ERROR %0X:\r\n", GetParam().result);
    EXPECT_NE(log.find(std::string(code_line) + GetParam().log), std::string::npos) << log;
  }
  // The open dialog is untouched, and no other dialog was listed.
  ASSERT_EQ(DialogList::instance().all().size(), 1u);
  EXPECT_EQ(status_of(open_handle), before_status);
}

INSTANTIATE_TEST_SUITE_P(Exports, DialogRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A dialog's life through the exports.

TEST_F(DialogApiTest, OpenChangeAcceptKeysEnableCloseAndReopenReachTheCaller) {
  DialogHandle handle = nullptr;
  ASSERT_EQ(open(&handle), 0u);
  ASSERT_NE(handle, nullptr);
  const auto h = reinterpret_cast<WPARAM>(handle);
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN | DLGSTATUS_ENABLED);

  on_gui([&] {
    CTQ5OptionsDlg* w = window_of(handle);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    w->page(pages::PageKind::sensor_size)->NotifyChange(2, 4);
  });
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{kChange, h, 0x0204}}));
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN | DLGSTATUS_ENABLED | DLGSTATUS_CHANGED);

  on_gui([&] {
    auto* accept = win::find_control_as<QPushButton>(window_of(handle), 1006);
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(accept->isVisible());
    accept->click();
    EXPECT_FALSE(accept->isVisible());
  });
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{kAccept, h, 0}}));
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN | DLGSTATUS_ENABLED);

  // The keys go in as the user's would, while the dialog waits for no camera call (which keeps
  // them until it ends).
  on_gui(
      [&] {
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
          QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
          QApplication::sendEvent(window_of(handle), &press);
        }
      },
      owner_of(handle));
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{win::WM_KEYDOWN, win::VK_ESCAPE, 0},
                                                  {win::WM_KEYUP, win::VK_ESCAPE, 0},
                                                  {win::WM_KEYDOWN, win::VK_RETURN, 0},
                                                  {win::WM_KEYUP, win::VK_RETURN, 0}}));

  ASSERT_EQ(WEK_EnableDialogCam(handle, 0), 0u);
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN);
  ASSERT_EQ(WEK_EnableDialogCam(handle, 7), 0u);
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN | DLGSTATUS_ENABLED);

  ASSERT_EQ(WEK_CloseDialogCam(handle), 0u);
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{kChange, h, kClosed}}));
  std::uint32_t status = 0;
  EXPECT_EQ(WEK_GetStatusDialogCam(handle, &status), WEK_ERROR_DLG_INVALID_HANDLE);
  EXPECT_EQ(WEK_CloseDialogCam(handle), WEK_ERROR_DLG_INVALID_HANDLE);

  DialogHandle again = nullptr;
  ASSERT_EQ(open(&again), 0u);
  EXPECT_NE(again, handle);  // a handle is never given out twice
  EXPECT_EQ(status_of(again), DLGSTATUS_OPEN | DLGSTATUS_ENABLED);
}

TEST_F(DialogApiTest, TheWindowsOwnCloseTellsTheCallerAndFreesTheCamera) {
  DialogHandle handle = nullptr;
  ASSERT_EQ(open(&handle), 0u);
  on_gui([&] { window_of(handle)->close(); }, owner_of(handle));  // not dropped by a camera call
  EXPECT_EQ(caller_.take(), (std::vector<Message>{{kChange, reinterpret_cast<WPARAM>(handle), kClosed}}));
  EXPECT_EQ(WEK_EnableDialogCam(handle, 1), WEK_ERROR_DLG_INVALID_HANDLE);
  DialogHandle again = nullptr;
  EXPECT_EQ(open(&again), 0u);
}

TEST_F(DialogApiTest, ACallerWindowThatIsGoneGetsNothingAndTheDialogStillCloses) {
  DialogHandle handle = nullptr;
  auto gone = std::make_unique<CallerWindow>();
  ASSERT_EQ(opened_once_made(WEK_OpenDialogCam(&handle, camera_, gone->handle(), 0, kAccept, kChange, 0, 0, nullptr),
                             WEK_GetStatusDialogCam, handle, testsupport::kWaitLimit),
            0u)
      << "waited " << testsupport::kWaitLimit.count() << " ms for the dialog's window";
  gone.reset();
  EXPECT_EQ(WEK_CloseDialogCam(handle), 0u);
}

TEST_F(DialogApiTest, TwoThreadsOpeningOneCameraGetOneDialog) {
  for (int round = 0; round < 10; ++round) {
    std::array<DialogHandle, 2> handles{};
    std::array<std::uint32_t, 2> results{};
    std::barrier start(2);
    std::vector<testsupport::BoundedThread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back("a thread opening the camera's dialog", [&, t] {
        start.arrive_and_wait();
        results[t] = WEK_OpenDialogCam(&handles[t], camera_, nullptr, 0, 0, 0, 0, 0, nullptr);
      });
    }
    for (auto& t : threads) t.join();
    // The open that won may time out on a busy machine while its window is still being built;
    // its dialog is listed all the same, and the other open must still be refused.
    if (results[0] == WEK_ERROR_DLG_ALREADY_OPEN) std::swap(results[0], results[1]);
    ASSERT_EQ(results[1], WEK_ERROR_DLG_ALREADY_OPEN) << std::hex << results[0];
    ASSERT_TRUE(results[0] == 0u || results[0] == WEK_ERROR_DLG_TIMEOUT) << std::hex << results[0];
    ASSERT_EQ(DialogList::instance().all().size(), 1u);
    // Its close, queued behind the window's making, can give up first: the caller asks again.
    ASSERT_EQ(closed_once_gone(WEK_CloseDialogCam, DialogList::instance().all().front()->handle(),
                               testsupport::kWaitLimit),
              0u)
        << "closes asked for " << testsupport::kWaitLimit.count() << " ms";
  }
}

TEST_F(DialogApiTest, NoWaitOpenReturnsAtOnceAndTheDialogComesAndCloses) {
  DialogHandle handle = nullptr;
  const std::size_t from = log_size();
  ASSERT_EQ(open(&handle, DLGFLAG_NO_WAIT), 0u);
  EXPECT_NE(log_since(from).find("WEK_OpenDialogCam done. Not checked!\r\n"), std::string::npos);
  // The status is asked for behind the window's making, which on a busy machine can take
  // longer than the status call waits: the caller asks again.
  std::uint32_t status = 0;
  ASSERT_EQ(status_once_made(WEK_GetStatusDialogCam, handle, &status, testsupport::kWaitLimit), 0u)
      << "waited " << testsupport::kWaitLimit.count() << " ms for the dialog's window";
  EXPECT_EQ(status, DLGSTATUS_OPEN | DLGSTATUS_ENABLED);
  EXPECT_EQ(WEK_CloseDialogCam(handle), 0u);
}

TEST_F(DialogApiTest, ExportsCalledOnTheGuiThreadItselfRunThereWithoutWaiting) {
  on_gui([&] {
    DialogHandle handle = nullptr;
    ASSERT_EQ(open(&handle), 0u);
    EXPECT_NE(window_of(handle), nullptr);
    EXPECT_EQ(WEK_EnableDialogCam(handle, 0), 0u);
    EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN);
    EXPECT_EQ(WEK_CloseDialogCam(handle), 0u);
    EXPECT_EQ(caller_.take(), (std::vector<Message>{{kChange, reinterpret_cast<WPARAM>(handle), kClosed}}));
  });
}

// ---------------------------------------------------------------------------------------------
// Titles.

struct TitleCase {
  const char* name;
  std::vector<char> title;  // empty: a null title
  QString expected;
};

std::vector<char> text(const char* s) { return std::vector<char>(s, s + std::strlen(s) + 1); }

std::vector<char> uni(std::u16string_view wide) {
  std::vector<char> t = text("UNI");
  for (char16_t c : wide) {
    t.push_back(static_cast<char>(c & 0xFF));
    t.push_back(static_cast<char>(c >> 8));
  }
  t.push_back(0);
  t.push_back(0);
  return t;
}

TEST_F(DialogApiTest, TitleRules) {
  const TitleCase cases[] = {
      {"null", {}, "Camera Control Dialog"},
      {"empty keeps the template's caption", text(""), "Camera Control Center"},
      {"plain UTF-8", text("Kamera \xC3\x84 7"), QString::fromUtf8("Kamera \xC3\x84 7")},
      {"UTF-16 after UNI", uni(u"K\u00E4mera \u03A9"), QString::fromUtf16(u"K\u00E4mera \u03A9")},
      {"UNI with an empty UTF-16 text", uni(u""), "Camera Control Center"},
      {"UNI as part of a longer text", text("UNIT 3"), "UNIT 3"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DialogHandle handle = nullptr;
    ASSERT_EQ(open(&handle, 0, c.title.empty() ? nullptr : c.title.data()), 0u);
    on_gui([&] { EXPECT_EQ(window_of(handle)->windowTitle(), c.expected); });
    ASSERT_EQ(WEK_CloseDialogCam(handle), 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// The record.

TEST_F(DialogApiTest, RecordExchangeInEveryFormAndTheCamerasCurrentRecord) {
  DialogHandle handle = nullptr;
  ASSERT_EQ(open(&handle), 0u);
  tq5::CameraSettingsRecord camera_record{};
  ASSERT_EQ(WEK_CopyCameraSettingsRecord(camera_, camera_record.bytes, tq5::kRecordSize), 0u);

  tq5::CameraSettingsRecord got{};
  tq5::rec_set<std::uint16_t>(got, rec::recordSize, tq5::kRecordSize);
  ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
  // The camera RAM page sizes segment 4, its reserve, in the dialog's copy when it opens.
  const std::size_t reserve = rec::segmentSizes + 12;
  std::memcpy(camera_record.bytes + reserve, got.bytes + reserve, 4);
  EXPECT_EQ(std::memcmp(got.bytes, camera_record.bytes, tq5::kRecordSize), 0);

  // The camera changes; the dialog keeps its copy until the caller asks it to take the
  // camera's current record.
  ASSERT_EQ(WEK_SetROI(camera_, 1, 1, 64, 32), 0u);
  ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
  EXPECT_NE(tq5::rec_get<std::uint16_t>(got, rec::roiX1), 64);
  ASSERT_EQ(WEK_SetDialogCam(handle, nullptr), 0u);
  ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(got, rec::roiX1), 64);
  EXPECT_EQ(tq5::rec_get<std::uint16_t>(got, rec::roiY1), 32);

  // The older forms, with the log line of each.
  struct Form {
    std::uint16_t size;
    const char* log;  // null: no line
  };
  for (const Form& f : {Form{record::kForm10272, "WEK_GetDialogCam 101 done\r\n"}, Form{record::kForm10168, nullptr}}) {
    SCOPED_TRACE(f.size);
    std::vector<std::uint8_t> older(f.size, 0);
    std::memcpy(older.data(), &f.size, 2);
    const std::size_t from = log_size();
    ASSERT_EQ(WEK_GetDialogCam(handle, older.data()), 0u);
    const std::string log = log_since(from);
    if (f.log != nullptr) {
      EXPECT_NE(log.find(f.log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("done"), std::string::npos) << log;
    }
    ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
    const std::size_t roi_x1_at = record::form_of_size(f.size)->sensor_settings + 6;
    std::uint16_t roi_x1;
    std::memcpy(&roi_x1, older.data() + roi_x1_at, 2);
    EXPECT_EQ(roi_x1, tq5::rec_get<std::uint16_t>(got, rec::roiX1));
    // Taken back, the older form changes the setting it carries.
    roi_x1 = static_cast<std::uint16_t>(roi_x1 - 16);
    std::memcpy(older.data() + roi_x1_at, &roi_x1, 2);
    ASSERT_EQ(WEK_SetDialogCam(handle, older.data()), 0u);
    ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(got, rec::roiX1), roi_x1);
  }
}

// ---------------------------------------------------------------------------------------------
// The log lines of every export.

TEST_F(DialogApiTest, EveryExportWritesItsLogLines) {
  EXPECT_NE(testsupport::read_text(log_file()).find("Camera control dialog\r\n"), std::string::npos);
  const std::size_t from = log_size();
  DialogHandle handle = nullptr;
  // The export's own wait writes lines too. On a busy machine the window can take longer than
  // the open waits: then the caller waits for it, and the open's lines say so.
  const std::uint32_t opened = open_export(&handle);
  ASSERT_TRUE(opened == 0u || opened == WEK_ERROR_DLG_TIMEOUT) << std::hex << opened;
  ASSERT_EQ(opened_once_made(opened, WEK_GetStatusDialogCam, handle, testsupport::kWaitLimit), 0u)
      << "waited " << testsupport::kWaitLimit.count() << " ms for the dialog's window";
  ASSERT_EQ(WEK_EnableDialogCam(handle, 1), 0u);
  std::uint32_t status = 0;
  ASSERT_EQ(WEK_GetStatusDialogCam(handle, &status), 0u);
  ASSERT_EQ(WEK_SetDialogCam(handle, nullptr), 0u);
  tq5::CameraSettingsRecord got{};
  tq5::rec_set<std::uint16_t>(got, rec::recordSize, tq5::kRecordSize);
  ASSERT_EQ(WEK_GetDialogCam(handle, got.bytes), 0u);
  ASSERT_EQ(WEK_CloseDialogCam(handle), 0u);
  std::string log = log_since(from);
  std::vector<const char*> lines = {"WEK_OpenDialogCam\r\n", "CreateCameraDialog. Try to create dialog.\r\n",
                                    "CreateCameraDialog. Created dialog.\r\n"};
  if (opened == 0u) {
    lines.push_back("WEK_OpenDialogCam done\r\n");  // once the window was made
  } else {
    // The open's end, with its time-out, comes before the window: the open waited its 25 polls.
    // The time-outs (the open's, and those of status calls made while the window was built)
    // are the only errors.
    const std::string timed_out = "ERROR A00A3005:\r\n";
    EXPECT_NE(log.find(timed_out + "WEK_OpenDialogCam done\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("looped 24\r\n"), std::string::npos) << log;
    for (std::size_t t; (t = log.find(timed_out)) != std::string::npos;) log.erase(t, timed_out.size());
  }
  for (const char* line : {"WEK_EnableDialogCam\r\n", "WEK_EnableDialogCam done\r\n",
                           "WEK_GetStatusDialogCam done\r\n", "WEK_SetDialogCam done\r\n",
                           "WEK_GetDialogCam\r\n", "WEK_GetDialogCam done\r\n",
                           "WEK_CloseDialogCam\r\n", "WEK_CloseDialogCam done\r\n"}) {
    lines.push_back(line);
  }
  std::size_t at = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << log;
  }
  EXPECT_NE(log.find("looped 0\r\n"), std::string::npos);
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------------
// A GUI thread that does not answer.

// Holds the GUI thread until released.
class BlockedGui {
 public:
  BlockedGui() {
    EXPECT_TRUE(win::GuiThread::instance().post([released = release_.get_future().share()] {
      if (released.wait_for(testsupport::kWaitLimit) != std::future_status::ready)
        testsupport::abort_hung("the test to release the GUI thread it holds busy");
    }));
  }
  ~BlockedGui() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
    on_gui([] {});  // everything queued behind the block has run
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

TEST_F(DialogApiTest, ABlockedGuiThreadGivesTheTimeOutAndNoLateWrite) {
  DialogHandle handle = nullptr;
  ASSERT_EQ(open(&handle), 0u);
  {
    BlockedGui blocked;
    std::uint32_t status = 0xDEADBEEF;
    tq5::CameraSettingsRecord got{};
    tq5::rec_set<std::uint16_t>(got, rec::recordSize, tq5::kRecordSize);
    EXPECT_EQ(WEK_GetStatusDialogCam(handle, &status), WEK_ERROR_DLG_TIMEOUT);
    EXPECT_EQ(WEK_EnableDialogCam(handle, 0), WEK_ERROR_DLG_TIMEOUT);
    EXPECT_EQ(WEK_GetDialogCam(handle, got.bytes), WEK_ERROR_DLG_TIMEOUT);
    blocked.release();
    EXPECT_EQ(status, 0xDEADBEEF);
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(got, rec::recordVersion), 0);
  }
  // The enable still arrived, late.
  EXPECT_EQ(status_of(handle), DLGSTATUS_OPEN);
}

TEST_F(DialogApiTest, AnOpenWhoseWindowDoesNotComeInTimeStaysListedAndCanBeClosed) {
  DialogHandle handle = nullptr;
  {
    BlockedGui blocked;
    const std::size_t from = log_size();
    EXPECT_EQ(open_export(&handle), WEK_ERROR_DLG_TIMEOUT);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(log_since(from).find("looped 24\r\n"), std::string::npos);
    DialogHandle second = nullptr;
    EXPECT_EQ(open_export(&second), WEK_ERROR_DLG_ALREADY_OPEN);
  }
  // The released GUI thread may still be making the window (it serves other work while the
  // window waits for a camera call): a close that gives up first is asked again.
  EXPECT_EQ(closed_once_gone(WEK_CloseDialogCam, handle, testsupport::kWaitLimit), 0u)
      << "closes asked for " << testsupport::kWaitLimit.count() << " ms";
  DialogHandle again = nullptr;
  EXPECT_EQ(open(&again), 0u);
}

TEST_F(DialogApiTest, ADialogClosedBeforeItsWindowWasMadeNeverShowsOne) {
  DialogHandle handle = nullptr;
  BlockedGui blocked;
  ASSERT_EQ(open(&handle, DLGFLAG_NO_WAIT), 0u);
  // The close waits behind the window's making, which on a busy machine can take longer than
  // the close waits: the caller asks again until the dialog is gone.
  testsupport::BoundedThread closer("WEK_CloseDialogCam of a dialog whose window is not made yet", [&] {
    EXPECT_EQ(closed_once_gone(WEK_CloseDialogCam, handle, testsupport::kWaitLimit), 0u)
        << "closes asked for " << testsupport::kWaitLimit.count() << " ms";
  });
  blocked.release();
  closer.join(2 * testsupport::kWaitLimit);  // beyond the closes' own bound, which then says so
  std::uint32_t status = 0;
  EXPECT_EQ(WEK_GetStatusDialogCam(handle, &status), WEK_ERROR_DLG_INVALID_HANDLE);  // gone
  on_gui([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(dynamic_cast<CTQ5OptionsDlg*>(w) != nullptr && w->isVisible());
    }
  });
}

}  // namespace
}  // namespace wek::campanel::test
