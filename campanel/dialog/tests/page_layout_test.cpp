// Every page of the settings dialog for every camera profile of the stand-in, laid out as a user
// sees it: the dialog opened through the exports on the offscreen platform, each tab shown in
// turn. Every tab shows in the row of tabs, each page lies inside the tab area, each control
// inside its page and clear of the others (a group box holds its controls inside its frame and
// below its title, a frame the control made in it), and every caption shows its whole text in
// the dialog's font. What controls paint themselves: the temperature plot's labels lie inside
// the plot and clear of each other in a face with the metrics they were placed for, and an icon
// button looks different when it is disabled.
#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "api/tests/dialog_fixture.h"
#include "controls/arial_face.h"
#include "controls/button_st.h"
#include "controls/scope.h"
#include "pages/tests/described_camera.h"
#include "window/dialog_template.h"

namespace wek::campanel::test {
namespace {

const testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new DialogEnvironment(false));

// A camera to lay the dialog out for: a profile of the stand-in, described further where a
// template or caption of its own comes only with other descriptions.
struct Camera {
  std::string name;
  std::string profile;
  std::function<void(WEK_SimCamera&)> change;
};

void PrintTo(const Camera& camera, std::ostream* out) { *out << camera.name; }

std::vector<Camera> cameras() {
  std::vector<Camera> out;
  for (std::uint32_t p = 0; p < WEK_Sim_GetProfileCount(); ++p) {
    char name[64] = {};
    if (WEK_Sim_GetProfileName(p, name, sizeof name) == 0) out.push_back({name, name, {}});
  }
  // The timing page with camera synchronisation, the recording page with its acquire list, the
  // sensor page with "CDI mode" and the set point from a list.
  out.push_back({"sync_timing", "cl_fast_mono16", [](WEK_SimCamera& c) { c.type.cameraType = 0x1000; }});
  out.push_back({"listed_acquire_cdi_setpoints", "cl_ram_mono14",
                 [](WEK_SimCamera& c) { c.description.generalCaps |= 0x200000 | 0x10000 | 0x2000000; }});
  return out;
}

QString caption_of(const QWidget* w) {
  if (const auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  return {};
}

std::string describe(const QWidget* w) {
  std::ostringstream out;
  const QRect r = w->geometry();
  out << w->metaObject()->className() << " #" << win::control_id(w) << " \"" << caption_of(w).toStdString() << "\" at ("
      << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
  return out.str();
}

// The controls of a window as they show: its visible children.
std::vector<QWidget*> shown_controls(const QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!w->isWindow() && w->isVisibleTo(window)) out.push_back(w);
  }
  return out;
}

// A control may lie on another only inside it, and only when that one holds controls: a group
// box, or an empty frame a control of ours was made in.
bool holds(const QWidget* outer, const QWidget* inner) {
  if (!outer->geometry().contains(inner->geometry())) return false;
  if (qobject_cast<const QGroupBox*>(outer) != nullptr) return true;
  const auto* frame = qobject_cast<const QLabel*>(outer);
  return frame != nullptr && frame->text().isEmpty() && frame->pixmap().isNull();
}

std::string cut(QSize room) {
  return "cuts its text: it needs " + std::to_string(room.width()) + "x" + std::to_string(room.height());
}

// What keeps a caption from showing whole, or empty when it shows.
std::string text_fault(const QWidget* w) {
  const QString text = caption_of(w);
  if (text.isEmpty()) return {};
  const QFontMetrics fm(w->font());
  const QSize need = fm.size(Qt::TextShowMnemonic, text);
  if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
    return box->minimumSizeHint().width() > box->width() ? cut(box->minimumSizeHint()) : "";
  }
  if (const auto* push = qobject_cast<const QPushButton*>(w)) {
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = text;
    if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect inside = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    const QSize room = w->size() - inside.size() + need;
    return inside.width() < need.width() || inside.height() < need.height() ? cut(room) : "";
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {  // check boxes, radios
    const QSize room(button->sizeHint().width(), need.height());
    return room.width() > w->width() || room.height() > w->height() ? cut(room) : "";
  }
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    const QRect inside = label->contentsRect();
    if (label->wordWrap()) {
      const QSize room(w->width(), label->heightForWidth(w->width()));
      return room.height() > w->height() ? cut(room) : "";
    }
    const QSize room = w->size() - inside.size() + need;
    return inside.width() < need.width() || inside.height() < need.height() ? cut(room) : "";
  }
  return {};
}

// Where a group box draws its frame and its title, in its own coordinates.
struct GroupBoxFrame {
  QRect frame, title;
};

GroupBoxFrame frame_of(const QGroupBox* box) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.lineWidth = 1;
  return {box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box),
          box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box)};
}

// A control a group box holds lies inside its frame's lines and off its title.
std::string frame_fault(const QGroupBox* box, const QWidget* control) {
  const GroupBoxFrame drawn = frame_of(box);
  const QRect inside = drawn.frame.adjusted(1, 1, -1, -1).translated(box->pos());
  if (drawn.title.translated(box->pos()).intersects(control->geometry())) return "lies on the title of";
  if (!inside.contains(control->geometry())) return "crosses the frame of";
  return {};
}

// Every fault of a window's controls: outside `within`, on one another, texts cut.
void check_controls(const QWidget* window, const QRect& within, const std::string& where,
                    std::vector<std::string>& faults) {
  const std::vector<QWidget*> controls = shown_controls(window);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QWidget* a = controls[i];
    if (!within.contains(a->geometry())) faults.push_back(where + ": " + describe(a) + " lies outside");
    if (const std::string fault = text_fault(a); !fault.empty()) faults.push_back(where + ": " + describe(a) + " " + fault);
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget* b = controls[j];
      if (a->geometry().intersects(b->geometry()) && !holds(a, b) && !holds(b, a)) {
        faults.push_back(where + ": " + describe(a) + " and " + describe(b) + " overlap");
      }
      for (auto [outer, inner] : {std::pair(a, b), std::pair(b, a)}) {
        const auto* box = qobject_cast<const QGroupBox*>(outer);
        if (box == nullptr || !holds(outer, inner)) continue;
        if (const std::string fault = frame_fault(box, inner); !fault.empty()) {
          faults.push_back(where + ": " + describe(inner) + " " + fault + " " + describe(box));
        }
      }
    }
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class PageLayout : public testing::TestWithParam<Camera> {
 protected:
  void SetUp() override {
    WEK_Sim_Reset();
    camera_ = open_described_camera(GetParam().profile.c_str(), GetParam().change);
    ASSERT_EQ(open_dialog_for_test(&dialog_, camera_, nullptr, 0, 0, 0, 10, 10), 0u);
  }
  void TearDown() override {
    if (dialog_ != nullptr) {
      EXPECT_EQ(WEK_CloseDialogCam(dialog_), 0u);
    }
    WEK_Sim_Reset();
  }
  HANDLE camera_ = nullptr;
  DialogHandle dialog_ = nullptr;
};

TEST_P(PageLayout, EveryPageFitsItsTabAreaAndShowsEveryTextWhole) {
  std::vector<std::string> faults;
  int pages = 0;
  on_gui([&] {
    CTQ5OptionsDlg* window = window_of(dialog_);
    ASSERT_NE(window, nullptr);
    auto* tabs = win::find_control_as<QTabWidget>(window, CTQ5OptionsDlg::kTabs);
    ASSERT_NE(tabs, nullptr);
    check_controls(window, window->rect(), "the dialog", faults);
    const QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
      if (!bar->rect().contains(bar->tabRect(i))) {
        faults.push_back("the tab \"" + tabs->tabText(i).toStdString() + "\" lies outside the row of tabs");
      }
    }
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QWidget* page = tabs->widget(i);
      const std::string where = "page \"" + tabs->tabText(i).toStdString() + "\"";
      const QWidget* area = page->parentWidget();
      const QRect area_in_tabs(area->mapTo(tabs, QPoint(0, 0)), area->size());
      if (!tabs->rect().contains(area_in_tabs)) faults.push_back(where + ": the tab area lies outside the tabs");
      if (!area->rect().contains(page->geometry())) {
        std::ostringstream out;
        out << where << ": the page (" << page->width() << "x" << page->height() << ") is larger than the tab area ("
            << area->width() << "x" << area->height() << ")";
        faults.push_back(out.str());
      }
      check_controls(page, page->rect(), where, faults);
      ++pages;
    }
  });
  EXPECT_GE(pages, 3) << "every camera has the timing and both sensor pages";
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The letters of a plot label where the plot paints them.
QRect ink_of(const controls::ScopeLabel& label) {
  return QFontMetrics(controls::COScopeCtrl::LabelFont()).tightBoundingRect(label.text).translated(label.origin);
}

std::string label_name(const controls::ScopeLabel& label) { return "\"" + label.text.toStdString() + "\""; }

TEST_P(PageLayout, TemperaturePlotLabelsShowWholeAndApart) {
  std::vector<std::string> faults;
  bool found = false;
  on_gui([&] {
    const auto* page = window_of(dialog_)->page(pages::PageKind::sensor_misc);
    ASSERT_NE(page, nullptr);
    const controls::COScopeCtrl* plot = nullptr;
    for (QWidget* w : shown_controls(page)) {
      if (plot == nullptr) plot = dynamic_cast<const controls::COScopeCtrl*>(w);
    }
    if (plot == nullptr) return;
    found = true;
    if (!controls::HasArialMetrics(controls::COScopeCtrl::LabelFont())) {
      faults.push_back("the labels are drawn in \"" + QFontInfo(controls::COScopeCtrl::LabelFont()).family().toStdString() +
                       "\", a face without Arial's metrics (package fonts-liberation2)");
    }
    const std::vector<controls::ScopeLabel> labels = plot->Labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (!plot->rect().contains(ink_of(labels[i]))) faults.push_back(label_name(labels[i]) + " reaches out of the plot");
      for (std::size_t j = i + 1; j < labels.size(); ++j) {
        if (ink_of(labels[i]).intersects(ink_of(labels[j]))) {
          faults.push_back(label_name(labels[i]) + " and " + label_name(labels[j]) + " run into each other");
        }
      }
    }
  });
  if (!found) GTEST_SKIP() << "the camera has no temperature plot";
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// What a button shows, enabled or not; the button keeps its state.
QImage picture_of(controls::CButtonST* button, bool enabled) {
  const bool was = button->isEnabled();
  button->setEnabled(enabled);
  const QImage picture = button->grab().toImage();
  button->setEnabled(was);
  return picture;
}

TEST_P(PageLayout, DisabledIconButtonsLookDisabled) {
  std::vector<std::string> faults;
  int buttons = 0;
  on_gui([&] {
    auto* tabs = win::find_control_as<QTabWidget>(window_of(dialog_), CTQ5OptionsDlg::kTabs);
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      for (QWidget* w : shown_controls(tabs->widget(i))) {
        auto* button = dynamic_cast<controls::CButtonST*>(w);
        if (button == nullptr || button->icon_image(0).isNull()) continue;
        ++buttons;
        if (picture_of(button, true) == picture_of(button, false)) {
          faults.push_back("page \"" + tabs->tabText(i).toStdString() + "\": " + describe(button) +
                           " looks the same disabled");
        }
      }
    }
  });
  EXPECT_GT(buttons, 0) << "every camera's timing page has icon buttons";
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, PageLayout, testing::ValuesIn(cameras()),
                         [](const testing::TestParamInfo<Camera>& info) { return info.param.name; });

}  // namespace
}  // namespace wek::campanel::test
