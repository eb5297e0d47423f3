// The settings dialog used as a user uses it: opened through the exports for a simulated camera
// on an X server of the test's own (Xvfb), clicked and typed into with real input events from
// xdotool, and what the camera took read back through the camera library.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
#include "x_input.h"

namespace wek::campanel::test {
namespace {

constexpr std::uint32_t kAccept = 0x8100;
constexpr std::uint32_t kChange = 0x8101;
constexpr LPARAM kExposureChange = (1 << 8) | 2;  // category timing, item exposure
constexpr int kRightOfText = -1;                   // a click right of the exposure's last digit

// A point on the right half of character `index` of the edit's text, in screen coordinates:
// there the cursor would go to the edge after the character, the caret must not.
QPoint over_character(QLineEdit* edit, int index) {
  const int y = edit->height() / 2;
  int middle = 0;  // the cursor goes to the nearer edge: past the middle, the one after it
  while (middle < edit->width() && edit->cursorPositionAt(QPoint(middle, y)) <= index) ++middle;
  return edit->mapToGlobal(QPoint(middle + 1, y));
}

// The centre of the widget, in screen coordinates.
QPoint centre_of(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

class DialogInputTest : public testing::Test {
 protected:
  // The simulated camera the dialog is opened for.
  virtual const char* profile() const { return "cl_fast_mono16"; }

  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera(profile());
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, kAccept, kChange, 10, 10), 0u);
  }
  void TearDown() override {
    if (dialog_ != nullptr) {
      EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    }
    WEK_Sim_Reset();
  }

  controls::CTimeEdit* exposure_edit() const {
    auto* page = dynamic_cast<pages::COptionsDlgTiming*>(window_of(dialog_)->page(pages::PageKind::timing));
    return page != nullptr ? page->exposure_edit() : nullptr;
  }
  QPoint over_exposure_character(int index) const {
    QPoint at;
    on_gui([&] { at = over_character(exposure_edit(), index); });
    return at;
  }
  // The exposure the camera has, in microseconds.
  std::uint32_t camera_exposure_us() const {
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t delay_base = 0, exposure_base = 0;
    if (WEK_GetDelayExposureTime(camera_, &delay, &exposure, &delay_base, &exposure_base) != 0) return 0;
    return exposure_base == 2 ? exposure * 1000 : exposure_base == 0 ? exposure / 1000 : exposure;
  }
  std::string exposure_state() const {
    std::string text;
    on_gui([&] {
      controls::CTimeEdit* e = exposure_edit();
      text = "\"" + e->text().toStdString() + "\", caret " + std::to_string(e->caret()) + " on \"" +
             e->selectedText().toStdString() + "\"";
    });
    return text + ", camera " + std::to_string(camera_exposure_us()) + " us";
  }
  // The exposure edit shows `text` with the caret on the character at `caret`, and the camera
  // took `exposure_us`.
  testing::AssertionResult exposure_is(const std::string& text, int caret, std::uint32_t exposure_us) const {
    return testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] {
            controls::CTimeEdit* e = exposure_edit();
            shown = e->text().toStdString() == text && e->caret() == caret && e->selectionStart() == caret &&
                    e->selectedText().size() == 1;
          });
          return shown && camera_exposure_us() == exposure_us;
        },
        "exposure \"" + text + "\" with the caret on " + std::to_string(caret) + ", camera " +
            std::to_string(exposure_us) + " us",
        [&] { return exposure_state(); });
  }
  // The caret on the character at `index`, selected for typing over.
  testing::AssertionResult caret_on(int index) const {
    return testsupport::eventually(
        [&] {
          bool on = false;
          on_gui([&] {
            controls::CTimeEdit* e = exposure_edit();
            on = e->hasFocus() && e->caret() == index && e->selectionStart() == index && e->selectedText().size() == 1;
          });
          return on;
        },
        "the caret on character " + std::to_string(index), [&] { return exposure_state(); });
  }
  QPoint right_of_exposure_text() const {
    QPoint at;
    on_gui([&] {
      controls::CTimeEdit* e = exposure_edit();
      at = e->mapToGlobal(QPoint(e->width() - 4, e->height() / 2));
    });
    return at;
  }
  // A click on the dialog's tab `name`.
  void show_tab(const QString& name) const {
    QPoint tab;
    on_gui([&] {
      auto* tabs = win::find_control_as<QTabWidget>(window_of(dialog_), CTQ5OptionsDlg::kTabs);
      for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == name) tab = tabs->tabBar()->mapToGlobal(tabs->tabBar()->tabRect(i).center());
      }
    });
    ASSERT_FALSE(tab.isNull()) << "no tab " << name.toStdString();
    click_at(tab);
  }
  // A right click opens the edit's context menu, and `entry` is clicked in it (x_input.h).
  testing::AssertionResult choose_from_menu(const std::function<QWidget*()>& widget, const std::string& entry) const {
    return choose_from_context_menu(widget, entry);
  }
  std::uint32_t status() const {
    std::uint32_t s = 0;
    EXPECT_EQ(WEK_GetStatusDialogCam(dialog_, &s), 0u);
    return s;
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
};

TEST_F(DialogInputTest, AClickPutsTheCaretOnTheDigitUnderTheMouseAndTypingOvertypesIt) {
  // The exposure shows min:s:ms:us, 10 ms at first; each step goes on from what the one before
  // left.
  struct Step {
    int click;        // the character clicked
    const char* key;  // the digit typed there
    const char* text;
    int caret;  // after the digit: the next one, the last one stays
    std::uint32_t exposure_us;
  } steps[] = {
      {7, "2", "00:00:020:000", 8, 20000},        // milliseconds
      {4, "1", "00:01:020:000", 6, 1020000},      // seconds: the caret skips the separator
      {12, "5", "00:01:020:005", 12, 1020005},    // the last microsecond digit
      {10, "3", "00:01:020:305", 11, 1020305},    // the first microsecond digit
      {3, "0", "00:01:020:305", 4, 1020305},      // an unchanged digit still moves the caret
      // Right of the text the caret stands behind the last digit: the digit typed there is
      // shifted into the microseconds, and every field keeps its width.
      {kRightOfText, "4", "00:01:020:054", 12, 1020054},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "click on character " << s.click << ", then " << s.key);
    if (s.click == kRightOfText) {
      click_at(right_of_exposure_text());
      ASSERT_TRUE(testsupport::eventually(
          [&] {
            bool behind = false;
            on_gui([&] { behind = exposure_edit()->hasFocus() && exposure_edit()->caret() == 13; });
            return behind;
          },
          "the caret behind the last digit", [&] { return exposure_state(); }));
    } else {
      click_at(over_exposure_character(s.click));
      ASSERT_TRUE(caret_on(s.click));
    }
    xdotool({"type", "--delay", "50", s.key});
    EXPECT_TRUE(exposure_is(s.text, s.caret, s.exposure_us));
  }
}

TEST_F(DialogInputTest, ADigitTheCameraRefusesLeavesTheCaretWhereItWasTyped) {
  // The camera takes 500 ns to 10 s. A refused digit shows the camera's value again with the
  // caret still on it, so the next digit is typed in its place; each step goes on from the
  // one before.
  struct Step {
    int click;  // the character clicked first, or -1 to go on typing
    const char* key;
    const char* text;
    int caret;
    std::uint32_t exposure_us;
  } steps[] = {
      {7, "0", "00:00:010:000", 7, 10000},     // 0 ms: refused
      {-1, "5", "00:00:050:000", 8, 50000},    // typed where the refused digit was
      {3, "2", "00:00:050:000", 3, 50000},     // 20 s: refused
      {-1, "0", "00:00:050:000", 4, 50000},
      {-1, "7", "00:07:050:000", 6, 7050000},  // the seconds as meant
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "click on character " << s.click << ", then " << s.key);
    if (s.click >= 0) {
      click_at(over_exposure_character(s.click));
      ASSERT_TRUE(caret_on(s.click));
    }
    xdotool({"type", "--delay", "50", s.key});
    EXPECT_TRUE(exposure_is(s.text, s.caret, s.exposure_us));
  }
}

// The recording page of a camera with camera RAM and the sequence trigger.
class RecordingInputTest : public DialogInputTest {
 protected:
  const char* profile() const override { return "cl_ram_mono14"; }

  void SetUp() override {
    DialogInputTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(show_tab("Recording"));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] { shown = control(pages::COptionsDlgRecording::kSequenceList)->isVisible(); });
          return shown;
        },
        "the recording page with its sequence trigger list"));
  }

  pages::COptionsDlgRecording* recording_page() const {
    return dynamic_cast<pages::COptionsDlgRecording*>(window_of(dialog_)->page(pages::PageKind::recording));
  }
  // On the GUI thread: a control of the recording page.
  template <class T = QWidget>
  T* control(int id) const {
    return win::find_control_as<T>(recording_page(), id);
  }
  QPoint centre_of_control(int id) const {
    QPoint at;
    on_gui([&] { at = centre_of(control(id)); });
    return at;
  }
  // The camera's sequence trigger mode and delay.
  std::pair<std::uint16_t, std::uint32_t> camera_sequence_trigger() const {
    tq5::CameraSettingsRecord r{};
    EXPECT_EQ(WEK_CopyCameraSettingsRecord(camera_, &r, sizeof r), 0u);
    return {tq5::rec_get<std::uint16_t>(r, tq5::rec::sequenceTriggerMode),
            tq5::rec_get<std::uint32_t>(r, tq5::rec::sequenceTriggerDelay)};
  }
  std::string sequence_state() const {
    std::string shown;
    on_gui([&] {
      shown = "list \"" + control<QComboBox>(pages::COptionsDlgRecording::kSequenceList)->currentText().toStdString() +
              "\", delay \"" + control<QLineEdit>(pages::COptionsDlgRecording::kDelayImages)->text().toStdString() +
              "\" images, \"" + control<QLineEdit>(pages::COptionsDlgRecording::kDelayPercent)->text().toStdString() +
              "\" %";
    });
    const auto [mode, delay] = camera_sequence_trigger();
    return shown + "; camera mode " + std::to_string(mode) + ", delay " + std::to_string(delay);
  }
};

TEST_F(RecordingInputTest, TheSequenceTriggerListShowsTheModeChosen) {
  using P = pages::COptionsDlgRecording;
  const char* const names[] = {"Software Event", "Ext. or Soft. Event", "Off"};
  for (int mode : {1, 2, 0}) {
    SCOPED_TRACE(names[mode == 0 ? 2 : mode - 1]);
    // The list opened by a click, the entry clicked in it.
    click_at(centre_of_control(P::kSequenceList));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool open = false;
          on_gui([&] { open = control<QComboBox>(P::kSequenceList)->view()->isVisible(); });
          return open;
        },
        "the sequence trigger list open"));
    QPoint entry;
    on_gui([&] {
      QAbstractItemView* view = control<QComboBox>(P::kSequenceList)->view();
      entry = view->viewport()->mapToGlobal(view->visualRect(view->model()->index(mode, 0)).center());
    });
    click_at(entry);
    const std::string name = names[mode == 0 ? 2 : mode - 1];
    EXPECT_TRUE(testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] {
            auto* list = control<QComboBox>(P::kSequenceList);
            shown = !list->view()->isVisible() && list->currentText().toStdString() == name;
          });
          return shown && camera_sequence_trigger().first == mode;
        },
        "the list showing \"" + name + "\" and the camera in mode " + std::to_string(mode),
        [&] { return sequence_state(); }));
  }
}

TEST_F(RecordingInputTest, LeavingADelayEditKeepsTheDelayTyped) {
  using P = pages::COptionsDlgRecording;
  std::uint32_t capacity = 0;
  on_gui([&] { capacity = recording_page()->view().capacity; });
  ASSERT_GT(capacity, 0u);
  const std::uint32_t percent = 25 * 100 / capacity;
  // The percentage shown stands for fewer images than typed: taking it again would move the delay.
  ASSERT_NE(percent * capacity / 100, 25u) << capacity << " images per segment";
  const std::string images_text = "25", percent_text = std::to_string(percent);
  const auto delay_is_25 = [&](const char* what) {
    return testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] {
            shown = control<QLineEdit>(P::kDelayImages)->text().toStdString() == images_text &&
                    control<QLineEdit>(P::kDelayPercent)->text().toStdString() == percent_text;
          });
          return shown && camera_sequence_trigger().second == 25;
        },
        std::string("25 images (") + percent_text + " %) in both edits and the camera " + what,
        [&] { return sequence_state(); });
  };
  ASSERT_TRUE(click_into([&] { return control(P::kDelayImages); }, "Delay Images"));
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "--delay", "50", "25"});
  EXPECT_TRUE(delay_is_25("after typing"));
  // Leaving the images edit for the percent edit, then the percent edit for the images edit.
  click_at(centre_of_control(P::kDelayPercent));
  EXPECT_TRUE(delay_is_25("after leaving the images"));
  click_at(centre_of_control(P::kDelayImages));
  EXPECT_TRUE(delay_is_25("after leaving the percent"));
}

// A camera with camera RAM, the sequence trigger, cooling and modulation, modulating, so that
// every page with an integer edit is there and its edits are open for input.
class IntegerEditInputTest : public DialogInputTest {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera("cl_ram_mono14", [](WEK_SimCamera& c) { c.modulation.maxNumberOfExposures = 500; });
    // Values of the camera's own that "0" could not stand for.
    ASSERT_EQ(WEK_SetModulationMode(camera_, 1, 20'000, 1, 3, 0), 0u);
    ASSERT_EQ(WEK_SetSequenceTriggerMode(camera_, 0, 7), 0u);
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, kAccept, kChange, 10, 10), 0u);
  }

  // On the GUI thread: control `id` of page `kind`.
  QLineEdit* edit(pages::PageKind kind, int id) const {
    QWidget* page = window_of(dialog_)->page(kind);
    return page != nullptr ? win::find_control_as<QLineEdit>(page, id) : nullptr;
  }
  std::string edit_state(pages::PageKind kind, int id, std::int64_t (*camera)(const tq5::CameraSettingsRecord&)) const {
    std::string state;
    on_gui([&] {
      QLineEdit* e = edit(kind, id);
      state = "\"" + e->text().toStdString() + "\"" + (e->hasFocus() ? ", focused" : "");
    });
    tq5::CameraSettingsRecord r{};
    EXPECT_EQ(WEK_CopyCameraSettingsRecord(camera_, &r, sizeof r), 0u);
    return state + ", camera " + std::to_string(camera(r));
  }
  void save_screen(const std::string& name) const {
    on_gui([&] {
      const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      const std::filesystem::path png = std::filesystem::path(WEK_TEST_DIR) / (name + ".png");
      EXPECT_TRUE(shot.save(QString::fromStdString(png.string()), "PNG")) << png;
    });
  }
};

TEST_F(IntegerEditInputTest, AnIntegerEditTakesDigitsAndASignOnlyWhereTheValueMayBeNegative) {
  using Recording = pages::COptionsDlgRecording;
  using Modulation = pages::COptionsDlgTimingMod;
  using SensorMisc = pages::COptionsDlgSensorMisc;
  using SensorSize = pages::COptionsDlgSensorSize;
  using Camera = std::int64_t (*)(const tq5::CameraSettingsRecord&);
  const Camera delay = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::uint32_t>(r, tq5::rec::sequenceTriggerDelay);
  };
  const Camera exposures = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::uint32_t>(r, tq5::rec::numberOfExposures);
  };
  const Camera setpoint = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::int16_t>(r, tq5::rec::coolingSetpoint);
  };
  const Camera roi_left = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::uint16_t>(r, tq5::rec::roiX0);
  };
  const Camera roi_right = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::uint16_t>(r, tq5::rec::roiX1);
  };
  const Camera roi_top = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    return tq5::rec_get<std::uint16_t>(r, tq5::rec::roiY0);
  };
  // The second segment's share of the RAM the three segments share, in percent as the page
  // shows it.
  const Camera second_segment = [](const tq5::CameraSettingsRecord& r) -> std::int64_t {
    const auto segment = [&](int k) { return tq5::rec_get<std::uint32_t>(r, tq5::rec::segmentSizes + 4 * k); };
    const double shared = static_cast<double>(tq5::rec_get<std::uint32_t>(r, tq5::rec::ramSizePages)) - segment(3);
    return shared > 0 ? std::lround(segment(1) * 100.0 / shared) : -1;
  };
  // Typed over the whole text, then the edit left with Tab: the edit shows what the camera has,
  // and that is `camera`. While typed into, it shows `typed` (null: the same) and the camera
  // has `camera_typed` (empty: the same). A row may press other keys than Ctrl+A, or choose
  // from the edit's context menu ("menu:Paste"), before it types (`first`), with `clipboard` on the clipboard; the edit then shows `shown_first` (null:
  // not looked at) and the camera keeps what it had. Each row goes on from the one before.
  struct Case {
    const char* name;
    const char* tab;
    pages::PageKind page;
    int id;
    Camera read;
    const char* keys;
    std::int64_t camera;
    const char* typed = nullptr;
    std::optional<std::int64_t> camera_typed = std::nullopt;
    const char* first = "ctrl+a";
    const char* clipboard = nullptr;
    const char* shown_first = nullptr;
  } cases[] = {
      {"delay_images_letter", "Recording", pages::PageKind::recording, Recording::kDelayImages, delay, "x", 7},
      {"delay_images_minus", "Recording", pages::PageKind::recording, Recording::kDelayImages, delay, "-", 7},
      {"delay_images_digits_around_a_letter", "Recording", pages::PageKind::recording, Recording::kDelayImages, delay,
       "1x2", 12},
      {"delay_images_leading_zeros", "Recording", pages::PageKind::recording, Recording::kDelayImages, delay, "009", 9,
       "009"},
      {"number_of_exposures_letter", "Timing", pages::PageKind::timing, Modulation::kExposures, exposures, "x", 3},
      {"number_of_exposures_minus", "Timing", pages::PageKind::timing, Modulation::kExposures, exposures, "-", 3},
      {"roi_left_letter", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left, "x", 1},
      // The left edge lies one past a multiple of the camera's horizontal step of 8: what is
      // typed stays as typed (the camera refuses it until it is on the grid), and leaving the
      // edit puts it there.
      {"roi_left_off_the_grid", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left, "200",
       201, "200", 1},
      {"roi_left_digits_around_a_letter", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft,
       roi_left, "1x2", 9, "12", 1},
      {"roi_left_minus", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left, "-15", 9, "15",
       1},
      // Whatever the user does to the text is typing: an edge cleared, deleted from or pasted
      // into stays as the user left it until the edit is left, and an edge left empty ends
      // where "0" would.
      {"roi_left_cleared_then_typed", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left,
       "200", 201, "200", 9, "ctrl+a BackSpace", nullptr, ""},
      {"roi_left_delete_at_the_start", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left,
       "", 1, "01", 1, "Home Delete"},
      {"roi_left_pasted_by_ctrl_v", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left, "",
       201, "200", 1, "ctrl+a ctrl+v", "200"},
      {"roi_left_left_empty", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left, "", 1, "",
       201, "End BackSpace BackSpace BackSpace"},
      {"roi_left_pasted_by_the_menu", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditLeft, roi_left,
       "", 97, "96", 1, "ctrl+a menu:Paste", "96"},
      {"roi_right_pasted_by_shift_insert", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditRight,
       roi_right, "", 600, "600", 600, "ctrl+a shift+Insert", "600"},
      {"roi_top_leading_zeros", "Sensor (Size)", pages::PageKind::sensor_size, SensorSize::kEditTop, roi_top, "009", 9,
       "009"},
      // The page writes a share of 0 as "0" while it is typed: "009" shows "09" until it is left.
      {"camram_percent_leading_zeros", "CamRam", pages::PageKind::camram, pages::COptionsDlgMemory::kPercentEdits[1],
       second_segment, "009", 9, "09"},
      {"cooling_setpoint_letter", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint, setpoint,
       "x", -10},
      // The set point may lie below zero: its edit takes the sign, and a sign alone is not a value.
      {"cooling_setpoint_negative", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint, setpoint,
       "-15", -15},
      {"cooling_setpoint_sign_alone", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint, setpoint,
       "-", -15, "-"},
      // Nothing, and a '-' before zeros only, are a set point still being typed: the camera keeps
      // its own until there is a number.
      {"cooling_setpoint_negative_leading_zero", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint,
       setpoint, "-07", -7},
      {"cooling_setpoint_cleared_then_negative", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint,
       setpoint, "-8", -8, nullptr, std::nullopt, "ctrl+a BackSpace", nullptr, ""},
      {"cooling_setpoint_signed_zeros", "Sensor (Misc.)", pages::PageKind::sensor_misc, SensorMisc::kSetpoint,
       setpoint, "-00", 0, "-00", -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << c.first << ", \"" << c.keys << "\" typed on the " << c.tab
                                    << " page");
    const std::string shown = "\"" + std::to_string(c.camera) + "\"";
    const auto state = [&] { return edit_state(c.page, c.id, c.read); };
    ASSERT_NO_FATAL_FAILURE(show_tab(c.tab));
    tq5::CameraSettingsRecord before{};
    ASSERT_EQ(WEK_CopyCameraSettingsRecord(camera_, &before, sizeof before), 0u);
    if (c.clipboard != nullptr) on_gui([&] { QGuiApplication::clipboard()->setText(c.clipboard); });
    QPoint at;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool open = false;
          on_gui([&] {
            QLineEdit* e = edit(c.page, c.id);
            open = e != nullptr && e->isVisible() && e->isEnabled();
            if (open) at = centre_of(e);
          });
          return open;
        },
        std::string("the edit shown and enabled on the ") + c.tab + " page"));
    click_at(at);
    ASSERT_TRUE(has_keyboard([&] { return edit(c.page, c.id); }, "the edit"));
    // Keys, and "menu:" with an entry chosen from the edit's context menu.
    for (const QString& step : QString(c.first).split(u' ')) {
      if (step.startsWith(u"menu:")) {
        ASSERT_TRUE(choose_from_menu([&] { return edit(c.page, c.id); }, step.mid(5).toStdString()));
      } else {
        xdotool({"key", step.toStdString()});
      }
    }
    if (c.shown_first != nullptr) {
      const std::string first_state =
          "\"" + std::string(c.shown_first) + "\", focused, camera " + std::to_string(c.read(before));
      EXPECT_TRUE(
          testsupport::eventually([&] { return state() == first_state; }, "the edit showing " + first_state, state));
    }
    if (*c.keys != '\0') xdotool({"type", "--delay", "50", "--", c.keys});  // keys may begin with a "-"
    const std::string typed = c.typed != nullptr ? "\"" + std::string(c.typed) + "\"" : shown;
    const std::string camera_typed = std::to_string(c.camera_typed.value_or(c.camera));
    EXPECT_TRUE(testsupport::eventually([&] { return state() == typed + ", focused, camera " + camera_typed; },
                                        "the edit showing " + typed + " while typed into, the camera " + camera_typed,
                                        state));
    xdotool({"key", "Tab"});
    EXPECT_TRUE(testsupport::eventually([&] { return state() == shown + ", camera " + std::to_string(c.camera); },
                                        "the edit left showing " + shown + ", the camera " + std::to_string(c.camera),
                                        state));
    // What leaving the edit set off has run before this, and changed nothing.
    on_gui([] {});
    EXPECT_EQ(state(), shown + ", camera " + std::to_string(c.camera));
    save_screen(std::string("integer_edit_") + c.name);
    // Each row goes on from the one before: after a failed row the rest would only wait out
    // their deadlines.
    if (HasFailure()) return;
  }
}

class AcceptTest : public DialogInputTest {
 protected:
  // Types a new exposure and leaves the edit by `accept` (Enter, or a click on Accept): the
  // caller hears of the change before the accept message and of nothing after it, and the
  // dialog shows no change pending.
  void type_exposure_and_accept(const std::function<void()>& accept) {
    click_at(over_exposure_character(7));
    ASSERT_TRUE(caret_on(7));
    xdotool({"type", "--delay", "50", "3"});
    ASSERT_TRUE(exposure_is("00:00:030:000", 8, 30000));
    ASSERT_NE(status() & DLGSTATUS_CHANGED, 0u);
    caller_.take();
    accept();
    std::vector<Message> heard;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          for (const Message& m : caller_.take()) heard.push_back(m);
          return !heard.empty() && heard.back().message == kAccept;
        },
        "the accept message", [&] { return std::to_string(heard.size()) + " messages"; }));
    // What the dialog had queued when it posted the accept message is done after this.
    on_gui([] {});
    for (const Message& m : caller_.take()) heard.push_back(m);
    const Message accepted{kAccept, reinterpret_cast<WPARAM>(dialog_), 0};
    EXPECT_EQ(heard.back(), accepted) << "a message after the accept message";
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
      EXPECT_EQ(heard[i], (Message{kChange, reinterpret_cast<WPARAM>(dialog_), kExposureChange})) << i;
    }
    EXPECT_EQ(status() & DLGSTATUS_CHANGED, 0u);
    on_gui([&] {
      EXPECT_FALSE(win::find_control(window_of(dialog_), CTQ5OptionsDlg::kAcceptButton)->isVisible());
    });
    EXPECT_EQ(camera_exposure_us(), 30000u);
  }
};

TEST_F(AcceptTest, EnterTakesTheEditBeingTypedBeforeTheAcceptMessage) {
  type_exposure_and_accept([] { xdotool({"key", "Return"}); });
}

TEST_F(AcceptTest, AClickOnAcceptTakesTheEditBeingTypedBeforeTheAcceptMessage) {
  type_exposure_and_accept([&] {
    QPoint at;
    on_gui([&] {
      QWidget* button = win::find_control(window_of(dialog_), CTQ5OptionsDlg::kAcceptButton);
      at = button->mapToGlobal(button->rect().center());
    });
    click_at(at);
  });
}

// ---- Time edits: pastes by keys and by the context menu, undo alike in every time edit, the
// frame rate and exposure the camera took. Real keys and clicks; the camera read back.

// How a text is pasted into an edit.
enum class Paste { ctrl_v, shift_insert, menu };
enum class TimeField { exposure, frame_rate, period };

// Pasted into the edit with the caret `rights` steps right of Home (after Ctrl+A when
// `select_all`): the edit shows `text` and the camera has `camera`. Each row goes on from the
// one before.
struct PasteRow {
  const char* name;
  TimeField edit;
  int rights;
  bool select_all;
  const char* clipboard;
  Paste how;
  const char* text;
  std::int64_t camera;
};

class TimeEditInputTest : public DialogInputTest {
 protected:
  void paste_rows(const std::vector<PasteRow>& rows) const {
    for (const PasteRow& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << ": \"" << r.clipboard << "\" pasted");
      ASSERT_TRUE(caret_to(r.edit, r.rights));
      if (r.select_all) xdotool({"key", "ctrl+a"});
      put_on_clipboard(r.clipboard);
      EXPECT_TRUE(paste(r.edit, r.how));
      EXPECT_TRUE(shows(r.edit, r.text, r.camera));
      if (HasFailure()) return;
    }
  }
  // On the GUI thread: the time edit.
  controls::CTimeEdit* time_edit(TimeField which) const {
    QWidget* page = window_of(dialog_)->page(pages::PageKind::timing);
    if (which == TimeField::period) {
      auto* mod = dynamic_cast<pages::COptionsDlgTimingMod*>(page);
      return mod != nullptr ? mod->period_edit() : nullptr;
    }
    auto* timing = dynamic_cast<pages::COptionsDlgTiming*>(page);
    if (timing == nullptr) return nullptr;
    return which == TimeField::exposure ? timing->exposure_edit() : timing->frame_rate_edit();
  }
  // The camera's setting of the edit: the exposure in us, the frame rate in mHz, the period
  // in us.
  std::int64_t camera_value(TimeField which) const {
    if (which == TimeField::exposure) return camera_exposure_us();
    if (which == TimeField::frame_rate) return camera_frame_rate().first;
    tq5::CameraSettingsRecord r{};
    if (WEK_CopyCameraSettingsRecord(camera_, &r, sizeof r) != 0) return -1;
    const std::uint32_t period = tq5::rec_get<std::uint32_t>(r, tq5::rec::periodicalTime);
    const std::uint16_t base = tq5::rec_get<std::uint16_t>(r, tq5::rec::periodicalTimebase);
    return base == 2 ? std::int64_t{period} * 1000 : base == 0 ? period / 1000 : period;
  }
  // The camera's frame rate (mHz) and exposure (ns).
  std::pair<std::int64_t, std::int64_t> camera_frame_rate() const {
    std::uint16_t status = 0;
    std::uint32_t rate = 0, exposure = 0;
    if (WEK_GetFrameRate(camera_, &status, &rate, &exposure) != 0) return {-1, -1};
    return {rate, exposure};
  }
  std::string time_edit_state(TimeField which) const {
    std::string text;
    on_gui([&] {
      controls::CTimeEdit* e = time_edit(which);
      text = "\"" + e->text().toStdString() + "\"" + (e->hasFocus() ? ", focused" : "");
    });
    return text + ", camera " + std::to_string(camera_value(which));
  }
  // The edit shows `text` and the camera has `value`.
  testing::AssertionResult shows(TimeField which, const std::string& text, std::int64_t value) const {
    return testsupport::eventually(
        [&] {
          bool shown = false;
          on_gui([&] { shown = time_edit(which)->text().toStdString() == text; });
          return shown && camera_value(which) == value;
        },
        "the edit showing \"" + text + "\", the camera " + std::to_string(value),
        [&] { return time_edit_state(which); });
  }
  // Clicks into the edit, then Home and Right `rights` times: the caret skips the separators.
  testing::AssertionResult caret_to(TimeField which, int rights) const {
    testing::AssertionResult in = click_into([&] { return time_edit(which); }, "the time edit");
    if (!in) return in;
    xdotool({"key", "Home"});
    for (int i = 0; i < rights; ++i) xdotool({"key", "Right"});
    int expected = 0;
    on_gui([&] {
      const QString text = time_edit(which)->text();
      for (int i = 0; i < rights; ++i) {
        ++expected;
        if (expected < text.size() && !text[expected].isDigit()) ++expected;
      }
    });
    return testsupport::eventually(
        [&] {
          int caret = -1;
          on_gui([&] { caret = time_edit(which)->caret(); });
          return caret == expected;
        },
        "the caret on character " + std::to_string(expected), [&] { return time_edit_state(which); });
  }
  static void put_on_clipboard(const std::string& text) {
    on_gui([&] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); });
  }
  // Pastes the clipboard into the edit that has the keyboard.
  testing::AssertionResult paste(TimeField which, Paste how) const {
    if (how == Paste::ctrl_v) xdotool({"key", "ctrl+v"});
    if (how == Paste::shift_insert) xdotool({"key", "shift+Insert"});
    return how == Paste::menu ? choose_from_menu([&] { return time_edit(which); }, "Paste") : testing::AssertionSuccess();
  }
};

// Modulating: the period edit is open for input beside the exposure.
class ModulatingTimeEditTest : public TimeEditInputTest {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera("cl_ram_mono14");
    ASSERT_EQ(WEK_SetModulationMode(camera_, 1, 20'000, 1, 1, 0), 0u);
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, kAccept, kChange, 10, 10), 0u);
  }
};

// Set by frame rate: the frame-rate edit is open for input.
class FrameRateTimeEditTest : public TimeEditInputTest {
 protected:
  void SetUp() override {
    TimeEditInputTest::SetUp();
    QPoint box;
    on_gui([&] {
      box = centre_of(win::find_control(window_of(dialog_)->page(pages::PageKind::timing),
                                        pages::COptionsDlgTiming::kFpsBased));
    });
    click_at(box);
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          bool open = false;
          on_gui([&] {
            controls::CTimeEdit* e = time_edit(TimeField::frame_rate);
            open = e != nullptr && e->isVisible() && e->isEnabled();
          });
          return open;
        },
        "the frame-rate edit open for input"));
  }
};

TEST_F(ModulatingTimeEditTest, APasteTakesAWholeValueOrOvertypesDigitsAndLeavesAnythingElse) {
  using F = TimeField;
  const std::vector<PasteRow> rows = {
      // A whole value in the edit's layout replaces the text wherever the caret is.
      {"period_whole_value", F::period, 0, false, "030:000", Paste::ctrl_v, "030:000", 30000},
      // Digits overtype from the caret, over the separator, as typed digits do.
      {"period_digits", F::period, 1, false, "45", Paste::shift_insert, "045:000", 45000},
      {"period_digits_over_the_separator", F::period, 2, false, "01", Paste::ctrl_v, "040:100", 40100},
      // Anything else leaves the text as it was.
      {"period_not_a_value", F::period, 0, false, "4 ms", Paste::menu, "040:100", 40100},
      {"period_another_layout", F::period, 0, false, "00:00:030:000", Paste::ctrl_v, "040:100", 40100},
      {"period_whole_value_by_the_menu", F::period, 0, false, "050:000", Paste::menu, "050:000", 50000},
      // Everything selected: the whole value still lands as shown.
      {"exposure_whole_value_over_everything", F::exposure, 0, true, "00:00:030:000", Paste::ctrl_v,
       "00:00:030:000", 30000},
      {"exposure_digit_by_the_menu", F::exposure, 5, false, "2", Paste::menu, "00:00:020:000", 20000},
  };
  paste_rows(rows);
}

TEST_F(FrameRateTimeEditTest, APasteFromTheContextMenuLeavesTheMenuWholeAndLands) {
  using F = TimeField;
  const std::vector<PasteRow> rows = {
      // A digit over the last digit of the Hz, from the menu, twice over.
      {"frame_rate_digit_by_the_menu", F::frame_rate, 5, false, "3", Paste::menu, "000.013.180", 13180},
      {"frame_rate_digit_by_the_menu_again", F::frame_rate, 5, false, "5", Paste::menu, "000.015.180", 15180},
      {"frame_rate_whole_value_by_the_menu", F::frame_rate, 0, false, "000.012.500", Paste::menu, "000.012.500",
       12500},
  };
  paste_rows(rows);
}

TEST_F(ModulatingTimeEditTest, UndoRedoAndCutWorkAlikeInEveryTimeEditAndTheCameraFollows) {
  using F = TimeField;
  // A digit typed (none: nothing typed), then `keys` (a key, or "menu:" and the entry chosen
  // from the context menu): the edit shows `text` and the camera has `camera`. Each row goes
  // on from the one before.
  struct Row {
    const char* name;
    F edit;
    int rights;
    const char* digit;
    const char* typed_text;
    std::int64_t typed_camera;
    const char* keys;
    const char* text;
    std::int64_t camera;
  } rows[] = {
      {"exposure_undo", F::exposure, 5, "3", "00:00:030:000", 30000, "ctrl+z", "00:00:010:000", 10000},
      {"exposure_redo", F::exposure, 5, nullptr, nullptr, 0, "ctrl+shift+z", "00:00:030:000", 30000},
      // The 30 ms exposure made the period 30.001 ms, the shortest that holds it.
      {"period_undo", F::period, 1, "4", "040:001", 40001, "ctrl+z", "030:001", 30001},
      {"period_redo", F::period, 1, nullptr, nullptr, 0, "ctrl+shift+z", "040:001", 40001},
      {"period_undo_by_the_menu", F::period, 1, "5", "050:001", 50001, "menu:Undo", "040:001", 40001},
      {"exposure_undo_by_the_menu", F::exposure, 5, "4", "00:00:040:000", 40000, "menu:Undo", "00:00:030:000",
       30000},
      // Cut copies: the characters stay, as Delete and Backspace leave them.
      {"exposure_cut", F::exposure, 5, nullptr, nullptr, 0, "ctrl+x", "00:00:030:000", 30000},
      {"period_cut_by_the_menu", F::period, 1, nullptr, nullptr, 0, "menu:Cut", "040:001", 40001},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(caret_to(r.edit, r.rights));
    if (r.digit != nullptr) {
      xdotool({"type", "--delay", "50", r.digit});
      ASSERT_TRUE(shows(r.edit, r.typed_text, r.typed_camera));
    }
    const std::string keys = r.keys;
    if (keys.rfind("menu:", 0) == 0) {
      EXPECT_TRUE(choose_from_menu([&] { return time_edit(r.edit); }, keys.substr(5)));
    } else {
      xdotool({"key", keys});
    }
    EXPECT_TRUE(shows(r.edit, r.text, r.camera));
    if (HasFailure()) return;
  }
}

TEST_F(FrameRateTimeEditTest, ALeftFrameRateShowsTheRateAndExposureTheCameraTook) {
  // 50.180 Hz typed over the Hz digits: over the camera's maximum, which it trims the rate to.
  ASSERT_TRUE(caret_to(TimeField::frame_rate, 3));
  xdotool({"type", "--delay", "50", "050"});
  xdotool({"key", "Tab"});
  const auto state = [&] {
    std::string shown;
    on_gui([&] {
      shown = "\"" + time_edit(TimeField::frame_rate)->text().toStdString() + "\", exposure " +
              std::to_string(time_edit(TimeField::exposure)->model().GetValue()) + " ns";
    });
    tq5::CameraSettingsRecord r{};
    tq5::rec_set<std::uint16_t>(r, tq5::rec::recordSize, tq5::kRecordSize);
    EXPECT_EQ(WEK_GetDialogCam(dialog_, r.bytes), 0u);
    const auto [rate, exposure] = camera_frame_rate();
    return shown + "; record " + std::to_string(tq5::rec_get<std::uint32_t>(r, tq5::rec::frameRate)) + " mHz, " +
           std::to_string(tq5::rec_get<std::uint32_t>(r, tq5::rec::frameRateExposureNs)) + " ns; camera " +
           std::to_string(rate) + " mHz, " + std::to_string(exposure) + " ns";
  };
  const auto [rate, exposure] = camera_frame_rate();
  ASSERT_EQ(rate, 17180) << "the camera's maximum rate";
  const std::string expected = "\"000.017.180\", exposure " + std::to_string(exposure) + " ns; record 17180 mHz, " +
                               std::to_string(exposure) + " ns; camera 17180 mHz, " + std::to_string(exposure) + " ns";
  EXPECT_TRUE(testsupport::eventually([&] { return state() == expected; }, expected, state));
}

}  // namespace
}  // namespace wek::campanel::test
