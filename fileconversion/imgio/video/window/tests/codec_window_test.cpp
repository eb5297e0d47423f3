// The Codec Setup window as a user meets it: a program opens a video through CWEKImgio on an
// X server of the test's own (Xvfb); the window is found by its title, read through Qt on the
// GUI thread (texts, places, states), and answered with real keys and clicks (xdotool). What
// the user chose is read back from the written file (ffprobe) and the settings store.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/gui/gui_thread.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/platform/registry.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/tool_run.h"
#include "wek/testsupport/screen_window.h"

namespace fs = std::filesystem;
using namespace wek::imgio;
using wek::testsupport::eventually;

namespace {

constexpr int kCancelled = static_cast<int>(0xA0123004u);
constexpr std::uint32_t kAutoClose = 0x2000;
constexpr std::uint32_t kCodecDialogAtOnce = 0x20000;
const std::string kSettingsKey = "CodecWindowTest";

// The test's own X server, named before the GUI thread starts its application on it; the
// GUI thread ends with the tests.
class DisplayEnvironment : public wek::testsupport::DisplayEnvironment {
 public:
  void SetUp() override {
    wek::testsupport::DisplayEnvironment::SetUp();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
  }
  void TearDown() override { wek::win::GuiThread::instance().stop(); }
};

const testing::Environment* const kDisplay = testing::AddGlobalTestEnvironment(new DisplayEnvironment);

using wek::testsupport::click_at;
using wek::testsupport::xdotool;

// X windows titled "Codec Setup" that are shown.
std::vector<std::string> codec_setup_windows() { return wek::testsupport::shown_window_ids("Codec Setup"); }

// Runs `work` on the GUI thread (where the window lives) and returns what it found.
template <class R>
R on_gui(std::function<R()> work) {
  auto got = wek::win::GuiThread::instance().send<R>(std::move(work), wek::testsupport::kWaitLimit);
  if (!got) wek::testsupport::abort_hung("work sent to the GUI thread to run");
  return *got;
}

QDialog* codec_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (d != nullptr && d->isVisible() && d->objectName().startsWith("codecSetup")) return d;
  }
  return nullptr;
}

template <class W>
W* control(int id) {
  QDialog* d = codec_dialog();
  return d != nullptr ? d->findChild<W*>(QString::number(id)) : nullptr;
}

// The centre of a control on the screen.
std::pair<int, int> centre_of(int id) {
  return on_gui<std::pair<int, int>>([id] {
    QWidget* w = control<QWidget>(id);
    if (w == nullptr) return std::pair<int, int>(-1, -1);
    const QPoint p = w->mapToGlobal(w->rect().center());
    return std::pair<int, int>(p.x(), p.y());
  });
}

// Every text of the window that does not fit its control, and every control outside its
// parent; empty when all fit.
std::string texts_that_do_not_fit(QDialog* dialog) {
  std::string problems;
  auto report = [&](QWidget* w, const QString& text, int need, int have) {
    problems += w->metaObject()->className() + std::string(" \"") + text.toStdString() + "\" needs " +
                std::to_string(need) + " px, has " + std::to_string(have) + "; ";
  };
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* parent = w->parentWidget(); parent != nullptr && !parent->rect().contains(w->geometry()))
      problems += w->objectName().toStdString() + " lies outside its parent; ";
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const int need = fm.horizontalAdvance(label->text());
      if (need > label->contentsRect().width()) report(w, label->text(), need, label->contentsRect().width());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // The style's own measure of the text with its margins (and a check box's box).
      const int need = std::max(button->sizeHint().width(), fm.horizontalAdvance(button->text()));
      if (need > button->width()) report(w, button->text(), need, button->width());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      const QMargins m = edit->textMargins();
      const int have = edit->contentsRect().width() - m.left() - m.right() - 4;  // the edit's inner margin
      const int need = fm.horizontalAdvance(edit->text());
      if (need > have) report(w, edit->text(), need, have);
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox option;
      option.initFrom(list);
      const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
      for (int i = 0; i < list->count(); ++i) {
        const int need = fm.horizontalAdvance(list->itemText(i));
        if (need > field.width()) report(w, list->itemText(i), need, field.width());
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      const int need = fm.horizontalAdvance(group->title()) + 2 * fm.averageCharWidth();
      if (need > group->width()) report(w, group->title(), need, group->width());
    }
  }
  return problems;
}

class CodecWindow : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WEK_Imgio_PlugInit(nullptr), 0); }
  void TearDown() override {
    // A test that failed with the window still up has it answered, so the open returns and
    // the next test starts clean.
    opening_.reset();
    WEK_Imgio_PlugUnInit();
  }

  // OpenMulti in write mode on a thread of its own: it waits for the user.
  void open_video(const fs::path& file, const char* type, std::uint32_t flags) {
    opening_ = std::make_unique<wek::testsupport::CallWaitingForUser<int>>(
        "OpenMulti with the Codec Setup window", [this, file, type, flags] {
          Bild b = record();
          return io_.OpenMulti(file.c_str(), &b, 1, type, flags, nullptr, 0, nullptr, nullptr, nullptr);
        });
  }
  // OpenMulti's result once it returned.
  int open_result() { return opening_->result(); }
  static Bild record() {
    Bild b{};
    b.width = kW;
    b.height = kH;
    b.bytesPerPixel = 1;
    b.bitsPerPixel = 8;
    b.version = kBildVersion;
    return b;
  }
  // Writes `n` frames and closes the file.
  void write_frames(int n) {
    Bild b = record();
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH);
    for (int i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(k + i * 16);
      ASSERT_EQ(io_.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0), 0);
    }
    ASSERT_EQ(io_.CloseMulti(), 0);
  }
  // The window is up and its first control has the keys.
  testing::AssertionResult window_ready() {
    return eventually(
        [] {
          if (codec_setup_windows().empty()) return false;
          return on_gui<bool>([] {
            QDialog* d = codec_dialog();
            return d != nullptr && QApplication::activeWindow() == d && QApplication::focusWidget() != nullptr &&
                   QApplication::focusWidget()->objectName() == "1001";
          });
        },
        "the Codec Setup window with the keys in its bit rate",
        [] { return std::to_string(codec_setup_windows().size()) + " windows titled Codec Setup"; });
  }
  wek::platform::RegistryKey settings() const { return wek::platform::RegistryKey("Software\\WEK\\WEK_Imgio\\" + kSettingsKey); }

  static constexpr int kW = 64;
  static constexpr int kH = 48;
  wek::testsupport::IsolatedEnvironment env_;
  wek::testsupport::TempDir dir_;
  CWEKImgio io_{0, "CodecWindowTest", kSettingsKey.c_str()};
  std::unique_ptr<wek::testsupport::CallWaitingForUser<int>> opening_;
};

struct Layout {
  const char* type;
  bool rate_list;       // MPEG: the list of rates in place of the edit
  bool high_quality;    // enabled
  bool codec_button;    // enabled
  friend std::ostream& operator<<(std::ostream& out, const Layout& l) { return out << l.type; }
};

class CodecWindowLayout : public CodecWindow, public testing::WithParamInterface<Layout> {};

// Each kind's layout with its texts, each fitting its place; Escape cancels the video.
TEST_P(CodecWindowLayout, ShowsItsControlsAndEscapeCancels) {
  const Layout& c = GetParam();
  const fs::path file = dir_.path() / (std::string("clip.") + c.type);
  open_video(file, c.type, 0);
  ASSERT_TRUE(window_ready());
  struct Seen {
    std::vector<std::string> texts;
    std::vector<std::string> rates;
    bool fps_edit = false, quality = false, codec = false;
    std::string misfits;
  };
  const Seen seen = on_gui<Seen>([] {
    Seen s;
    QDialog* d = codec_dialog();
    for (QGroupBox* g : d->findChildren<QGroupBox*>()) s.texts.push_back(g->title().toStdString());
    for (QLabel* l : d->findChildren<QLabel*>()) s.texts.push_back(l->text().toStdString());
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) s.texts.push_back(b->text().toStdString());
    if (auto* presets = control<QComboBox>(1005))
      for (int i = 0; i < presets->count(); ++i) s.texts.push_back(presets->itemText(i).toStdString());
    if (auto* rates = control<QComboBox>(1009))
      for (int i = 0; i < rates->count(); ++i) s.rates.push_back(rates->itemText(i).toStdString());
    s.fps_edit = control<QLineEdit>(1002) != nullptr;
    s.quality = control<QCheckBox>(1003)->isEnabled();
    s.codec = control<QPushButton>(1008)->isEnabled();
    s.misfits = texts_that_do_not_fit(d);
    if (const char* shots = std::getenv("WEK_SCREENSHOT_DIR"))
      d->grab().save(QString::fromUtf8(shots) + "/codec_setup_" + d->objectName() + ".png");
    return s;
  });
  for (const char* text : {"Bitrate / Framerate Setting", "kbit/s", "fps", "High quality", "> 19 kbit/s", "Resolution",
                           "Custom", "VCD", "SVCD", "DVD", "HDTV", "X-Res", "Y-Res", "Codec Dlg.", "OK"}) {
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), text), seen.texts.end()) << text;
  }
  EXPECT_EQ(seen.fps_edit, !c.rate_list);
  if (c.rate_list) {
    EXPECT_EQ(seen.rates, (std::vector<std::string>{"23.98", "24", "25", "29.97", "30", "50", "59.96", "60"}));
  } else {
    EXPECT_TRUE(seen.rates.empty());
  }
  EXPECT_EQ(seen.quality, c.high_quality);
  EXPECT_EQ(seen.codec, c.codec_button);
  EXPECT_EQ(seen.misfits, "");

  xdotool({"key", "Escape"});
  EXPECT_EQ(open_result(), kCancelled);
  EXPECT_TRUE(codec_setup_windows().empty());
  // The cancelled video is no video: nothing is written, and the caller is told so.
  Bild b = record();
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH, 0x80);
  EXPECT_EQ(io_.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0), kCancelled);
  EXPECT_EQ(io_.CloseMulti(), kCancelled);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(settings().get_number("AVIMPGfps").has_value()) << "a cancelled dialog stores nothing";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CodecWindowLayout,
                         testing::Values(Layout{"avi", false, false, true}, Layout{"mpg", true, true, false},
                                         Layout{"wmv", false, false, false}),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(CodecWindow, TypedFrameRateIsTheVideosRate) {
  const fs::path file = dir_.path() / "typed.avi";
  open_video(file, "avi", 0);
  ASSERT_TRUE(window_ready());
  const auto [x, y] = centre_of(1002);
  click_at(x, y);
  ASSERT_TRUE(eventually([] { return on_gui<bool>([] { return control<QLineEdit>(1002)->hasFocus(); }); },
                         "the frame rate edit to take the keys"));
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "--delay", "30", "12.5"});
  xdotool({"key", "Return"});
  ASSERT_EQ(open_result(), 0);
  write_frames(4);
  const auto fields = wek::videotest::probe(file);
  EXPECT_EQ(fields.count("r_frame_rate") ? fields.at("r_frame_rate") : "", "25/2");
  EXPECT_EQ(fields.count("nb_read_frames") ? fields.at("nb_read_frames") : "", "4");
  EXPECT_EQ(settings().get_number("AVIMPGfps"), 1250u);
}

TEST_F(CodecWindow, FlagsConfirmTheDialogByThemselves) {
  // 0x2000: the window shows, and confirms itself a second later.
  open_video(dir_.path() / "auto.avi", "avi", kAutoClose);
  ASSERT_TRUE(eventually([] { return !codec_setup_windows().empty(); }, "the Codec Setup window"));
  ASSERT_EQ(open_result(), 0);
  EXPECT_TRUE(codec_setup_windows().empty());
  write_frames(2);
  EXPECT_EQ(wek::videotest::probe(dir_.path() / "auto.avi")["nb_read_frames"], "2");

  // 0x20000: the codec's own dialog runs at once (this video library has none) and the
  // dialog confirms without waiting for anyone.
  open_video(dir_.path() / "codec.avi", "avi", kCodecDialogAtOnce);
  ASSERT_EQ(open_result(), 0);
  write_frames(2);
  EXPECT_EQ(wek::videotest::probe(dir_.path() / "codec.avi")["nb_read_frames"], "2");
}

// A bit rate below the range in the settings store: the dialog says so over itself, keeps
// the value for correcting, and the corrected video is written.
TEST_F(CodecWindow, StoredBitRateOutOfRangeIsCorrectedInTheDialog) {
  ASSERT_TRUE(settings().set_number("AVIMPGBitrate", 100));
  const fs::path file = dir_.path() / "corrected.avi";
  open_video(file, "avi", 0);
  ASSERT_TRUE(window_ready());
  xdotool({"key", "Return"});
  struct Box {
    std::string title, text;
    bool dialog_open = false;
    std::string misfits;
  };
  Box box;
  ASSERT_TRUE(eventually(
      [&] {
        box = on_gui<Box>([] {
          Box b;
          auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (m == nullptr || QApplication::activeWindow() != m) return b;
          b.title = m->windowTitle().toStdString();
          b.text = m->text().toStdString();
          b.dialog_open = codec_dialog() != nullptr;
          b.misfits = texts_that_do_not_fit(reinterpret_cast<QDialog*>(m));
          return b;
        });
        return !box.text.empty();
      },
      "the range message over the dialog"));
  EXPECT_EQ(box.title, "Codec Setup");
  EXPECT_EQ(box.text, "Please enter an integer between 500 and 952000.");
  EXPECT_TRUE(box.dialog_open);
  EXPECT_EQ(box.misfits, "");
  xdotool({"key", "Return"});
  // The bad value has the keys again, selected for typing over.
  ASSERT_TRUE(eventually(
      [] {
        return on_gui<bool>([] {
          auto* e = control<QLineEdit>(1001);
          return e != nullptr && e->hasFocus() && e->selectedText() == "100" && QApplication::activeWindow() == codec_dialog();
        });
      },
      "the bit rate 100 selected in the dialog"));
  xdotool({"type", "--delay", "30", "2000"});
  xdotool({"key", "Return"});
  ASSERT_EQ(open_result(), 0);
  write_frames(3);
  EXPECT_EQ(wek::videotest::probe(file)["nb_read_frames"], "3");
  EXPECT_EQ(settings().get_number("AVIMPGBitrate"), 2000u);
}

}  // namespace
