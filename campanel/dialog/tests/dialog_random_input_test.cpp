// The settings dialog under a seeded random walk of real input: for simulated cameras the
// dialog is opened through the exports on the test's own X server, every page is shown by a
// click on its tab, and every edit on it is clicked into and given random keys, digits,
// pastes (Ctrl+V, Shift+Insert, and the context menu's items chosen with a right click and a
// click), cuts, undos and Tab. The walk fails on a sanitizer report or a crash (the program
// ends), on input the dialog does not take within a step's deadline (a hang), on a time edit
// whose text is no longer in the layout of its fields, on a context menu deleted while the
// item chosen in it was still being handled, and on an edit deleted by its own input. The seed
// is printed with every result; WEK_RANDOM_INPUT_SEED=<seed> walks the same way again.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "controls/time_edit.h"
#include "pages/tests/described_camera.h"
#include "window/message_window.h"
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
constexpr int kActionsPerEdit = 8;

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
    for (bool sent = false; !sent || !watch_->marker_seen;) {
      // A notice blocks input to the dialog, the marker key too: answered, the key is sent again.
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
    click_at(button);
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
      click_at(at);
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
  // "Undo", "Select All"); Escape when it is not enabled.
  testing::AssertionResult choose_from_menu(QPointer<QLineEdit> edit, const std::string& item, std::string& done) {
    QPoint at;
    on_gui([&] {
      if (edit) at = edit->mapToGlobal(edit->rect().center());
    });
    if (at.isNull()) return testing::AssertionFailure() << "the edit went away before its context menu";
    QPointer<QMenu> menu;
    QPoint item_at;
    bool enabled = false;
    // A notice the step before left shown blocks the right click: answered, it is made again.
    for (int attempt = 0; menu.isNull() && attempt < 3; ++attempt) {
      xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "3"});
      bool blocked = false;
      testsupport::wait_until(
          [&] {
            on_gui([&] {
              blocked = notice() != nullptr;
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
            return !menu.isNull() || blocked;
          },
          kStepLimit);
      if (menu.isNull() && blocked) {
        if (auto a = answer_notice("the right click for " + item); !a) return a;
      }
    }
    if (menu.isNull()) {
      return testing::AssertionFailure() << "waited " << kStepLimit.count() << " ms for the context menu with \""
                                         << item << "\"; " << input_state();
    }
    if (enabled) {
      xdotool({"mousemove", std::to_string(item_at.x()), std::to_string(item_at.y()), "click", "1"});
      done = "menu " + item;
    } else {
      xdotool({"key", "Escape"});
      done = "menu " + item + " (not enabled: Escape)";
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
                                         << done;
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

  // One random step of input into `edit`; what was done goes into `done`. Tab leaves the edit.
  testing::AssertionResult random_step(std::mt19937& rng, QPointer<QLineEdit> edit, std::string& done, bool& left) {
    static const char* const keys[] = {"Left",       "Right",      "Home",      "End",        "Up",     "Down",
                                       "BackSpace",  "Delete",     "shift+Left", "shift+End", "ctrl+a", "minus",
                                       "x",          "space",      "period",    "KP_7",       "shift+Home"};
    std::string shown;
    on_gui([&] {
      if (edit) shown = edit->text().toStdString();
    });
    const auto paste_text = [&] {
      const std::string text = clipboard_text(rng, shown);
      on_gui([&] { QApplication::clipboard()->setText(QString::fromStdString(text)); });
      return text;
    };
    const unsigned pick = rng() % 100;
    left = false;
    if (pick < 25) {
      std::string digits;
      for (unsigned n = 1 + rng() % 3; n > 0; --n) digits += static_cast<char>('0' + rng() % 10);
      xdotool({"type", "--delay", "30", digits});
      done = "typed " + digits;
    } else if (pick < 45) {
      const char* key = keys[rng() % std::size(keys)];
      xdotool({"key", key});
      done = std::string("key ") + key;
    } else if (pick < 55) {
      const std::string text = paste_text();
      xdotool({"key", "ctrl+v"});
      done = "Ctrl+V of \"" + text + "\"";
    } else if (pick < 61) {
      const std::string text = paste_text();
      xdotool({"key", "shift+Insert"});
      done = "Shift+Insert of \"" + text + "\"";
    } else if (pick < 73) {
      const std::string text = paste_text();
      auto chosen = choose_from_menu(edit, "Paste", done);
      done += " of \"" + text + "\"";
      if (!chosen) return chosen;
    } else if (pick < 77) {
      static const char* const items[] = {"Cut", "Undo", "Select All"};
      auto chosen = choose_from_menu(edit, items[rng() % std::size(items)], done);
      if (!chosen) return chosen;
    } else if (pick < 83) {
      const char* key = rng() % 2 == 0 ? "ctrl+x" : "shift+Delete";
      xdotool({"key", "shift+Left", key});
      done = std::string("shift+Left, ") + key;
    } else if (pick < 91) {
      xdotool({"key", "ctrl+z"});
      done = "ctrl+z";
    } else if (pick < 96) {
      // A click on a random place of the edit, as a user puts the caret.
      QPoint at;
      const unsigned share = rng() % 100;
      on_gui([&] {
        if (edit) {
          at = edit->mapToGlobal(QPoint(2 + static_cast<int>(share) * (edit->width() - 4) / 100, edit->height() / 2));
        }
      });
      if (at.isNull()) return testing::AssertionFailure() << "the edit went away before a click into it";
      click_at(at);
      done = "click at " + std::to_string(share) + "% of the width";
    } else {
      xdotool({"key", "Tab"});
      done = "Tab";
      left = true;
    }
    return testing::AssertionSuccess();
  }

  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
  CallerWindow caller_;
  InputWatch* watch_ = nullptr;  // on the GUI thread
  std::vector<std::string> notices_;
};

TEST_F(DialogRandomInputTest, EveryEditTakesRandomInputWithoutCorruptingTheDialog) {
  const std::uint32_t seed = walk_seed();
  std::printf("random input seed %u (WEK_RANDOM_INPUT_SEED=%u walks the same way again)\n", seed, seed);
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const auto start = Clock::now();
  std::vector<std::string> not_reached;
  int steps = 0;
  for (std::size_t c = 0; c < std::size(kCameras); ++c) {
    const Camera& camera = kCameras[c];
    SCOPED_TRACE(camera.name);
    ASSERT_NO_FATAL_FAILURE(open(camera));
    // Each camera has its share of what is left of the budget; an edit begun is finished. Where
    // the walk of its pages, and of each page's edits, begins depends on the seed: the budget
    // may end it before the last ones.
    const auto camera_end = Clock::now() + (start + kBudget - Clock::now()) / static_cast<int>(std::size(kCameras) - c);
    int pages = 0;
    on_gui([&] { pages = tabs()->count(); });
    for (int t = 0; t < pages; ++t) {
      const int tab = static_cast<int>((seed + static_cast<std::uint32_t>(t)) % static_cast<std::uint32_t>(pages));
      std::string tab_name;
      on_gui([&] {
        tab_name = tabs()->tabText(tab).toStdString();
      });
      SCOPED_TRACE("page " + tab_name);
      std::string trail = "clicked on the tab " + tab_name;
      ASSERT_TRUE(show_page(tab, tab_name, trail)) << trail;
      std::vector<QPointer<QLineEdit>> edits;
      on_gui([&] {
        for (QLineEdit* e : open_edits(tabs()->currentWidget())) edits.emplace_back(e);
      });
      const std::size_t first = edits.empty() ? 0 : seed % edits.size();
      for (std::size_t k = 0; k < edits.size(); ++k) {
        const std::size_t n = (first + k) % edits.size();
        QPointer<QLineEdit> edit = edits[n];
        std::string name;
        bool open_for_input = false;
        on_gui([&] {
          open_for_input = edit && edit->isVisible() && edit->isEnabled() && !edit->isReadOnly();
          if (edit) name = describe(edit);
        });
        if (!open_for_input) continue;  // closed by input into an edit before it
        if (Clock::now() >= camera_end) {
          not_reached.push_back(std::string(camera.name) + "/" + tab_name + "/" + name);
          continue;
        }
        // The same steps for the same seed and place, however far the walk got elsewhere.
        std::seed_seq places{seed, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(tab),
                             static_cast<std::uint32_t>(n)};
        std::mt19937 rng(places);
        trail = "clicked into " + name;
        ASSERT_TRUE(click_into_edit(edit, name, trail)) << trail;
        for (int step = 0; step < kActionsPerEdit; ++step) {
          std::string done;
          bool left = false;
          const auto stepped = random_step(rng, edit, done, left);
          trail += "; " + done;
          ++steps;
          ASSERT_TRUE(stepped) << trail;
          ASSERT_TRUE(settle(done)) << trail;
          bool alive = false;
          on_gui([&] { alive = !edit.isNull(); });
          ASSERT_TRUE(alive) << name << " was deleted by its own input: " << trail;
          if (left) break;
        }
        std::printf("  %s/%s: %s\n", camera.name, tab_name.c_str(), trail.c_str());
      }
    }
    close_dialog();
  }
  std::printf("random input seed %u: %d steps in %lld ms%s\n", seed, steps,
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()),
              not_reached.empty() ? "" : "; not reached within the budget:");
  for (const std::string& e : not_reached) std::printf("  %s\n", e.c_str());
  for (const std::string& n : notices_) std::printf("  notice answered: \"%s\"\n", n.c_str());
}

}  // namespace
}  // namespace wek::campanel::test
