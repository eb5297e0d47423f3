#include "integer_edit.h"

#include <QEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace wek::win {
namespace {

// The number of an integer text without leading zeros; the text itself when it is not a whole
// number (nothing, or a '-' alone: the pages take neither as a value).
QString plain_number(const QString& text) {
  const bool negative = text.startsWith(QLatin1Char('-'));
  const qsizetype first = negative ? 1 : 0;
  if (text.size() == first) return text;
  qsizetype digits = first;
  while (digits < text.size() - 1 && text[digits] == QLatin1Char('0')) ++digits;
  const QString magnitude = text.mid(digits);
  if (magnitude == QLatin1String("0")) return magnitude;  // "-0" and "-00" are 0
  return negative ? QLatin1Char('-') + magnitude : magnitude;
}

// Shows the edit's number as a plain number when the edit loses the focus. Installed after the
// window's own focus notifier, it runs before it: a page that hears of the focus loss sees the
// text it will keep, and its edit rule has run for it already.
class PlainNumberOnLeave : public QObject {
 public:
  explicit PlainNumberOnLeave(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == edit_ && e->type() == QEvent::FocusOut) {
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
