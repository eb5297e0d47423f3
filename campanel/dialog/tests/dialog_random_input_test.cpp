// The settings dialog under a seeded random walk of real input: for simulated cameras the
// dialog is opened through the exports on the test's own X server, every page is shown by a
// click on its tab, and every edit on it is clicked into and given random keys, digits,
// pastes (Ctrl+V, Shift+Insert, and the context menu's items chosen with a right click and a
// click), cuts, undos, and is left by Tab. The walk fails on a sanitizer report or a crash (the
// program ends), on input the dialog does not take within a step's deadline (a hang), on a
// time edit whose text is no longer in the layout of its fields, on a context menu deleted
// while the item chosen in it was still being handled, on an edit deleted by its own input,
// and on a notice that a right click brings instead of the context menu.
//
// Its values are checked one road against another: each camera's walk is done again on a
// fresh dialog for a fresh camera with the context menu's items pressed as their keys, and
// once each edit is left both must end alike: the texts of the edits, the dialog's record and
// the camera's own record read back through the camera library. The walk reaches at least an
// edit of every camera and a value pasted from the context menu into a time edit and into an
// integer edit that the camera took; reaching less fails. Each step is printed as it is done.
// The seed is printed with every result; WEK_RANDOM_INPUT_SEED=<seed> walks the same way again.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStyleHints>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "controls/time_edit.h"
#include "pages/tests/described_camera.h"
#include "window/message_window.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "x_input.h"

namespace wek::campanel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kAccept = 0x8100;
constexpr std::uint32_t kChange = 0x8101;
// The walk over every camera stops taking new edits once this is spent, well inside the two
// minutes ctest gives the program even on a loaded machine; what it did not reach is printed.
constexpr std::chrono::seconds kBudget{45};
// Input the dialog has not taken within this is a hang.
constexpr milliseconds kStepLimit{20000};
constexpr std::size_t kActionsPerEdit = 8;

std::uint32_t walk_seed() {
  static const std::uint32_t seed = [] {
    const char* given = std::getenv("WEK_RANDOM_INPUT_SEED");
    if (given != nullptr && *given != '\0') return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 0));
    return static_cast<std::uint32_t>(std::random_device{}());
  }();
  return seed;
}

// A camera to walk the dialog of: a profile of the stand-in, described and set so that the
// edits it has are open for input.
struct Camera {
  const char* name;
  const char* profile;
  std::function<void(WEK_SimCamera&)> describe;
  std::function<void(HANDLE)> prepare;
};

const Camera kCameras[] = {
    // Frame-rate timing with "FPS based" ticked: the frame rate and its exposure are time edits
    // whose changes reach the camera at once.
    {"frame_rate_timing", "cl_fast_mono16", {},
     [](HANDLE camera) {
       std::uint16_t status = 0;
       std::uint32_t rate_mhz = 10'000, exposure_ns = 10'000'000;
       EXPECT_EQ(WEK_SetFrameRate(camera, &status, 0, &rate_mhz, &exposure_ns), 0u);
     }},
    // Camera RAM, the sequence trigger, cooling and modulation, modulating: the pages with
    // integer edits and the modulation's time edits, all open for input.
    {"ram_modulation", "cl_ram_mono14", [](WEK_SimCamera& c) { c.modulation.maxNumberOfExposures = 500; },
     [](HANDLE camera) {
       EXPECT_EQ(WEK_SetModulationMode(camera, 1, 20'000, 1, 3, 0), 0u);
       EXPECT_EQ(WEK_SetSequenceTriggerMode(camera, 0, 7), 0u);
     }},
};

// What the test sees on the GUI thread: the marker key that closes each step, and a context
// menu deleted while the item chosen in it was still being handled. Lives on the GUI thread.
class InputWatch : public QObject {
 public:
  // The key sent after each step: no control of the dialog acts on it, and once the
  // application has it, it has had every key and click sent before.
  static constexpr const char* kMarkerKey = "Pause";

  std::atomic<bool> marker_seen{false};
  std::atomic<bool> menu_deleted_while_handling{false};

  // Watches `menu` from the click on its item `chosen` on: the menu hides while it handles the
  // click, then triggers the item, whose own work (a paste, a cut) runs before this watch's
  // slot, connected last. The menu deleted before that slot ran was deleted under the click.
  void watch_choice(QMenu* menu, QAction* chosen) {
    auto handling = std::make_shared<bool>(false);
    connect(menu, &QMenu::aboutToHide, this, [handling] { *handling = true; }, Qt::DirectConnection);
    connect(chosen, &QAction::triggered, this, [handling] { *handling = false; }, Qt::DirectConnection);
    connect(menu, &QObject::destroyed, this, [this, handling] {
      if (!*handling) return;
      menu_deleted_while_handling = true;
      // Said at once: what Qt does next in the freed menu may end the program.
      std::fprintf(stderr, "random input (seed %u): the context menu was deleted while the item chosen in it "
                   "was still being handled\n", walk_seed());
      std::fflush(stderr);
    }, Qt::DirectConnection);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Pause) {
      marker_seen = true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// The road a context menu's items take: chosen from the menu with a right click and a click
// (the walk), or pressed as their keys (its replay on a fresh dialog).
enum class Road { menu, keys };

// One step of input into an edit, kept so that it can be done again by keys.
struct Step {
  enum class Kind { type, keys, menu, click, leave };
  Kind kind = Kind::keys;
  std::string text;                      // type: the digits; menu: the item
  std::vector<std::string> keys;         // keys: pressed one after the other
  std::optional<std::string> clipboard;  // put on the clipboard before the step
  int share = 0;                         // click: where, in percent of the edit's width

  // The keys that do what a context menu's item does.
  static const char* key_of(const std::string& item) {
    if (item == "Paste") return "ctrl+v";
    if (item == "Cut") return "ctrl+x";
    if (item == "Undo") return "ctrl+z";
    return "ctrl+a";  // Select All
  }
  std::string describe() const {
    std::string d;
    switch (kind) {
      case Kind::type:
        return "typed " + text;
      case Kind::keys:
        d = "key";
        for (std::size_t k = 0; k < keys.size(); ++k) d += (k == 0 ? " " : ", ") + keys[k];
        break;
      case Kind::menu:
        d = "menu " + text;
        break;
      case Kind::click:
        return "click at " + std::to_string(share) + "% of the width";
      case Kind::leave:
        return "Tab";
    }
    if (clipboard) d += " of \"" + *clipboard + "\"";
    return d;
  }
};

// What the dialog shows and holds and what the camera holds once an edit is left.
struct Snapshot {
  std::string texts;  // "edit #1034 \"201\"; " for every edit open for typing
  tq5::CameraSettingsRecord dialog{}, camera{};
};

// The settings of the record the walk's edits reach, named in what a difference says.
struct Field {
  const char* name;
  std::size_t offset, size;
};
const Field kFields[] = {
    {"roiX0", tq5::rec::roiX0, 2},
    {"roiY0", tq5::rec::roiY0, 2},
    {"roiX1", tq5::rec::roiX1, 2},
    {"roiY1", tq5::rec::roiY1, 2},
    {"binHorz", tq5::rec::binHorz, 2},
    {"binVert", tq5::rec::binVert, 2},
    {"coolingSetpoint", tq5::rec::coolingSetpoint, 2},
    {"delayTimebase", tq5::rec::delayTimebase, 2},
    {"exposureTimebase", tq5::rec::exposureTimebase, 2},
    {"delayTime", tq5::rec::delayTime, 4},
    {"exposureTime", tq5::rec::exposureTime, 4},
    {"triggerMode", tq5::rec::triggerMode, 2},
    {"fpsExposureMode", tq5::rec::fpsExposureMode, 2},
    {"fpsExposureTime", tq5::rec::fpsExposureTime, 4},
    {"modulationMode", tq5::rec::modulationMode, 2},
    {"periodicalTime", tq5::rec::periodicalTime, 4},
    {"periodicalTimebase", tq5::rec::periodicalTimebase, 2},
    {"numberOfExposures", tq5::rec::numberOfExposures, 4},
    {"monitorOffset", tq5::rec::monitorOffset, 4},
    {"frameRateLastEdited", tq5::rec::frameRateLastEdited, 2},
    {"frameRate", tq5::rec::frameRate, 4},
    {"frameRateExposureNs", tq5::rec::frameRateExposureNs, 4},
    {"fpsBased", tq5::rec::fpsBased, 2},
    {"activeSegment", tq5::rec::activeSegment, 2},
    {"sequenceTriggerMode", tq5::rec::sequenceTriggerMode, 2},
    {"sequenceTriggerDelay", tq5::rec::sequenceTriggerDelay, 4},
    {"acquireImageCount", tq5::rec::acquireImageCount, 4},
};

std::string field_value(const tq5::CameraSettingsRecord& r, const Field& f) {
  return f.size == 2 ? std::to_string(tq5::rec_get<std::int16_t>(r, f.offset))
                     : std::to_string(tq5::rec_get<std::uint32_t>(r, f.offset));
}

// Where two records differ: the named settings with their two values, other bytes by offset.
std::string record_differences(const tq5::CameraSettingsRecord& by_menu, const tq5::CameraSettingsRecord& by_keys) {
  std::string out;
  int listed = 0;
  for (std::size_t i = 0; i < tq5::kRecordSize && listed < 8;) {
    if (by_menu.bytes[i] == by_keys.bytes[i]) {
      ++i;
      continue;
    }
    ++listed;
    const Field* field = nullptr;
    for (const Field& f : kFields) {
      if (i >= f.offset && i < f.offset + f.size) field = &f;
    }
    if (field != nullptr) {
      out += std::string(" ") + field->name + " " + field_value(by_menu, *field) + " by the menu, " +
             field_value(by_keys, *field) + " by keys;";
      i = field->offset + field->size;
      continue;
    }
    std::size_t end = i;
    while (end < tq5::kRecordSize && by_menu.bytes[end] != by_keys.bytes[end]) ++end;
    out += " bytes " + std::to_string(i) + ".." + std::to_string(end - 1) + ";";
    i = end;
  }
  return out;
}

// Where the walk by the menu and its replay by keys ended apart; empty when they did not.
std::string differences(const Snapshot& by_menu, const Snapshot& by_keys) {
  std::string out;
  if (by_menu.texts != by_keys.texts) {
    out += "\n  the edits show, by the menu: " + by_menu.texts + "\n  by keys:                     " + by_keys.texts;
  }
  if (std::string d = record_differences(by_menu.dialog, by_keys.dialog); !d.empty()) {
    out += "\n  the dialog's record:" + d;
  }
  if (std::string d = record_differences(by_menu.camera, by_keys.camera); !d.empty()) {
    out += "\n  the camera:" + d;
  }
  return out;
}

// An edit walked: clicked into, given its steps and left.
struct Segment {
  std::size_t index = 0;  // among the edits open for input on its page when the page was shown
  std::string name;
  bool time_edit = false;
  std::vector<Step> steps;
  std::vector<std::string> texts;  // what the edit showed after each step
  std::string trail;               // what the walk did, the notices it answered included
  Snapshot after;     // once the edit was left
};

// A page shown by a click on its tab, and the edits walked on it.
struct PageVisit {
  int tab = 0;
  std::string name;
  std::vector<Segment> segments;
};

// A value for a paste into an edit that shows `shown`: the same with its last digit moved by
// one, so that it is taken as typed and differs from what was there.
std::string nudged(std::string shown) {
  for (auto c = shown.rbegin(); c != shown.rend(); ++c) {
    if (*c < '0' || *c > '9') continue;
    *c = *c == '9' ? '8' : static_cast<char>(*c + 1);
    return shown;
  }
  return "1";
}

// The layout of a time edit's text, from its fields: each defined one, highest first, with its
// digits, separated by the edit's separator. Empty when `text` is in it, else what is wrong.
std::string layout_fault(controls::CTimeEdit* edit) {
  const controls::TimeEditModel& model = edit->model();
  const QString text = edit->text();
  const QChar separator(static_cast<char16_t>(model.m_chSeparator));
  std::string layout;
  int at = 0;
  bool in_layout = true;
  for (int i = controls::TimeEditModel::kSegments - 1; i >= 0; --i) {
    const int digits = model.segment(i).digits;
    if (digits == 0) continue;
    layout += std::string(static_cast<std::size_t>(digits), '9');
    for (int k = 0; k < digits; ++k, ++at) in_layout = in_layout && at < text.size() && text[at].isDigit();
    if (i == 0) continue;
    layout += static_cast<char>(separator.unicode());
    in_layout = in_layout && at < text.size() && text[at] == separator;
    ++at;
  }
  if (in_layout && at == text.size()) return {};
  return "\"" + text.toStdString() + "\" is not in the layout \"" + layout + "\" (9: a digit)";
}

std::string describe(const QWidget* w) {
  const std::string name = dynamic_cast<const controls::CTimeEdit*>(w) != nullptr ? "time edit" : "edit";
  return name + " #" + std::to_string(win::control_id(w));
}

// The edits of a page open for input, top to bottom and left to right.
std::vector<QLineEdit*> open_edits(QWidget* page) {
  std::vector<QLineEdit*> edits;
  for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
    if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) edits.push_back(e);
  }
  std::sort(edits.begin(), edits.end(), [page](QLineEdit* a, QLineEdit* b) {
    const QPoint pa = a->mapTo(page, QPoint()), pb = b->mapTo(page, QPoint());
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return edits;
}

class DialogRandomInputTest : public testing::Test {
 protected:
  void TearDown() override { close_dialog(); }

  void open(const Camera& camera) {
    WEK_Sim_Reset();
    camera_ = open_described_camera(camera.profile, camera.describe);
    ASSERT_NE(camera_, nullptr);
    camera.prepare(camera_);
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, caller_.handle(), 0, kAccept, kChange, 10, 10), 0u);
    on_gui([&] {
      watch_ = new InputWatch;
      qApp->installEventFilter(watch_);
    });
  }
  void close_dialog() {
    if (dialog_ == nullptr) return;
    on_gui([&] {
      delete watch_;  // its filter goes with it
      watch_ = nullptr;
    });
    EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    dialog_ = nullptr;
    WEK_Sim_Reset();
  }

  // Runs `work` on the GUI thread while no camera call of the dialog waits there (such a wait
  // serves other events meanwhile, and a control may be halfway through its input then).
  testing::AssertionResult at_rest(std::function<void()> work, const std::string& what) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Kept by the work: after a time-out it may still run, and finds the test gone on.
    auto job = std::make_shared<std::function<void()>>(std::move(work));
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    if (!win::GuiThread::instance().post(
            [done, job, abandoned] {
              if (!*abandoned) (*job)();
              *done = true;
            },
            camera_)) {
      return testing::AssertionFailure() << "no GUI thread to " << what;
    }
    if (testsupport::wait_until([&] { return done->load(); }, kStepLimit)) return testing::AssertionSuccess();
    *abandoned = true;
    return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the dialog to be free of camera "
                                       << "calls to " << what;
  }

  // After each step: the dialog has taken the input sent (the marker key sent after it came
  // back), the notices it showed are answered, every time edit shown is in its layout, and no
  // context menu was deleted under its own click. `answered` counts the notices.
  testing::AssertionResult settle(const std::string& step, int* answered = nullptr) {
    const auto end = Clock::now() + kStepLimit;
    for (bool sent = false;;) {
      const bool taken = sent && watch_->marker_seen;
      // A notice blocks input to the dialog, the marker key too: answered, the key is sent again.
      // One shown by what the dialog posted itself while it took the input may come up only
      // after the marker key: looked for once more when the key is back (the look is posted to
      // the GUI thread after what the dialog posted), so that both roads leave the same state.
      if (!sent || notice_shown()) {
        if (sent) {
          if (auto a = answer_notice(step); !a) return a;
          if (answered != nullptr) ++*answered;
        }
        watch_->marker_seen = false;
        xdotool({"key", InputWatch::kMarkerKey});
        sent = true;
        continue;
      }
      if (taken) break;
      if (Clock::now() >= end) {
        return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the dialog to take " << step
                                           << "; " << input_state();
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    if (watch_->menu_deleted_while_handling) {
      return testing::AssertionFailure() << "the context menu was deleted while the item chosen in it was still "
                                            "being handled (after "
                                         << step << ")";
    }
    std::string faults;
    auto checked = at_rest(
        [&] {
          for (QLineEdit* e : window_of(dialog_)->findChildren<QLineEdit*>()) {
            auto* t = dynamic_cast<controls::CTimeEdit*>(e);
            if (t == nullptr || !t->isVisible()) continue;
            if (std::string fault = layout_fault(t); !fault.empty()) faults += " " + describe(t) + ": " + fault + ";";
          }
        },
        "check the time edits after " + step);
    if (!checked) return checked;
    if (!faults.empty()) {
      return testing::AssertionFailure() << "after " << step << " a time edit lost its layout:" << faults;
    }
    return testing::AssertionSuccess();
  }

  // A click of mouse button `button` at a point of the screen. A click of the same button near
  // the one before and within the double-click interval would be taken as a double click,
  // which selects a word, or closes the context menu that its first half opened: the click
  // waits until that interval has passed, measured from when the click before was sent, so
  // that the walk and its replay click alike however fast the machine answers.
  void click(QPoint at, int button) {
    if (double_click_interval_.count() == 0) {
      on_gui([&] { double_click_interval_ = milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()); });
    }
    const QPoint apart = at - last_click_at_;
    if (button == last_button_ && std::abs(apart.x()) + std::abs(apart.y()) < 32) {
      std::this_thread::sleep_until(last_click_sent_ + double_click_interval_ + milliseconds(100));
    }
    xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", std::to_string(button)});
    last_click_sent_ = Clock::now();
    last_click_at_ = at;
    last_button_ = button;
  }

  // What takes input now: for the messages of failed waits.
  std::string input_state() const {
    std::string state;
    on_gui([&] {
      const auto name = [](const QWidget* w) {
        return w == nullptr ? std::string("none")
                            : w->metaObject()->className() + std::string(" #") + std::to_string(win::control_id(w));
      };
      state = "focus in " + name(QApplication::focusWidget()) + ", active window " +
              name(QApplication::activeWindow()) + ", popup " + name(QApplication::activePopupWidget()) +
              ", modal " + name(QApplication::activeModalWidget());
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        state += " \"" + box->text().toStdString() + "\"";
      }
    });
    return state;
  }

  // On the GUI thread: the notice the dialog shows over itself, or null.
  QMessageBox* notice() const {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->isVisible() ? box : nullptr;
  }
  bool notice_shown() const {
    bool shown = false;
    on_gui([&] { shown = notice() != nullptr; });
    return shown;
  }

  // A click on the notice's button, as a user answers it (it blocks input to the dialog).
  testing::AssertionResult answer_notice(const std::string& step) {
    QPoint button;
    std::string text;
    on_gui([&] {
      QMessageBox* box = notice();
      if (box == nullptr || box->buttons().isEmpty()) return;
      QAbstractButton* b = box->buttons().front();
      button = b->mapToGlobal(b->rect().center());
      text = box->text().toStdString();
    });
    if (button.isNull()) return testing::AssertionSuccess();  // closed meanwhile
    notices_.push_back(text + " (after " + step + ")");
    click(button, 1);
    if (!testsupport::wait_until([&] { return !notice_shown(); }, kStepLimit)) {
      return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the notice \"" << text
                                         << "\" to close on a click on its button";
    }
    return testing::AssertionSuccess();
  }

  // A click that may leave the edit typed into last, until `arrived` holds (both on the GUI
  // thread). Leaving the edit may show a notice of a value it does not take, with the focus
  // back in it and its text selected: a user types a plain 1 over it then, and clicks again.
  testing::AssertionResult click_leaving(const std::function<QPoint()>& where, const std::function<bool()>& arrived,
                                         const std::string& what, std::string& trail) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      QPoint at;
      on_gui([&] { at = where(); });
      if (at.isNull()) return testing::AssertionFailure() << "nothing to click for " << what;
      click(at, 1);
      int answered = 0;
      if (auto settled = settle(what, &answered); !settled) return settled;
      // The notice may come only after the click was taken.
      bool done = false, blocked = false;
      testsupport::wait_until(
          [&] {
            on_gui([&] {
              done = arrived();
              blocked = notice() != nullptr;
            });
            return done || blocked;
          },
          answered > 0 ? milliseconds(1000) : kStepLimit);
      if (done) return testing::AssertionSuccess();
      if (blocked) {
        if (auto a = answer_notice(what); !a) return a;
      } else if (answered == 0) {
        break;
      }
      xdotool({"type", "1"});
      trail += "; a notice kept the edit before: typed 1 there";
      std::printf("  a notice kept the edit before: typed 1 there\n");
      std::fflush(stdout);
      if (auto settled = settle("1 typed over a value refused"); !settled) return settled;
    }
    return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for " << what << "; "
                                       << input_state();
  }

  // A click into the edit, which then has the keyboard.
  testing::AssertionResult click_into_edit(QPointer<QLineEdit> edit, const std::string& name, std::string& trail) {
    return click_leaving([&] { return edit ? edit->mapToGlobal(edit->rect().center()) : QPoint(); },
                         [&] { return edit && edit->hasFocus() && edit->isActiveWindow(); },
                         "a click into " + name + " to give it the keyboard", trail);
  }

  // On the GUI thread: the dialog's tabs.
  QTabWidget* tabs() const { return win::find_control_as<QTabWidget>(window_of(dialog_), CTQ5OptionsDlg::kTabs); }

  // A click on the dialog's tab `index`, which then shows its page.
  testing::AssertionResult show_page(int index, const std::string& name, std::string& trail) {
    return click_leaving([&] { return tabs()->tabBar()->mapToGlobal(tabs()->tabBar()->tabRect(index).center()); },
                         [&] { return tabs()->currentIndex() == index && tabs()->currentWidget()->isVisible(); },
                         "a click on the tab " + name + " to show its page", trail);
  }

  // A right click on the edit, then a click on the menu's item named `item` ("Paste", "Cut",
  // "Undo", "Select All"); Escape when it is not enabled (`enabled` says which). The menu is
  // not leaving the edit: a notice that comes instead of it fails the walk.
  testing::AssertionResult choose_from_menu(QPointer<QLineEdit> edit, const std::string& name, const std::string& item,
                                            bool& enabled) {
    // A notice of the step before, shown after its marker key came back, is answered first.
    if (notice_shown()) {
      if (auto a = answer_notice("the step before the right click for " + item); !a) return a;
      if (auto settled = settle("the notice before the right click for " + item); !settled) return settled;
    }
    QPoint at;
    on_gui([&] {
      if (edit) at = edit->mapToGlobal(edit->rect().center());
    });
    if (at.isNull()) return testing::AssertionFailure() << "the edit went away before its context menu";
    QPointer<QMenu> menu;
    QPoint item_at;
    enabled = false;
    click(at, 3);
    std::string notice_text;
    testsupport::wait_until(
        [&] {
          on_gui([&] {
            if (QMessageBox* box = notice()) notice_text = box->text().toStdString();
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (m == nullptr || !m->isVisible()) return;
            for (QAction* a : m->actions()) {
              QString text = a->text();
              text.remove(u'&');
              if (!text.startsWith(QString::fromStdString(item))) continue;
              enabled = a->isEnabled();
              item_at = m->mapToGlobal(m->actionGeometry(a).center());
              if (enabled) watch_->watch_choice(m, a);
              menu = m;
            }
          });
          return !menu.isNull() || !notice_text.empty();
        },
        kStepLimit);
    if (!notice_text.empty()) {
      // Answered, so that the dialog can be closed.
      const auto answered = answer_notice("the right click into " + name);
      return testing::AssertionFailure() << "a right click into " << name << " brought the notice \"" << notice_text
                                         << "\" instead of its context menu: the menu was taken for leaving the edit"
                                         << (answered ? "" : "; the notice then stayed");
    }
    if (menu.isNull()) {
      return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the context menu with \""
                                         << item << "\"; " << input_state();
    }
    if (enabled) {
      click(item_at, 1);
    } else {
      xdotool({"key", "Escape"});
    }
    const bool closed = testsupport::wait_until(
        [&] {
          bool open = false;
          on_gui([&] { open = menu && menu->isVisible(); });
          return !open;
        },
        kStepLimit);
    if (!closed) {
      return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the menu to close after "
                                         << "its " << item;
    }
    return testing::AssertionSuccess();
  }

  // A text for the clipboard: a whole value in the edit's own layout, a few digits, or text
  // that is no value at all.
  static std::string clipboard_text(std::mt19937& rng, const std::string& shown) {
    static const char* const odd[] = {"x", "-5", "1:2", " 7 ", "99999999999999999999", "12\n34", "0", "3.5",
                                      "00:00:030:000", "\xc2\xb5s", "::::", "-0"};
    switch (rng() % 3) {
      case 0: {
        std::string value = shown;
        for (char& c : value) {
          if (c >= '0' && c <= '9') c = static_cast<char>('0' + rng() % 10);
        }
        if (!value.empty()) return value;
        [[fallthrough]];
      }
      case 1:
        return std::to_string(rng() % 10000);
      default:
        return odd[rng() % std::size(odd)];
    }
  }

  // One random step of input, drawn for an edit that shows `shown`.
  static Step random_step(std::mt19937& rng, const std::string& shown) {
    // No keypad keys: xdotool sends them with a Num Lock state of its own making, which the
    // server keeps, so that the same key may come as a digit on the walk and as Home on its
    // replay (or be pressed as one and released as the other).
    static const char* const keys[] = {"Left",      "Right",  "Home",       "End",       "Up",     "Down",
                                       "BackSpace", "Delete", "shift+Left", "shift+End", "ctrl+a", "minus",
                                       "x",         "space",  "period",     "shift+Home"};
    Step step;
    const unsigned pick = rng() % 100;
    if (pick < 25) {
      step.kind = Step::Kind::type;
      for (unsigned n = 1 + rng() % 3; n > 0; --n) step.text += static_cast<char>('0' + rng() % 10);
    } else if (pick < 45) {
      step.keys = {keys[rng() % std::size(keys)]};
    } else if (pick < 55) {
      step.clipboard = clipboard_text(rng, shown);
      step.keys = {"ctrl+v"};
    } else if (pick < 61) {
      step.clipboard = clipboard_text(rng, shown);
      step.keys = {"shift+Insert"};
    } else if (pick < 73) {
      step.clipboard = clipboard_text(rng, shown);
      step.kind = Step::Kind::menu;
      step.text = "Paste";
    } else if (pick < 77) {
      static const char* const items[] = {"Cut", "Undo", "Select All"};
      step.kind = Step::Kind::menu;
      step.text = items[rng() % std::size(items)];
    } else if (pick < 83) {
      step.keys = {"shift+Left", rng() % 2 == 0 ? "ctrl+x" : "shift+Delete"};
    } else if (pick < 91) {
      step.keys = {"ctrl+z"};
    } else if (pick < 96) {
      step.kind = Step::Kind::click;
      step.share = static_cast<int>(rng() % 100);
    } else {
      step.kind = Step::Kind::leave;
    }
    return step;
  }

  // Does `step` into `edit`, its menu items chosen from the context menu or, on the road by
  // keys, as their keys; what was done goes into `done`.
  testing::AssertionResult perform(const Step& step, Road road, QPointer<QLineEdit> edit, const std::string& name,
                                   std::string& done) {
    if (step.clipboard) {
      on_gui([&] { QApplication::clipboard()->setText(QString::fromStdString(*step.clipboard)); });
    }
    done = step.describe();
    switch (step.kind) {
      case Step::Kind::type:
        xdotool({"type", "--delay", "30", step.text});
        break;
      case Step::Kind::keys: {
        std::vector<std::string> arguments{"key"};
        arguments.insert(arguments.end(), step.keys.begin(), step.keys.end());
        xdotool(arguments);
        break;
      }
      case Step::Kind::menu:
        if (road == Road::keys) {
          xdotool({"key", Step::key_of(step.text)});
          done += " (by keys: " + std::string(Step::key_of(step.text)) + ")";
          break;
        }
        if (bool enabled = true; auto chosen = choose_from_menu(edit, name, step.text, enabled)) {
          if (!enabled) done += " (not enabled: Escape)";
        } else {
          return chosen;
        }
        break;
      case Step::Kind::click: {
        // A click on a place of the edit, as a user puts the caret.
        QPoint at;
        on_gui([&] {
          if (edit) {
            at = edit->mapToGlobal(QPoint(2 + step.share * (edit->width() - 4) / 100, edit->height() / 2));
          }
        });
        if (at.isNull()) return testing::AssertionFailure() << "the edit went away before a click into it";
        click(at, 1);
        break;
      }
      case Step::Kind::leave:
        xdotool({"key", "Tab"});
        break;
    }
    return testing::AssertionSuccess();
  }

  // What the dialog shows in its edits open for typing and holds in its record, and what the
  // camera holds, read back through the camera library.
  testing::AssertionResult take_snapshot(Snapshot& shot, const std::string& when) {
    auto shown = at_rest(
        [&] {
          shot.texts.clear();
          for (QLineEdit* e : window_of(dialog_)->findChildren<QLineEdit*>()) {
            if (e->isReadOnly()) continue;
            shot.texts += describe(e) + " \"" + e->text().toStdString() + "\"; ";
          }
        },
        "read the edits " + when);
    if (!shown) return shown;
    tq5::rec_set<std::uint16_t>(shot.dialog, tq5::rec::recordSize, tq5::kRecordSize);
    if (const std::uint32_t r = WEK_GetDialogCam(dialog_, shot.dialog.bytes); r != 0) {
      return testing::AssertionFailure() << "WEK_GetDialogCam " << when << ": 0x" << std::hex << r;
    }
    if (const std::uint32_t r = WEK_CopyCameraSettingsRecord(camera_, shot.camera.bytes, sizeof shot.camera); r != 0) {
      return testing::AssertionFailure() << "WEK_CopyCameraSettingsRecord " << when << ": 0x" << std::hex << r;
    }
    return testing::AssertionSuccess();
  }

  // Whether a setting call was taken by the camera since the call log was last cleared.
  static bool camera_took_a_setting() {
    std::vector<char> log(1 << 16);
    WEK_Sim_GetCallLog(log.data(), static_cast<std::uint32_t>(log.size()));
    std::istringstream lines(log.data());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t result = line.rfind(' ');
      if (line.rfind("WEK_Set", 0) == 0 && result != std::string::npos &&
          std::strtoul(line.c_str() + result + 1, nullptr, 16) == 0) {
        return true;
      }
    }
    return false;
  }

  // Does `step` into `edit` on `road` and waits until the dialog has taken it; the step goes
  // into `trail` and, at once, into the output, so that a walk that ends the program leaves it.
  testing::AssertionResult do_step(Road road, const std::string& place, QPointer<QLineEdit> edit,
                                   const std::string& name, const Step& step, std::string& trail) {
    std::string done;
    const auto stepped = perform(step, road, edit, name, done);
    trail += "; " + done;
    std::printf("  %s%s: %s\n", road == Road::keys ? "replay " : "", place.c_str(), done.c_str());
    std::fflush(stdout);
    if (!stepped) return stepped;
    const std::size_t notices_before = notices_.size();
    auto settled = settle(done);
    for (std::size_t n = notices_before; n < notices_.size(); ++n) {
      trail += "; notice answered: \"" + notices_[n] + "\"";
      std::printf("  %s%s: notice answered: \"%s\"\n", road == Road::keys ? "replay " : "", place.c_str(),
                  notices_[n].c_str());
    }
    std::fflush(stdout);
    if (!settled) return settled;
    bool alive = false;
    on_gui([&] { alive = !edit.isNull(); });
    if (!alive) return testing::AssertionFailure() << name << " was deleted by its own input";
    return testing::AssertionSuccess();
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
  InputWatch* watch_ = nullptr;  // on the GUI thread
  std::vector<std::string> notices_;
  milliseconds double_click_interval_{0};
  Clock::time_point last_click_sent_{};
  QPoint last_click_at_;
  int last_button_ = 0;
};

TEST_F(DialogRandomInputTest, EveryEditTakesRandomInputWithoutCorruptingTheDialog) {
  const std::uint32_t seed = walk_seed();
  std::printf("random input seed %u (WEK_RANDOM_INPUT_SEED=%u walks the same way again)\n", seed, seed);
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const auto start = Clock::now();
  std::vector<std::string> not_reached;
  int steps = 0, replayed = 0;
  // The least a walk reaches: an edit of every camera, and a value pasted from the context menu
  // into a time edit and into an integer edit that the camera took.
  int walked[std::size(kCameras)] = {};
  std::string pasted[2];  // where: [0] into a time edit, [1] into an integer edit
  for (std::size_t c = 0; c < std::size(kCameras); ++c) {
    const Camera& camera = kCameras[c];
    SCOPED_TRACE(camera.name);
    ASSERT_NO_FATAL_FAILURE(open(camera));
    // Each camera has its share of what is left of the budget, half of it for the walk and half
    // for its replay; an edit begun is finished. The first camera's walk goes on until it has
    // pasted into a time edit, the second's until it has pasted into an integer edit.
    const std::size_t needed = c == 0 ? 0 : 1;
    const auto walk_end =
        Clock::now() + (start + kBudget - Clock::now()) / static_cast<int>(2 * (std::size(kCameras) - c));
    int pages = 0;
    on_gui([&] { pages = tabs()->count(); });
    // Where the walk of its pages, and of each page's edits, begins depends on the seed: the
    // budget may end it before the last ones. It begins with a page that has the kind of edit
    // still needed.
    int first_tab = static_cast<int>(seed % static_cast<std::uint32_t>(pages));
    for (int t = 0; pasted[needed].empty() && t < pages; ++t) {
      const int tab = (first_tab + t) % pages;
      bool has = false;
      on_gui([&] {
        QWidget* page = tabs()->widget(tab);
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
          const bool time = dynamic_cast<controls::CTimeEdit*>(e) != nullptr;
          has = has || (e->isVisibleTo(page) && e->isEnabled() && !e->isReadOnly() && time == (needed == 0));
        }
      });
      if (!has) continue;
      first_tab = tab;
      break;
    }
    std::vector<PageVisit> visits;
    for (int t = 0; t < pages; ++t) {
      PageVisit& visit = visits.emplace_back();
      visit.tab = (first_tab + t) % pages;
      on_gui([&] { visit.name = tabs()->tabText(visit.tab).toStdString(); });
      SCOPED_TRACE("page " + visit.name);
      std::string trail = "clicked on the tab " + visit.name;
      std::printf("  %s: %s\n", camera.name, trail.c_str());
      std::fflush(stdout);
      ASSERT_TRUE(show_page(visit.tab, visit.name, trail)) << trail;
      std::vector<QPointer<QLineEdit>> edits;
      on_gui([&] {
        for (QLineEdit* e : open_edits(tabs()->currentWidget())) edits.emplace_back(e);
      });
      const std::size_t first = edits.empty() ? 0 : seed % edits.size();
      for (std::size_t k = 0; k < edits.size(); ++k) {
        Segment segment;
        segment.index = (first + k) % edits.size();
        QPointer<QLineEdit> edit = edits[segment.index];
        bool open_for_input = false;
        on_gui([&] {
          open_for_input = edit && edit->isVisible() && edit->isEnabled() && !edit->isReadOnly();
          if (edit) segment.name = describe(edit);
          segment.time_edit = dynamic_cast<controls::CTimeEdit*>(edit.data()) != nullptr;
        });
        if (!open_for_input) continue;  // closed by input into an edit before it
        const std::size_t kind = segment.time_edit ? 0 : 1;
        if (Clock::now() >= walk_end && walked[c] > 0 && !pasted[needed].empty()) {
          not_reached.push_back(std::string(camera.name) + "/" + visit.name + "/" + segment.name);
          continue;
        }
        const std::string place = std::string(camera.name) + "/" + visit.name + "/" + segment.name;
        // The same steps for the same seed and place, however far the walk got elsewhere.
        std::seed_seq places{seed, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(visit.tab),
                             static_cast<std::uint32_t>(segment.index)};
        std::mt19937 rng(places);
        segment.trail = "clicked into " + segment.name;
        std::printf("  %s: %s\n", place.c_str(), segment.trail.c_str());
        std::fflush(stdout);
        ASSERT_TRUE(click_into_edit(edit, segment.name, segment.trail)) << segment.trail;
        ++walked[c];
        // Until the walk has pasted into this kind of edit from the menu, it begins so: all of
        // the text selected (an integer edit's cleared, as a user clears it first), then a value
        // pasted from the menu.
        std::vector<Step> first_steps;
        if (pasted[kind].empty()) {
          std::string shown;
          on_gui([&] { shown = edit->text().toStdString(); });
          Step select_all, paste;
          select_all.keys = {"ctrl+a"};
          if (!segment.time_edit) select_all.keys.push_back("BackSpace");
          paste.kind = Step::Kind::menu;
          paste.text = "Paste";
          paste.clipboard = nudged(shown);
          first_steps = {select_all, paste};
        }
        bool left = false, paste_changed = false;
        for (std::size_t step = 0; step < kActionsPerEdit && !left; ++step) {
          std::string shown;
          on_gui([&] { shown = edit->text().toStdString(); });
          const Step next = step < first_steps.size() ? first_steps[step] : random_step(rng, shown);
          const bool menu_paste = next.kind == Step::Kind::menu && next.text == "Paste";
          if (menu_paste) WEK_Sim_ClearCallLog();
          ASSERT_TRUE(do_step(Road::menu, place, edit, segment.name, next, segment.trail)) << segment.trail;
          ++steps;
          segment.steps.push_back(next);
          left = next.kind == Step::Kind::leave;
          std::string now_shown;
          on_gui([&] { now_shown = edit->text().toStdString(); });
          segment.texts.push_back(now_shown);
          if (menu_paste) paste_changed = now_shown != shown;
        }
        if (!left) {
          // The value is compared once the edit is left.
          segment.steps.emplace_back().kind = Step::Kind::leave;
          ASSERT_TRUE(do_step(Road::menu, place, edit, segment.name, segment.steps.back(), segment.trail))
              << segment.trail;
          on_gui([&] { segment.texts.push_back(edit->text().toStdString()); });
        }
        if (paste_changed && pasted[kind].empty() && camera_took_a_setting()) pasted[kind] = place;
        ASSERT_TRUE(take_snapshot(segment.after, "after " + place));
        visit.segments.push_back(std::move(segment));
      }
    }
    close_dialog();

    // The same input on a fresh dialog for a fresh camera, the menu's items pressed as their
    // keys: once each edit is left, the dialog and the camera hold the same as by the menu.
    ASSERT_NO_FATAL_FAILURE(open(camera));
    for (const PageVisit& visit : visits) {
      SCOPED_TRACE("replay by keys, page " + visit.name);
      std::string trail = "clicked on the tab " + visit.name;
      std::printf("  replay %s: %s\n", camera.name, trail.c_str());
      std::fflush(stdout);
      ASSERT_TRUE(show_page(visit.tab, visit.name, trail)) << trail;
      std::vector<QPointer<QLineEdit>> edits;
      on_gui([&] {
        for (QLineEdit* e : open_edits(tabs()->currentWidget())) edits.emplace_back(e);
      });
      for (const Segment& segment : visit.segments) {
        const std::string place = std::string(camera.name) + "/" + visit.name + "/" + segment.name;
        QPointer<QLineEdit> edit = segment.index < edits.size() ? edits[segment.index] : nullptr;
        bool same = false;
        on_gui([&] {
          same = edit && describe(edit) == segment.name && edit->isVisible() && edit->isEnabled() &&
                 !edit->isReadOnly();
        });
        ASSERT_TRUE(same) << "the replay by keys does not find " << place << " open for input, as the walk by "
                          << "the menu did";
        std::string replay_trail = "clicked into " + segment.name;
        std::printf("  replay %s: %s\n", place.c_str(), replay_trail.c_str());
        std::fflush(stdout);
        ASSERT_TRUE(click_into_edit(edit, segment.name, replay_trail)) << replay_trail;
        for (std::size_t k = 0; k < segment.steps.size(); ++k) {
          ASSERT_TRUE(do_step(Road::keys, place, edit, segment.name, segment.steps[k], replay_trail)) << replay_trail;
          ++replayed;
          // The edit shows after each step what it showed on the walk.
          std::string shown;
          on_gui([&] { shown = edit->text().toStdString(); });
          ASSERT_EQ(segment.texts[k], shown)
              << place << " shows otherwise after \"" << segment.steps[k].describe() << "\" (step " << k + 1
              << ") by its context menu than by keys (seed " << seed << "; first: by the menu, second: by keys)"
              << "\n  by the menu: " << segment.trail << "\n  by keys:     " << replay_trail;
        }
        Snapshot by_keys;
        ASSERT_TRUE(take_snapshot(by_keys, "after the replay of " + place));
        const std::string apart = differences(segment.after, by_keys);
        ASSERT_TRUE(apart.empty()) << place << " ended otherwise by its context menu than by keys (seed " << seed
                                   << ")\n  by the menu: " << segment.trail << "\n  by keys:     " << replay_trail
                                   << apart;
      }
    }
    close_dialog();
  }
  std::printf("random input seed %u: %d steps walked and %d replayed by keys in %lld ms%s\n", seed, steps, replayed,
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()),
              not_reached.empty() ? "" : "; not reached within the budget:");
  for (const std::string& e : not_reached) std::printf("  %s\n", e.c_str());
  for (const std::string& n : notices_) std::printf("  notice answered: \"%s\"\n", n.c_str());
  for (std::size_t c = 0; c < std::size(kCameras); ++c) {
    EXPECT_GT(walked[c], 0) << "the walk reached no edit of the camera " << kCameras[c].name;
  }
  EXPECT_FALSE(pasted[0].empty()) << "the walk pasted no value from a time edit's context menu that the camera took";
  EXPECT_FALSE(pasted[1].empty()) << "the walk pasted no value from an integer edit's context menu that the camera "
                                     "took";
  if (!pasted[0].empty()) std::printf("  pasted from the menu, taken by the camera: %s\n", pasted[0].c_str());
  if (!pasted[1].empty()) std::printf("  pasted from the menu, taken by the camera: %s\n", pasted[1].c_str());
}

}  // namespace
}  // namespace wek::campanel::test
