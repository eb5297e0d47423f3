#include "integer_edit.h"

#include <QEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "edit_focus.h"

namespace wek::win {
namespace {

// The number of an integer text without leading zeros; the text itself when it is not a whole
// number (nothing, or a '-' alone: the pages take neither as a value).
QString plain_number(const QString& text) {
  const bool negative = text.startsWith(QLatin1Char('-'));
  QString digits = text.mid(negative ? 1 : 0);
  if (digits.isEmpty()) return text;
  while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  // "-0" and "-00" are 0.
  return negative && digits != QLatin1String("0") ? QLatin1Char('-') + digits : digits;
}

// Shows the edit's number as a plain number when the user leaves the edit (not when its own
// context menu opens over it: edit_focus.h). An event filter runs
// before the edit's own focus-out handling, and the filter installed last runs first, so it is
// installed after the window's focus notifier: a page that hears of the focus loss sees the text
// it will keep, and its edit rule has run for it already.
class PlainNumberOnLeave : public QObject {
 public:
  explicit PlainNumberOnLeave(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == edit_ && e->type() == QEvent::FocusOut && edit_focus_change(edit_, e) == EditFocus::left) {
      const QString plain = plain_number(edit_->text());
      if (plain != edit_->text()) edit_->setText(plain);
    }
    return false;
  }

 private:
  QLineEdit* edit_;
};

}  // namespace

void accept_integer_input(QLineEdit* edit, bool negative) {
  // A '-' alone, or nothing, is let through as the start of a number being typed.
  const QRegularExpression allowed(negative ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*"));
  edit->setValidator(new QRegularExpressionValidator(allowed, edit));
  new PlainNumberOnLeave(edit);
}

}  // namespace wek::win
