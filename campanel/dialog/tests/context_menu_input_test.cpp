// An edit's own context menu used as a user uses it, on the test's own X server with real right
// clicks, menu entries chosen by clicks and keys, what the camera took read back through the
// camera library: opening, using and closing the menu is not leaving the edit. While the menu
// shows, the edit keeps the text as the user left it, no notice comes and the camera hears
// nothing; the entry acts on that text, and the edit, once left, ends as the same input by keys
// ends. A click on another control while the menu shows leaves the edit, once.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "controls/time_edit.h"
#include "pages/camram_page.h"
#include "pages/modulation_timing_page.h"
#include "pages/recording_page.h"
#include "pages/sensor_misc_page.h"
#include "pages/sensor_size_page.h"
#include "pages/tests/described_camera.h"
#include "pages/timing_page.h"
#include "window/message_box.h"
#include "x_input.h"

namespace wek::campanel::test {
namespace {

// The edits of the rows: where each is and what of the camera's it sets.
enum class Edit { roi_left, cooling_setpoint, number_of_exposures, delay_images, camram_percent, exposure };

struct EditPlace {
  const char* tab;
  pages::PageKind page;
  int id;  // 0: not a control of the page's template (the exposure's time edit)
};

EditPlace place_of(Edit e) {
  switch (e) {
    case Edit::roi_left:
      return {"Sensor (Size)", pages::PageKind::sensor_size, pages::COptionsDlgSensorSize::kEditLeft};
    case Edit::cooling_setpoint:
      return {"Sensor (Misc.)", pages::PageKind::sensor_misc, pages::COptionsDlgSensorMisc::kSetpoint};
    case Edit::number_of_exposures:
      return {"Timing", pages::PageKind::timing, pages::COptionsDlgTimingMod::kExposures};
    case Edit::delay_images:
      return {"Recording", pages::PageKind::recording, pages::COptionsDlgRecording::kDelayImages};
    case Edit::camram_percent:
      return {"CamRam", pages::PageKind::camram, pages::COptionsDlgMemory::kPercentEdits[1]};
    case Edit::exposure:
      return {"Timing", pages::PageKind::timing, 0};
  }
  return {};
}

// What the camera holds of the edit's setting, read back through the camera library: the region's
// horizontal edges "x0..x1", the set point, the number of exposures, the delay in images, the
// second segment's share of the RAM the three segments share in percent as the page shows it,
// the exposure in microseconds.
std::string camera_value(HANDLE camera, Edit e) {
  tq5::CameraSettingsRecord r{};
  if (WEK_CopyCameraSettingsRecord(camera, &r, sizeof r) != 0) return "(no record)";
  switch (e) {
    case Edit::roi_left:
      return std::to_string(tq5::rec_get<std::uint16_t>(r, tq5::rec::roiX0)) + ".." +
             std::to_string(tq5::rec_get<std::uint16_t>(r, tq5::rec::roiX1));
    case Edit::cooling_setpoint:
      return std::to_string(tq5::rec_get<std::int16_t>(r, tq5::rec::coolingSetpoint));
    case Edit::number_of_exposures:
      return std::to_string(tq5::rec_get<std::uint32_t>(r, tq5::rec::numberOfExposures));
    case Edit::delay_images:
      return std::to_string(tq5::rec_get<std::uint32_t>(r, tq5::rec::sequenceTriggerDelay));
    case Edit::camram_percent: {
      const auto segment = [&](int k) { return tq5::rec_get<std::uint32_t>(r, tq5::rec::segmentSizes + 4 * k); };
      const double shared = static_cast<double>(tq5::rec_get<std::uint32_t>(r, tq5::rec::ramSizePages)) - segment(3);
      return std::to_string(shared > 0 ? std::lround(segment(1) * 100.0 / shared) : -1);
    }
    case Edit::exposure: {
      std::uint32_t delay = 0, exposure = 0;
      std::uint16_t delay_base = 0, exposure_base = 0;
      if (WEK_GetDelayExposureTime(camera, &delay, &exposure, &delay_base, &exposure_base) != 0) return "(none)";
      return std::to_string(exposure_base == 2 ? exposure * 1000 : exposure_base == 0 ? exposure / 1000 : exposure);
    }
  }
  return {};
}

// The calls of the camera library since the log was last cleared that change the camera (the
// dialog's readings, and the test's, are left out).
std::vector<std::string> camera_changes() {
  std::string log(WEK_Sim_GetCallLog(nullptr, 0) + 1, '\0');
  WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
  std::vector<std::string> changes;
  std::istringstream lines(log.c_str());
  for (std::string line; std::getline(lines, line);) {
    const std::string function = line.substr(0, line.find(' '));
    if (function.rfind("WEK_Get", 0) == 0 || function.rfind("WEK_Copy", 0) == 0 || function.rfind("WEK_Sim", 0) == 0) {
      continue;
    }
    changes.push_back(function);
  }
  return changes;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : ", ") + e;
  return "[" + s + "]";
}

// What the camera holds when the dialog opens, beside the profile's own settings.
enum class Start {
  profile,      // as the profile has it
  roi_left_17,  // the region's left edge at 17 (on the grid of steps 4 and 8), symmetric
  delay_100,    // the sequence trigger off with a delay of 100 images
  modulating,   // modulating with 3 exposures per period of 20 ms, up to 500 exposures
};

// One row: the dialog opened for `profile` with the camera as `start` says, a click into the
// edit, then `steps`, each a key for xdotool, "type:" and the text typed, "menu:" and the entry
// chosen from the edit's context menu, "menu@" for the menu closed by a click on the control
// `elsewhere` of the page, or "click@" for a click on that control. As each menu opens, the
// edit shows `as_left` (the text as the user left it, which the rule of leaving would change:
// the first of the list for the first menu, and so on) and keeps it while the menu shows; no
// notice comes, and the camera hears nothing. When the steps are done the edit (left by the
// last step) shows `shown` and the camera has `camera`, as the same input by keys ends; leaving
// it may bring the notice `notice`, answered with Return. From the last menu or "click@" on,
// the camera hears `times` calls of `counted` (null: not counted).
struct Row {
  const char* name;
  const char* profile;
  Start start;
  Edit edit;
  std::vector<std::string> steps;
  std::vector<std::string> as_left;
  const char* clipboard;
  const char* shown;
  const char* camera;
  const char* notice = nullptr;
  int elsewhere = 0;
  const char* counted = nullptr;
  int times = 0;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

constexpr const char* kRam14 = "cl_ram_mono14";     // step 8 horizontally, set point -20..10
constexpr const char* kClhs16 = "clhs_ram_mono16";  // step 4, symmetric horizontally, set point -10..0
constexpr const char* kFast16 = "cl_fast_mono16";   // step 4, set point 5..5, no camera RAM

using SensorSize = pages::COptionsDlgSensorSize;
using Timing = pages::COptionsDlgTiming;

const std::vector<Row> kRows = {
    // The table of issue 79, on every profile that has the edit. A left edge holding 17:
    // emptied, the menu's Paste "200", Tab: on the grid of step 8 (or 4) as typed digits are.
    {"roi_left_emptied_then_pasted_ram14", kRam14, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "200", "201", "201..1376"},
    {"roi_left_emptied_then_pasted_clhs16", kClhs16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "200", "201", "201..1848"},
    {"roi_left_emptied_then_pasted_fast16", kFast16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "200", "201", "201..2544"},
    // "20" typed, the menu's Paste "0" after it.
    {"roi_left_typed_then_pasted_ram14", kRam14, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:20", "menu:Paste", "Tab"}, {"20"}, "0", "201", "201..1376"},
    {"roi_left_typed_then_pasted_clhs16", kClhs16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:20", "menu:Paste", "Tab"}, {"20"}, "0", "201", "201..1848"},
    {"roi_left_typed_then_pasted_fast16", kFast16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:20", "menu:Paste", "Tab"}, {"20"}, "0", "201", "201..2544"},
    // "300" typed, the menu's Undo: as Ctrl+Z, the edge before typing.
    {"roi_left_typed_then_undone_ram14", kRam14, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:300", "menu:Undo", "Tab"}, {"300"}, nullptr, "17", "17..1376"},
    {"roi_left_typed_then_undone_clhs16", kClhs16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:300", "menu:Undo", "Tab"}, {"300"}, nullptr, "17", "17..2032"},
    {"roi_left_typed_then_undone_fast16", kFast16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:300", "menu:Undo", "Tab"}, {"300"}, nullptr, "17", "17..2544"},
    // The cooling set point (cl_fast_mono16 has no cooling): a '-' typed, the menu's Paste "12";
    // clamped to the profile's range as "-12" typed is.
    {"setpoint_sign_then_pasted_ram14", kRam14, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "type:-", "menu:Paste", "Tab"}, {"-"}, "12", "-12", "-12"},
    {"setpoint_sign_then_pasted_clhs16", kClhs16, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "type:-", "menu:Paste", "Tab"}, {"-"}, "12", "-10", "-10"},
    // "-0" typed, the menu's Paste "7": as "-07" typed.
    {"setpoint_signed_zero_then_pasted_ram14", kRam14, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "type:-0", "menu:Paste", "Tab"}, {"-0"}, "7", "-7", "-7"},
    {"setpoint_signed_zero_then_pasted_clhs16", kClhs16, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "type:-0", "menu:Paste", "Tab"}, {"-0"}, "7", "-7", "-7"},
    // Emptied, the menu's Paste "-12".
    {"setpoint_emptied_then_pasted_ram14", kRam14, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "-12", "-12", "-12"},
    {"setpoint_emptied_then_pasted_clhs16", kClhs16, Start::profile, Edit::cooling_setpoint,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "-12", "-10", "-10"},
    // Num. Exp. while modulating, emptied: the menu opens (no "Please enter an integer."), and
    // its Paste "12" lands.
    {"exposures_emptied_then_pasted_ram14", kRam14, Start::modulating, Edit::number_of_exposures,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "12", "12", "12"},
    // Num. Exp. of range 1..500 holding "1607" pasted by Ctrl+V: the menu opens (no range
    // notice), and the notice comes when the edit is left.
    {"exposures_over_range_then_menu_ram14", kRam14, Start::modulating, Edit::number_of_exposures,
     {"ctrl+a", "ctrl+v", "menu:Select All", "Tab"}, {"1607"}, "1607", "500", "500",
     "Please enter an integer between 1 and 500."},
    // Delay Images holding 100, emptied, the menu's Paste "300".
    {"delay_images_emptied_then_pasted_ram14", kRam14, Start::delay_100, Edit::delay_images,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "300", "300", "300"},
    {"delay_images_emptied_then_pasted_clhs16", kClhs16, Start::delay_100, Edit::delay_images,
     {"ctrl+a", "BackSpace", "menu:Paste", "Tab"}, {""}, "300", "300", "300"},
    // Every edit of every page: a Camera RAM share emptied (the page writes "0" there while it
    // is typed), "2" typed after it, the menu's Paste "5": the leading zero stays until the
    // edit is left, and the share ends as "025" typed.
    {"camram_percent_leading_zero_then_pasted_ram14", kRam14, Start::profile, Edit::camram_percent,
     {"ctrl+a", "BackSpace", "type:2", "menu:Paste", "Tab"}, {"02"}, "5", "25", "25"},
    {"camram_percent_leading_zero_then_pasted_clhs16", kClhs16, Start::profile, Edit::camram_percent,
     {"ctrl+a", "BackSpace", "type:2", "menu:Paste", "Tab"}, {"02"}, "5", "25", "25"},
    // A time edit: "3" typed over the milliseconds' second digit, the menu's Undo; the camera
    // hears of the digit and the undo, not of the menu.
    {"exposure_typed_then_undone_fast16", kFast16, Start::profile, Edit::exposure,
     {"Home", "Right", "Right", "Right", "Right", "Right", "type:3", "menu:Undo", "Tab"}, {"00:00:030:000"}, nullptr,
     "00:00:010:000", "10000"},
    // The menu closed by a click on another control (one above the menu): the menu takes that
    // click, and the edit stays as the user left it; a click on the control then leaves the
    // edit, and the rule of leaving runs once: the camera hears the calls that the same click
    // makes after "200" typed by keys.
    {"roi_left_menu_closed_by_a_click_elsewhere_ram14", kRam14, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:200", "menu@", "click@"}, {"200"}, nullptr, "201", "201..1376", nullptr, SensorSize::kEditTop,
     "WEK_SetROI", 2},
    {"roi_left_menu_closed_by_a_click_elsewhere_clhs16", kClhs16, Start::roi_left_17, Edit::roi_left,
     {"ctrl+a", "type:200", "menu@", "click@"}, {"200"}, nullptr, "201", "201..1848", nullptr, SensorSize::kEditTop,
     "WEK_SetROI", 3},
    {"exposure_menu_closed_by_a_click_elsewhere_fast16", kFast16, Start::profile, Edit::exposure,
     {"Home", "Right", "Right", "Right", "Right", "Right", "type:3", "menu@", "click@"}, {"00:00:030:000"}, nullptr,
     "00:00:030:000", "30000", nullptr, Timing::kAuto, "WEK_SetDelayExposureTime", 1},
};

class ContextMenuInputTest : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& r = GetParam();
    WEK_Sim_Reset();
    camera_ = open_described_camera(r.profile, [&](WEK_SimCamera& c) {
      if (r.start == Start::modulating) c.modulation.maxNumberOfExposures = 500;
    });
    ASSERT_NE(camera_, nullptr);
    switch (r.start) {
      case Start::profile:
        break;
      case Start::roi_left_17: {
        std::uint16_t width = 0, height = 0, max_width = 0, max_height = 0;
        ASSERT_EQ(WEK_GetSizes(camera_, &width, &height, &max_width, &max_height), 0u);
        ASSERT_EQ(WEK_SetROI(camera_, 17, 1, static_cast<std::uint16_t>(max_width - 16), max_height), 0u);
        break;
      }
      case Start::delay_100:
        ASSERT_EQ(WEK_SetSequenceTriggerMode(camera_, 0, 100), 0u);
        break;
      case Start::modulating:
        ASSERT_EQ(WEK_SetModulationMode(camera_, 1, 20'000, 1, 3, 0), 0u);
        break;
    }
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, 0x8100, 0x8101, 10, 10), 0u);
  }
  void TearDown() override {
    // A notice a failed row left shown is answered, so that the dialog can close.
    on_gui([] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) box->reject();
      }
    });
    if (dialog_ != nullptr) {
      EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    }
    WEK_Sim_Reset();
  }

  // On the GUI thread: the row's edit.
  QLineEdit* edit() const {
    const EditPlace p = place_of(GetParam().edit);
    QWidget* page = window_of(dialog_)->page(p.page);
    if (page == nullptr) return nullptr;
    if (p.id == 0) {
      auto* timing = dynamic_cast<pages::COptionsDlgTiming*>(page);
      return timing != nullptr ? timing->exposure_edit() : nullptr;
    }
    return win::find_control_as<QLineEdit>(page, p.id);
  }
  std::string camera() const { return camera_value(camera_, GetParam().edit); }
  // The edit's text, whether it has the focus, a notice shown, and the camera's value.
  std::string state() const {
    std::string s;
    on_gui([&] {
      QLineEdit* e = edit();
      s = e == nullptr ? std::string("no edit") : "\"" + e->text().toStdString() + "\"" + (e->hasFocus() ? ", focused" : "");
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        s += ", notice \"" + box->text().toStdString() + "\"";
      }
    });
    return s + ", camera " + camera();
  }
  std::string text() const {
    std::string t;
    on_gui([&] { t = edit() != nullptr ? edit()->text().toStdString() : std::string(); });
    return t;
  }
  // A click on the tab of the page of the row's edit, until the edit shows and is open for input.
  testing::AssertionResult show_edit() const {
    const char* tab_name = place_of(GetParam().edit).tab;
    QPoint tab;
    on_gui([&] {
      auto* tabs = win::find_control_as<QTabWidget>(window_of(dialog_), CTQ5OptionsDlg::kTabs);
      for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String(tab_name)) tab = tabs->tabBar()->mapToGlobal(tabs->tabBar()->tabRect(i).center());
      }
    });
    if (tab.isNull()) return testing::AssertionFailure() << "no tab " << tab_name;
    click_at(tab);
    return testsupport::eventually(
        [&] {
          bool open = false;
          on_gui([&] {
            QLineEdit* e = edit();
            open = e != nullptr && e->isVisible() && e->isEnabled();
          });
          return open;
        },
        std::string("the edit shown and enabled on the ") + tab_name + " page");
  }
  // The centre of the row's other control, on the screen (null when there is none).
  QPoint centre_of_elsewhere() const {
    QPoint at;
    on_gui([&] {
      QWidget* other = win::find_control(window_of(dialog_)->page(place_of(GetParam().edit).page), GetParam().elsewhere);
      if (other != nullptr) at = other->mapToGlobal(other->rect().center());
    });
    return at;
  }
  // Until the camera library has had no call for a while: what the input before set off has
  // reached the camera.
  static void wait_for_quiet_camera() {
    std::uint32_t length = WEK_Sim_GetCallLog(nullptr, 0);
    int quiet = 0;
    testsupport::wait_until(
        [&] {
          const std::uint32_t now = WEK_Sim_GetCallLog(nullptr, 0);
          quiet = now == length ? quiet + 1 : 0;
          length = now;
          return quiet >= 30;
        },
        testsupport::kWaitLimit, std::chrono::milliseconds(10));
  }
  // The context menu opened over the edit showing `as_left`, then the entry chosen or the
  // control `elsewhere` clicked.
  testing::AssertionResult use_menu(const std::string& step, const std::string& as_left) const {
    const Row& r = GetParam();
    testing::AssertionResult typed = testsupport::eventually([&] { return text() == as_left; },
                                                             "the edit showing \"" + as_left + "\"", [&] { return state(); });
    if (!typed) return typed;
    wait_for_quiet_camera();
    WEK_Sim_ClearCallLog();
    const std::string before = state();
    const auto while_open = [&]() -> testing::AssertionResult {
      // What the menu's opening set off has run before this.
      on_gui([] {});
      const std::string open = state();
      const std::vector<std::string> changes = camera_changes();
      if (open != before || !changes.empty()) {
        return testing::AssertionFailure() << "with the context menu open: " << open << ", camera calls "
                                           << joined(changes) << "; as the user left it: " << before;
      }
      return testing::AssertionSuccess();
    };
    std::optional<QPoint> instead;
    std::string entry = "Paste";  // the menu of every edit has one; with `instead` it is not clicked
    if (step == "menu@") {
      instead = centre_of_elsewhere();
      if (instead->isNull()) return testing::AssertionFailure() << "no control " << r.elsewhere << " to click";
    } else {
      entry = step.substr(5);
    }
    return choose_from_context_menu([this] { return static_cast<QWidget*>(edit()); }, entry, while_open, instead);
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
};

TEST_P(ContextMenuInputTest, TheEditsOwnMenuIsNotLeavingItAndEndsAsKeysDo) {
  const Row& r = GetParam();
  ASSERT_TRUE(show_edit());
  if (r.clipboard != nullptr) on_gui([&] { QGuiApplication::clipboard()->setText(QString::fromUtf8(r.clipboard)); });
  QPoint at;
  on_gui([&] { at = edit()->mapToGlobal(edit()->rect().center()); });
  click_at(at);
  ASSERT_TRUE(has_keyboard([&] { return edit(); }, "the edit"));
  std::size_t menus = 0;
  for (const std::string& step : r.steps) {
    SCOPED_TRACE(step);
    if (step.rfind("menu", 0) == 0) {
      ASSERT_LT(menus, r.as_left.size()) << "the row names no text for this menu";
      ASSERT_TRUE(use_menu(step, r.as_left[menus++]));
      // The focus back in the edit, which shows the text as the user left it or as the entry
      // made it. A click elsewhere that closed the menu went to the menu, not to the control:
      // the edit is not left by it, and shows the text as the user left it.
      ASSERT_TRUE(has_keyboard([&] { return edit(); }, "the edit after its menu"));
      if (step == "menu@") {
        on_gui([] {});
        EXPECT_EQ(text(), r.as_left[menus - 1]);
      }
    } else if (step == "click@") {
      wait_for_quiet_camera();
      WEK_Sim_ClearCallLog();
      click_at(centre_of_elsewhere());
    } else if (step.rfind("type:", 0) == 0) {
      xdotool({"type", "--delay", "50", "--", step.substr(5)});
    } else {
      xdotool({"key", step});
    }
  }
  if (r.notice != nullptr) {
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            shown = box != nullptr && box->isVisible() && box->text() == QString::fromUtf8(r.notice);
          });
          return shown;
        },
        std::string("the notice \"") + r.notice + "\" as the edit is left", [&] { return state(); }));
    ASSERT_TRUE(has_keyboard([] { return QApplication::activeModalWidget(); }, "the notice"));
    xdotool({"key", "Return"});
  }
  const std::string expected = std::string("\"") + r.shown + "\"" + (r.notice != nullptr ? ", focused" : "") +
                               ", camera " + r.camera;
  EXPECT_TRUE(testsupport::eventually([&] { return state() == expected; }, "the edit left: " + expected,
                                      [&] { return state(); }));
  if (r.counted != nullptr) {
    wait_for_quiet_camera();
    const std::vector<std::string> changes = camera_changes();
    EXPECT_EQ(std::count(changes.begin(), changes.end(), std::string(r.counted)), r.times)
        << r.counted << " from the menu on: " << joined(changes);
  }
}

INSTANTIATE_TEST_SUITE_P(Issue79, ContextMenuInputTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wek::campanel::test
