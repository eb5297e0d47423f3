/*
 * Carries out each exchange of DataExchange against the controls that control() finds by id under
 * the window. Loading formats a member into its control, and saving parses the control back into
 * the member. Every method first asks skip(), so once fail() has set failed_, shown the message
 * and focused the control, later calls leave their members alone. range() only checks a value that
 * an earlier save call has already read.
 */
#include "data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "message_box.h"
#include "message_window.h"

namespace wek::win {
namespace {

// An unknown id gives an empty string, so saving it through integer() or number() fails with a
// null control and moves no focus.
QString text_of(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return w != nullptr ? w->windowTitle() : QString();
}

// A line edit is only set when its text differs, so reloading an unchanged value emits no
// textChanged. Other widget types and a null control are ignored.
void set_text_of(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text() != text) e->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  }
}

}  // namespace

QWidget* DataExchange::control(int id) { return find_control(&window_, id); }

void DataExchange::fail(QWidget* c, const QString& message) {
  failed_ = true;
  message_box(&window_, message, platform::PromptButtons::ok, platform::PromptAnswer::ok);
  if (c != nullptr) {
    c->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(c)) e->selectAll();
  }
}

void DataExchange::text(int id, QString& value) {
  if (skip()) return;
  if (save_) {
    value = text_of(control(id));
  } else {
    set_text_of(control(id), value);
  }
}

void DataExchange::integer(int id, int& value) {
  if (skip()) return;
  QWidget* c = control(id);
  if (!save_) {
    set_text_of(c, QString::number(value));
    return;
  }
  bool ok = false;
  const int v = text_of(c).trimmed().toInt(&ok);
  if (!ok) return fail(c, QStringLiteral("Please enter an integer."));
  value = v;
}

void DataExchange::number(int id, double& value, const char* format) {
  if (skip()) return;
  QWidget* c = control(id);
  if (!save_) {
    set_text_of(c, QString::asprintf(format, value));
    return;
  }
  bool ok = false;
  const double v = text_of(c).trimmed().toDouble(&ok);
  if (!ok) return fail(c, QStringLiteral("Please enter a number."));
  // Keeps what a 15-digit print gives back. For example, the text "0.30000000000000004" is stored
  // as 0.3.
  value = QString::number(v, 'g', 15).toDouble();
}

void DataExchange::check(int id, int& value) {
  if (skip()) return;
  auto* b = qobject_cast<QAbstractButton*>(control(id));
  if (b == nullptr) return;
  if (save_) {
    value = b->isChecked() ? 1 : 0;
  } else {
    b->setChecked(value != 0);
  }
}

void DataExchange::radio(int first_id, int& index) {
  if (skip()) return;
  auto* first = qobject_cast<QAbstractButton*>(control(first_id));
  QButtonGroup* group = first != nullptr ? first->group() : nullptr;
  if (group == nullptr) return;
  const QList<QAbstractButton*> buttons = group->buttons();
  if (save_) {
    // When no button is checked, checkedButton() is null and indexOf gives -1.
    index = buttons.indexOf(group->checkedButton());
    return;
  }
  // Unchecking needs the group's exclusivity off for a moment.
  group->setExclusive(false);
  // An index outside the group leaves every button unchecked.
  for (qsizetype i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == index);
  group->setExclusive(true);
}

void DataExchange::combo_index(int id, int& index) {
  if (skip()) return;
  auto* b = qobject_cast<QComboBox*>(control(id));
  if (b == nullptr) return;
  if (save_) {
    index = b->currentIndex();
  } else {
    b->setCurrentIndex(index);
  }
}

void DataExchange::range(int id, int value, int min, int max) {
  if (skip() || !save_) return;
  if (value < min || value > max) {
    fail(control(id), QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
  }
}

void DataExchange::range(int id, double value, double min, double max) {
  if (skip() || !save_) return;
  // Written negated so that NaN fails the check as well.
  if (!(value >= min && value <= max)) {
    fail(control(id), QStringLiteral("Please enter a number between %1 and %2.").arg(min).arg(max));
  }
}

}  // namespace wek::win
