#include "dialog_template.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "edit_focus.h"
#include "integer_edit.h"
#include "spin_button.h"

namespace wek::win {
namespace {

// DejaVu Sans (Debian's fonts-dejavu-core): at 8 points its average character comes close to
// the one the templates were laid out for. Where it is missing, the font put in its place gives
// the units.
constexpr const char* kDialogFamily = "DejaVu Sans";
constexpr int kDialogPointSize = 8;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = sizeof kAlphabet - 1;

// Rounded a * b / c for non-negative and negative a alike (half away from zero).
int scale(int a, int b, int c) {
  const long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c));
}

// Tells the window when the user enters or leaves an edit; the edit's own context menu opening
// and closing over it is neither (edit_focus.h).
class EditFocusNotifier : public QObject {
 public:
  EditFocusNotifier(QLineEdit* edit, MessageWindow* window) : QObject(edit), window_(window) {
    edit->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
      auto* edit = static_cast<QWidget*>(watched);
      const EditFocus change = edit_focus_change(edit, e);
      if (change == EditFocus::none) return false;
      const std::uint16_t code = change == EditFocus::entered ? EN_SETFOCUS : EN_KILLFOCUS;
      send_message(window_, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(control_id(edit)), code),
                   as_lparam(edit));
    }
    return false;
  }

 private:
  MessageWindow* window_;
};

void notify(MessageWindow* window, QWidget* control, std::uint16_t code) {
  send_message(window, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(control_id(control)), code),
               as_lparam(control));
}

QWidget* make_control(MessageWindow& window, const ControlTemplate& c, QButtonGroup*& radio_group) {
  const QString text = c.text != nullptr ? QString::fromUtf8(c.text) : QString();
  MessageWindow* w = &window;
  switch (c.type) {
    case ControlType::push_button:
    case ControlType::default_push_button: {
      auto* b = new QPushButton(text, w);
      b->setDefault(c.type == ControlType::default_push_button);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, w, [w, b] { notify(w, b, BN_CLICKED); });
      return b;
    }
    case ControlType::check_box: {
      auto* b = new QCheckBox(text, w);
      QObject::connect(b, &QCheckBox::clicked, w, [w, b] { notify(w, b, BN_CLICKED); });
      return b;
    }
    case ControlType::radio_button: {
      auto* b = new QRadioButton(text, w);
      if ((c.style & kGroup) != 0 || radio_group == nullptr) radio_group = new QButtonGroup(w);
      radio_group->addButton(b);
      QObject::connect(b, &QRadioButton::clicked, w, [w, b] { notify(w, b, BN_CLICKED); });
      return b;
    }
    case ControlType::group_box:
      return new QGroupBox(text, w);
    case ControlType::text:
      return new QLabel(text, w);
    case ControlType::edit: {
      auto* e = new QLineEdit(text, w);
      e->setReadOnly((c.style & kReadOnly) != 0);
      QObject::connect(e, &QLineEdit::textChanged, w, [w, e] { notify(w, e, EN_CHANGE); });
      new EditFocusNotifier(e, w);
      // After the focus notifier: its tidying of the number on leaving is to run first.
      if ((c.style & kNumber) != 0) accept_integer_input(e, (c.style & kSigned) != 0);
      return e;
    }
    case ControlType::combo_box: {
      auto* b = new QComboBox(w);
      QObject::connect(b, &QComboBox::activated, w, [w, b] { notify(w, b, CBN_SELCHANGE); });
      return b;
    }
    case ControlType::spin:
      return new SpinButton(w, (c.style & kHorizontal) != 0);
    case ControlType::tab:
      return new QTabWidget(w);
    case ControlType::picture: {
      auto* l = new QLabel(w);
      l->setAlignment(Qt::AlignCenter);
      return l;
    }
  }
  return new QWidget(w);
}

}  // namespace

QFont dialog_font() {
  QFont font(kDialogFamily, kDialogPointSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits DialogUnits::of(const QFont& font) {
  const QFontMetrics m(font);
  return {scale(m.horizontalAdvance(QString::fromLatin1(kAlphabet)), 1, kAlphabetLength), m.height()};
}

int DialogUnits::x(int units) const { return scale(units, base_x, 4); }
int DialogUnits::y(int units) const { return scale(units, base_y, 8); }

// Each edge is converted on its own, so that controls that meet in dialog units meet in pixels
// too, neither overlapping nor apart by a rounding.
QRect DialogUnits::rect(int x, int y, int cx, int cy) const {
  const int left = this->x(x), top = this->y(y);
  return QRect(left, top, this->x(x + cx) - left, this->y(y + cy) - top);
}

int dialog_units_to_pixels_x(int units) { return DialogUnits::of(dialog_font()).x(units); }
int dialog_units_to_pixels_y(int units) { return DialogUnits::of(dialog_font()).y(units); }

QRect dialog_units_to_pixels(int x, int y, int cx, int cy) {
  return DialogUnits::of(dialog_font()).rect(x, y, cx, cy);
}

void create_controls(MessageWindow& window, const DialogTemplate& dialog) {
  window.setFont(dialog_font());
  const DialogUnits units = DialogUnits::of(window.font());
  if (dialog.caption != nullptr) window.setWindowTitle(QString::fromUtf8(dialog.caption));
  window.setFixedSize(units.x(dialog.cx), units.y(dialog.cy));
  QButtonGroup* radio_group = nullptr;
  for (const ControlTemplate& c : dialog.controls) {
    if (c.type != ControlType::radio_button) radio_group = nullptr;
    QWidget* control = make_control(window, c, radio_group);
    set_control_id(control, c.id);
    control->setGeometry(units.rect(c.x, c.y, c.cx, c.cy));
    control->setEnabled((c.style & kDisabled) == 0);
    control->setVisible((c.style & kHidden) == 0);
  }
}

}  // namespace wek::win
