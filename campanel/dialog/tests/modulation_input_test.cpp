// The modulation timing page's checked fields used as a user uses them, on the test's own X
// server with real keys: a number of exposures or a monitor offset typed outside its range is
// told to the user in the range message, once, when the field is left; the field keeps the
// focus with the value brought into range selected, and the camera never hears of a value
// outside its range.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "pages/modulation_timing_page.h"
#include "pages/tests/described_camera.h"
#include "window/message_box.h"
#include "x_input.h"

namespace wek::campanel::test {
namespace {

using Page = pages::COptionsDlgTimingMod;

// Keeps the text of every notice box shown, over all the application's windows.
class NoticeWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && watched->objectName() == QLatin1String(win::kNoticeBoxName)) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) shown.push_back(box->text().toStdString());
    }
    return false;
  }
  std::vector<std::string> shown;  // GUI thread only
};

// The calls of the camera library that the camera refused.
std::vector<std::string> refused_calls() {
  std::string log(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
  WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
  std::vector<std::string> refused;
  std::istringstream lines(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    const std::string result = line.substr(line.rfind(' ') + 1);
    if (std::stoul(result, nullptr, 16) != 0) refused.push_back(line);
  }
  return refused;
}

class ModulationInputTest : public testing::Test {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera("cl_ram_mono14", [](WEK_SimCamera& c) {
      c.modulation.maxNumberOfExposures = 500;
      c.modulation.minMonitorOffsetNs = -20'000;
      c.modulation.maxMonitorOffsetNs = 20'000;
    });
    // Modulating with 1 exposure per period of 20 ms: both checked fields are open for input.
    ASSERT_EQ(WEK_SetModulationMode(camera_, 1, 20'000, 1, 1, 0), 0u);
    // The window is waited for within the tests' bound, not the export's few seconds.
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, 0x8100, 0x8101, 10, 10), 0u);
    on_gui([&] {
      watch_ = new NoticeWatch;  // of the GUI thread, as the events it watches
      qApp->installEventFilter(watch_);
    });
    WEK_Sim_ClearCallLog();
  }
  void TearDown() override {
    on_gui([&] { delete watch_; });
    if (dialog_ != nullptr) {
      EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    }
    WEK_Sim_Reset();
  }

  QLineEdit* field(int id) const {
    QWidget* page = window_of(dialog_)->page(pages::PageKind::timing);
    return page != nullptr ? win::find_control_as<QLineEdit>(page, id) : nullptr;
  }
  // The field's text and whether it has the focus with all of its text selected.
  std::string field_state(int id) const {
    std::string state;
    on_gui([&] {
      QLineEdit* e = field(id);
      state = "\"" + e->text().toStdString() + "\"" + (e->hasFocus() ? ", focused" : "") +
              (e->hasSelectedText() && e->selectedText() == e->text() ? ", all selected" : "");
    });
    return state;
  }
  testing::AssertionResult field_is(int id, const std::string& state) const {
    return testsupport::eventually([&] { return field_state(id) == state; }, "field " + std::to_string(id) + " " + state,
                                   [&] { return field_state(id); });
  }
  std::vector<std::string> notices_shown() const {
    std::vector<std::string> shown;
    on_gui([&] { shown = watch_->shown; });
    return shown;
  }
  std::vector<QMessageBox*> open_notices() const {
    std::vector<QMessageBox*> open;
    for (QMessageBox* b : window_of(dialog_)->findChildren<QMessageBox*>(QLatin1String(win::kNoticeBoxName))) {
      if (b->isVisible()) open.push_back(b);
    }
    return open;
  }
  bool no_notice_open() const {
    bool none = false;
    on_gui([&] { none = open_notices().empty(); });
    return none;
  }
  // What the camera holds: the number of exposures, or the monitor offset in ns.
  std::int64_t camera_value(int id) const {
    tq5::CameraSettingsRecord r{};
    EXPECT_EQ(WEK_CopyCameraSettingsRecord(camera_, &r, sizeof r), 0u);
    return id == Page::kExposures ? std::int64_t{tq5::rec_get<std::uint32_t>(r, tq5::rec::numberOfExposures)}
                                  : std::int64_t{tq5::rec_get<std::int32_t>(r, tq5::rec::monitorOffset)};
  }
  // Waits until the focus has left field `id` and the page has done what that left it to do.
  void wait_until_left(int id) const {
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool left = false;
          on_gui([&] { left = !field(id)->hasFocus(); });
          return left;
        },
        "the focus to leave field " + std::to_string(id), [&] { return field_state(id); }));
    on_gui([] {});  // the check the focus change posted ran before this
  }
  void save_screen(const std::string& name) const {
    on_gui([&] {
      const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      const std::filesystem::path png = std::filesystem::path(WEK_TEST_DIR) / (name + ".png");
      EXPECT_TRUE(shot.save(QString::fromStdString(png.string()), "PNG")) << png;
    });
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
  NoticeWatch* watch_ = nullptr;
};

TEST_F(ModulationInputTest, AValueOutsideItsRangeIsToldOnceWhenTheFieldIsLeftAndCanBeCorrected) {
  struct Case {
    int id;
    const char* name;
    std::string message;   // the range message
    std::string clamped;   // what the field shows after it
    std::int64_t camera;   // what the camera took then
    std::int64_t corrected;  // what it takes for the "7" typed over it
  } cases[] = {
      {Page::kExposures, "number_of_exposures", "Please enter an integer between 1 and 500.", "500", 500, 7},
      {Page::kMonitorOffset, "monitor_offset", "Please enter a number between -20 and 20.", "20.0", 20'000, 7'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_gui([&] { watch_->shown.clear(); });
    QPoint at;
    on_gui([&] {
      ASSERT_TRUE(field(c.id)->isVisible() && field(c.id)->isEnabled());
      at = field(c.id)->mapToGlobal(field(c.id)->rect().center());
    });
    click_at(at);
    ASSERT_TRUE(has_keyboard([&] { return field(c.id); }, std::string("field ") + c.name));
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "50", "9999"});
    ASSERT_TRUE(field_is(c.id, "\"9999\", focused"));
    EXPECT_TRUE(notices_shown().empty()) << "a message while typing";

    xdotool({"key", "Tab"});
    ASSERT_TRUE(testsupport::eventually([&] { return !notices_shown().empty(); }, "the range message",
                                        [&] { return field_state(c.id); }));
    // Behind the box the value, brought into range, is selected in the field.
    EXPECT_TRUE(field_is(c.id, "\"" + c.clamped + "\", all selected"));
    on_gui([&] {
      const std::vector<QMessageBox*> open = open_notices();
      ASSERT_EQ(open.size(), 1u);
      EXPECT_EQ(open[0]->text().toStdString(), c.message);
      EXPECT_EQ(open[0]->windowTitle(), window_of(dialog_)->windowTitle());
      EXPECT_FALSE(open[0]->windowTitle().isEmpty());
    });
    save_screen(std::string("modulation_range_message_") + c.name);
    EXPECT_EQ(camera_value(c.id), c.camera);

    // "OK" closes the box; the field has the focus back with its value selected for typing over.
    ASSERT_TRUE(has_keyboard(
        [&] {
          const std::vector<QMessageBox*> open = open_notices();
          return open.empty() ? nullptr : static_cast<QWidget*>(open[0]);
        },
        "the range message"));
    xdotool({"key", "Return"});
    EXPECT_TRUE(testsupport::eventually([&] { return no_notice_open(); }, "the range message to close"));
    EXPECT_TRUE(field_is(c.id, "\"" + c.clamped + "\", focused, all selected"));
    xdotool({"type", "--delay", "50", "7"});
    EXPECT_TRUE(field_is(c.id, "\"7\", focused"));
    xdotool({"key", "Tab"});
    wait_until_left(c.id);
    EXPECT_EQ(camera_value(c.id), c.corrected);
    EXPECT_EQ(notices_shown(), std::vector<std::string>{c.message});
    EXPECT_EQ(refused_calls(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace wek::campanel::test
