/*
 * Shows a CodecDialogForm as a modal Qt dialog. The form holds every value, enabled state and
 * check, and this window only mirrors it. build makes one widget per control id and keeps it in
 * controls_. Each user action writes into the form and calls the form's matching handler;
 * after_action then redraws everything from the form through show_model, and closes the dialog
 * once the form has ended. Bit rate and frame rate are checked when the focus leaves them, through
 * an event filter that queues the check. The form is given the window in the constructor and
 * cleared from it in the destructor.
 */
#include "codec_setup_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wek::imgio::video {

namespace {

using Form = CodecDialogForm;

// The widest texts the controls take: an edit holds any value the checks accept and more, the
// rate label any figure the dialog computes.
constexpr const char* kWidestEdit = "00000000";
// Sized for the most negative int, the widest figure the rate label can show.
constexpr const char* kWidestRateLabel = "> -2147483648 kbit/s";

QString text_of(const std::string& s) { return QString::fromStdString(s); }

// The object name holds the control id, so the event filter and the edit handlers get the id back
// with toInt.
QLineEdit* edit_for(int id) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::number(id));
  const int width = edit->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestEdit));
  edit->setMinimumWidth(width + 16);  // frame and text margins
  return edit;
}

}  // namespace

// build runs before set_window and show_model, so every control exists when the form first reaches
// the window and is drawn. The timer is made only for an interval above 0.
CodecSetupWindow::CodecSetupWindow(CodecDialogForm& form) : form_(form) {
  setWindowTitle(QString::fromLatin1(Form::title()));
  setObjectName(QStringLiteral("codecSetup%1").arg(form_.resource_id()));
  setModal(true);
  build();
  form_.set_window(this);
  show_model();
  if (form_.timer_interval_ms() > 0) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { timer_fired(); });
    timer_->start(form_.timer_interval_ms());
  }
  // The first control takes the keys, its value selected for typing over.
  if (auto* edit = qobject_cast<QLineEdit*>(controls_.at(Form::IDC_BITRATE))) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
  }
}

CodecSetupWindow::~CodecSetupWindow() { form_.set_window(nullptr); }

// controls_ is keyed by id, so adding the same id again would replace the earlier widget in the
// map.
QWidget* CodecSetupWindow::add(int id, QWidget* widget) {
  widget->setObjectName(QString::number(id));
  controls_[id] = widget;
  return widget;
}

void CodecSetupWindow::build() {
  // An MPEG form is recognised by its frame-rate list. Its rate is then picked from the form's
  // items in a combo box rather than typed into an edit.
  const bool mpeg = form_.has_control(Form::IDC_FPS_LIST);

  auto* rates = new QGroupBox(tr("Bitrate / Framerate Setting"));
  rates->setObjectName(QStringLiteral("rateGroup"));
  auto* bit_rate = static_cast<QLineEdit*>(add(Form::IDC_BITRATE, edit_for(Form::IDC_BITRATE)));
  auto* kbits = new QLabel(tr("kbit/s"));
  auto* fps_label = new QLabel(tr("fps"));
  QWidget* fps = nullptr;
  if (mpeg) {
    auto* list = new QComboBox;
    for (const std::string& item : form_.GetItems(Form::IDC_FPS_LIST)) list->addItem(text_of(item));
    // activated fires only on a user's choice, not on setCurrentIndex in show_model, so redrawing
    // the list never calls back into the form.
    connect(list, &QComboBox::activated, this, [this](int index) {
      form_.SetCurSel(Form::IDC_FPS_LIST, index);
      form_.OnSelChangeFpsList();
      after_action();
    });
    fps = add(Form::IDC_FPS_LIST, list);
  } else {
    fps = add(Form::IDC_FPS, edit_for(Form::IDC_FPS));
  }
  fps_label->setBuddy(fps);
  auto* quality = static_cast<QCheckBox*>(add(Form::IDC_HIGH_QUALITY, new QCheckBox(tr("High quality"))));
  auto* rate_label = static_cast<QLabel*>(add(Form::IDC_RATE_LABEL, new QLabel));
  rate_label->setMinimumWidth(rate_label->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestRateLabel)));
  auto* rate_grid = new QGridLayout(rates);
  rate_grid->addWidget(bit_rate, 0, 0);
  rate_grid->addWidget(kbits, 0, 1);
  rate_grid->addWidget(fps_label, 0, 2, Qt::AlignRight);
  rate_grid->addWidget(fps, 0, 3);
  rate_grid->addWidget(quality, 1, 0, 1, 2);
  rate_grid->addWidget(rate_label, 1, 2, 1, 2);
  rate_grid->setColumnStretch(1, 1);

  auto* resolution = new QGroupBox(tr("Resolution"));
  resolution->setObjectName(QStringLiteral("resolutionGroup"));
  auto* presets = new QComboBox;
  for (const std::string& item : form_.GetItems(Form::IDC_RESOLUTION)) presets->addItem(text_of(item));
  add(Form::IDC_RESOLUTION, presets);
  auto* x_label = new QLabel(tr("X-Res"));
  auto* x_res = static_cast<QLineEdit*>(add(Form::IDC_XRES, edit_for(Form::IDC_XRES)));
  auto* y_label = new QLabel(tr("Y-Res"));
  auto* y_res = static_cast<QLineEdit*>(add(Form::IDC_YRES, edit_for(Form::IDC_YRES)));
  x_label->setBuddy(x_res);
  y_label->setBuddy(y_res);
  auto* resolution_row = new QHBoxLayout(resolution);
  resolution_row->addWidget(presets);
  resolution_row->addSpacing(12);
  resolution_row->addWidget(x_label);
  resolution_row->addWidget(x_res);
  resolution_row->addWidget(y_label);
  resolution_row->addWidget(y_res);

  auto* codec = static_cast<QPushButton*>(add(Form::IDC_CODEC_DLG, new QPushButton(tr("Codec Dlg."))));
  auto* ok = static_cast<QPushButton*>(add(Form::IDOK_BUTTON, new QPushButton(tr("OK"))));
  codec->setAutoDefault(false);
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(codec);
  buttons->addStretch(1);
  buttons->addWidget(ok);

  auto* page = new QVBoxLayout(this);
  page->addWidget(rates);
  page->addWidget(resolution);
  page->addLayout(buttons);
  // SetFixedSize makes the window take the size of its layout, so it cannot be resized by hand.
  page->setSizeConstraint(QLayout::SetFixedSize);

  // textEdited fires only on typing, not on setText in show_model, so a redraw never re-enters
  // edited. Only bit rate and frame rate get the filter, because they are checked when left.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    const int id = edit->objectName().toInt();
    connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) { edited(id, text); });
    if (id == Form::IDC_BITRATE || id == Form::IDC_FPS) edit->installEventFilter(this);
  }
  connect(quality, &QCheckBox::clicked, this, [this](bool checked) {
    form_.SetCheck(Form::IDC_HIGH_QUALITY, checked ? 1 : 0);
    form_.OnHighQuality();
    after_action();
  });
  connect(presets, &QComboBox::activated, this, [this](int index) {
    form_.SetCurSel(Form::IDC_RESOLUTION, index);
    form_.OnSelChangeResolution();
    after_action();
  });
  connect(codec, &QPushButton::clicked, this, [this] {
    form_.OnCodecDlg();
    after_action();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    form_.OnOK();
    after_action();
  });
  // Tab moves through the controls in this order, from the bit rate edit to OK.
  QWidget* order[] = {bit_rate, fps, quality, presets, x_res, y_res, codec, ok};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);
}

void CodecSetupWindow::show_model() {
  for (const auto& [id, widget] : controls_) {
    // OK is always enabled; every other control follows the form.
    widget->setEnabled(id == Form::IDOK_BUTTON || form_.IsEnabled(id));
    const QString text = text_of(form_.GetDlgItemText(id));
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // The edit being typed in is skipped, and the others change only when their text differs, so
      // the cursor and unfinished input are not reset.
      if (id != typing_in_ && edit->text() != text) edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      check->setChecked(form_.GetCheck(id) != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
      list->setCurrentIndex(form_.GetCurSel(id));
    }
  }
}

void CodecSetupWindow::after_action() {
  show_model();
  // Once the form has ended, the timer stops and the dialog closes, Accepted only when the form's
  // result is IDOK.
  if (form_.ended()) {
    if (timer_) timer_->stop();
    done(form_.result() == Form::IDOK ? QDialog::Accepted : QDialog::Rejected);
    return;
  }
  // A control the form reports as failed gets the focus, and its edit text is selected for
  // retyping. An id not in controls_ changes nothing.
  const auto failed = controls_.find(form_.failed_control());
  if (failed != controls_.end()) {
    failed->second->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(failed->second)) edit->selectAll();
  }
}

void CodecSetupWindow::edited(int id, const QString& text) {
  // typing_in_ is set only for the redraw below, then cleared. X and Y resolution react to each
  // keystroke, while bit rate and frame rate wait for the focus to leave.
  typing_in_ = id;
  form_.SetDlgItemText(id, text.toStdString());
  if (id == Form::IDC_XRES) form_.OnChangeXRes();
  if (id == Form::IDC_YRES) form_.OnChangeYRes();
  show_model();
  typing_in_ = 0;
}

void CodecSetupWindow::left_edit(int id) {
  // Skipped while a message box is up or after the form has ended, so the same value is not
  // checked again behind the box or after closing.
  if (message_shown_ || form_.ended()) return;
  if (id == Form::IDC_BITRATE) form_.OnKillFocusBitRate();
  if (id == Form::IDC_FPS) form_.OnKillFocusFps();
  after_action();
}

bool CodecSetupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !message_shown_ && isVisible() && !form_.ended()) {
    // Only the focus moving on inside this window takes the value: another window coming up
    // (our own message box among them) leaves it for later.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
        reason == Qt::ShortcutFocusReason) {
      const int id = watched->objectName().toInt();
      // The check is queued to run after the focus change is complete; a message box it opens then
      // does not interrupt the focus handling.
      QMetaObject::invokeMethod(this, [this, id] { left_edit(id); }, Qt::QueuedConnection);
    }
  }
  // The base filter's answer is returned, so the focus event still reaches the edit.
  return QDialog::eventFilter(watched, event);
}

void CodecSetupWindow::timer_fired() {
  if (message_shown_) return;
  form_.OnTimer(Form::kTimerId);
  // During OnTimer the form can set its interval to 0, which stops further ticks here.
  if (form_.timer_interval_ms() == 0) timer_->stop();
  after_action();
}

// Escape and the window's close button end here. The form is told of the cancel only if it has not
// already ended; the dialog is rejected either way.
void CodecSetupWindow::reject() {
  if (!form_.ended()) form_.OnCancel();
  if (timer_) timer_->stop();
  done(QDialog::Rejected);
}

void CodecSetupWindow::show_message(const std::string& caption, const std::string& text) {
  // While the modal box is open, message_shown_ holds off the timer and the focus checks.
  message_shown_ = true;
  QMessageBox box(QMessageBox::Warning, text_of(caption), text_of(text), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("codecSetupMessage"));
  box.exec();
  message_shown_ = false;
  // The keys come back here, for the value to be corrected (not every desktop hands them back
  // to the window under a closed box).
  activateWindow();
}

// winId returns the native window id, making the window native first if it has none.
void* CodecSetupWindow::native_handle() { return reinterpret_cast<void*>(winId()); }

}  // namespace wek::imgio::video
